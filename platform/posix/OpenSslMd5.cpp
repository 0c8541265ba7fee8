// MD5 on Linux: OpenSSL's libcrypto.
#include <openssl/evp.h>

#include "platform/md5.h"

namespace platform {

std::optional<Md5Digest> Md5(const uint8_t* data, size_t size) {
  Md5Digest digest{};
  unsigned int length = 0;
  // EVP_Digest returns 1 on success; the length check makes sure all 16 bytes were written before
  // they are returned.
  if (EVP_Digest(data, size, digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != digest.size())
    return std::nullopt;
  return digest;
}

}  // namespace platform
