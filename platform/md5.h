#pragma once
// MD5 digests from the host system's own cryptography: OpenSSL's libcrypto on
// Linux, the CNG (BCrypt) provider on Windows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

using Md5Digest = std::array<uint8_t, 16>;

// The MD5 of `size` bytes at `data`; nullopt when the system cannot compute it.
std::optional<Md5Digest> Md5(const uint8_t* data, size_t size);

}  // namespace platform
