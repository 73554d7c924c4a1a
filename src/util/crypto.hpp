#pragma once
// Hashes and randomness on OpenSSL.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::crypto {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
std::string to_hex(const std::uint8_t* data, std::size_t size);
// Cryptographically secure random bytes; aborts the process if the system source fails.
std::string random_bytes(std::size_t n);

}  // namespace velmora::crypto
