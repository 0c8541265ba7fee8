// MD5 on Windows: the system's CNG provider, so the program ships no crypto
// library of its own.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "platform/md5.h"

namespace platform {

std::optional<Md5Digest> Md5(const uint8_t* data, size_t size) {
  // Plenty for any file this program digests; larger inputs go in pieces.
  constexpr size_t kPiece = std::numeric_limits<ULONG>::max();
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0)))
    return std::nullopt;
  BCRYPT_HASH_HANDLE hash = nullptr;
  Md5Digest digest{};
  bool ok = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  for (size_t done = 0; ok && done < size;) {
    const size_t piece = std::min(size - done, kPiece);
    ok = BCRYPT_SUCCESS(
        BCryptHashData(hash, const_cast<PUCHAR>(data + done), static_cast<ULONG>(piece), 0));
    done += piece;
  }
  ok = ok &&
       BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) return std::nullopt;
  return digest;
}

}  // namespace platform
