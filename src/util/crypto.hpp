#pragma once
// Hashes and randomness on OpenSSL; AES-256-GCM sealing; Argon2id key derivation on libargon2.
// Key material lives in `SecretBytes`, which wipes its bytes when it is released.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora::crypto {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
std::string to_hex(const std::uint8_t* data, std::size_t size);
// The SHA-256 of a file's bytes, read in pieces, as 64 lower-case hexadecimal digits; an empty text
// when the file cannot be read.
std::string file_sha256(const std::filesystem::path& path);
// Cryptographically secure random bytes; aborts the process if the system source fails.
std::string random_bytes(std::size_t n);

// Bytes of key material: wiped on destruction and before every overwrite. Never logged.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::string_view bytes) : bytes_(bytes) {}
  SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes() { wipe(); }

  std::string_view view() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool operator==(const SecretBytes& other) const;

 private:
  void wipe() noexcept;
  std::string bytes_;
};

inline constexpr std::size_t kGcmKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

// AES-256-GCM with empty associated data: the ciphertext followed by the 16-byte tag. Fails with
// OpenSSL's error text (a key that is not 32 bytes, a nonce that is not 12, a plaintext too long).
Result<std::string> gcm_seal(std::string_view plaintext, const SecretBytes& key, std::string_view nonce);
// The plaintext of ciphertext-and-tag; fails when the tag does not match.
Result<std::string> gcm_open(std::string_view sealed, const SecretBytes& key, std::string_view nonce);

struct Argon2Params {
  std::uint32_t memory_kib = 19456;
  std::uint32_t passes = 2;
  std::uint32_t lanes = 1;
  std::uint32_t output_size = 32;
};

// Argon2id, version 0x13, over the password and salt with an optional secret and associated data;
// fails with libargon2's error text (a salt shorter than 8 bytes, for one).
Result<SecretBytes> argon2id(const Argon2Params& params, std::string_view password, std::string_view salt,
                             std::string_view secret = {}, std::string_view associated = {});

}  // namespace velmora::crypto
