/*
 * Wraps OpenSSL and libargon2 for hashing, random bytes, AES-256-GCM and password-based key
 * derivation. Keys travel as SecretBytes, which overwrites its old contents when it is assigned to
 * or moved from. Sealing and opening share one context setup and one update loop, and differ in
 * how they handle the tag that ends the sealed text. Failed encryption or derivation returns an
 * error text, a failed file hash returns an empty string, and a failed random source ends the
 * process.
 */
#include "util/crypto.hpp"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "util/files.hpp"

namespace velmora::crypto {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return digest;
}

std::string to_hex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first, and two digits for each byte even below 16: 0x0A gives "0a".
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  const auto d = sha256(bytes);
  return to_hex(d.data(), d.size());
}

// An empty string means failure and cannot be mistaken for a digest, which has 64 characters. An
// empty file is no failure: it gives the hash of zero bytes.
std::string file_sha256(const std::filesystem::path& path) {
  auto fd = files::open_regular(path);
  if (!fd) return {};
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  // Reads 1 MiB at a time, so memory use does not grow with the file.
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(fd->get(), buffer.data(), buffer.size());
    if (got == 0) break;
    // A signal may interrupt the read before any data arrives; that is no error, so the read is
    // tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) return {};
  }
  std::array<std::uint8_t, 32> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1 || size != digest.size()) return {};
  return to_hex(digest.data(), digest.size());
}

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    std::abort();  // no secure randomness: continuing would hand out predictable keys
  }
  return out;
}

// Moving a short string copies its characters out of the object's inner buffer, so the source can
// still hold the secret until it is wiped.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.wipe(); }

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    // The old secret is wiped first, because the assignment may release its buffer with the bytes
    // still in it. The self check matters: without it, wiping would destroy the very value to be
    // copied.
    wipe();
    bytes_ = other.bytes_;
  }
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.wipe();
  }
  return *this;
}

bool SecretBytes::operator==(const SecretBytes& other) const {
  // Lengths are compared openly; the contents go through CRYPTO_memcmp, whose running time does
  // not depend on where they differ.
  return bytes_.size() == other.bytes_.size() &&
         CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0;
}

void SecretBytes::wipe() noexcept {
  // A moved-from string may keep its buffer; cleanse the whole capacity, not just the size.
  if (bytes_.capacity() > 0) OPENSSL_cleanse(bytes_.data(), bytes_.capacity());
  bytes_.clear();
}

namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// OpenSSL's text for the failed step, or the step's own name when its queue is empty.
Error openssl_error(std::string_view step) {
  // Takes the oldest queued error, then empties the queue so that a later failure does not report
  // a leftover from this one.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fail(std::string(step));
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return fail(buf);
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// GCM counts a 32-bit block counter per nonce: at most 2^36 - 32 bytes of one message.
constexpr std::uint64_t kGcmMaxMessage = (std::uint64_t{1} << 36) - 32;

Result<CipherCtx> gcm_context(const SecretBytes& key, std::string_view nonce, bool encrypt) {
  // OpenSSL receives bare pointers and reads as many bytes as the cipher needs, so a shorter key
  // or nonce would be read past its end.
  if (key.size() != kGcmKeySize) return fail("key must be 32 bytes");
  if (nonce.size() != kGcmNonceSize) return fail("nonce must be 12 bytes");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return openssl_error("EVP_CIPHER_CTX_new");
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key.view()), bytes(nonce),
                        encrypt ? 1 : 0) != 1) {
    return openssl_error("EVP_CipherInit_ex");
  }
  return ctx;
}

// EVP takes int lengths: feed large inputs in slices.
bool update_all(EVP_CIPHER_CTX* ctx, std::string_view in, unsigned char* out, std::size_t& written) {
  constexpr std::size_t kSlice = 1 << 30;
  while (!in.empty()) {
    // An input of 2.5 GiB goes through in slices of 1, 1 and 0.5 GiB. The running total in written
    // places each slice's output right after the last.
    const std::size_t n = std::min(in.size(), kSlice);
    int len = 0;
    if (EVP_CipherUpdate(ctx, out + written, &len, bytes(in), static_cast<int>(n)) != 1) return false;
    written += static_cast<std::size_t>(len);
    in.remove_prefix(n);
  }
  return true;
}

}  // namespace

// Returns the ciphertext, as long as the plaintext, followed by the tag; 5 bytes give 5 +
// kGcmTagSize. The nonce is not part of the result, so the caller must keep it for gcm_open, and
// must never use it twice with the same key, which would break GCM's protection.
Result<std::string> gcm_seal(std::string_view plaintext, const SecretBytes& key, std::string_view nonce) {
  if (plaintext.size() > kGcmMaxMessage) return fail("plaintext too long for AES-256-GCM");
  auto ctx = gcm_context(key, nonce, true);
  if (!ctx) return std::move(ctx).take_error();
  std::string out(plaintext.size() + kGcmTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  std::size_t written = 0;
  if (!update_all(ctx->get(), plaintext, o, written)) return openssl_error("EVP_EncryptUpdate");
  int len = 0;
  // In GCM this step adds no output but completes the tag, so the tag can be fetched only
  // afterwards.
  if (EVP_EncryptFinal_ex(ctx->get(), o + written, &len) != 1) return openssl_error("EVP_EncryptFinal_ex");
  written += static_cast<std::size_t>(len);
  if (EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize), o + written) != 1) {
    return openssl_error("EVP_CTRL_GCM_GET_TAG");
  }
  return out;
}

Result<std::string> gcm_open(std::string_view sealed, const SecretBytes& key, std::string_view nonce) {
  // A text of exactly the tag's size is valid: it is the seal of an empty plaintext.
  if (sealed.size() < kGcmTagSize) return fail("sealed text shorter than its tag");
  const std::string_view cipher = sealed.substr(0, sealed.size() - kGcmTagSize);
  if (cipher.size() > kGcmMaxMessage) return fail("ciphertext too long for AES-256-GCM");
  // A copy, because the control call takes a pointer to mutable data.
  std::string tag(sealed.substr(cipher.size()));
  auto ctx = gcm_context(key, nonce, false);
  if (!ctx) return std::move(ctx).take_error();
  std::string out(cipher.size(), '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  std::size_t written = 0;
  if (!update_all(ctx->get(), cipher, o, written)) return openssl_error("EVP_DecryptUpdate");
  // The expected tag must be set before the final step, which compares it with the computed one.
  if (EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), tag.data()) != 1) {
    return openssl_error("EVP_CTRL_GCM_SET_TAG");
  }
  int len = 0;
  if (EVP_DecryptFinal_ex(ctx->get(), o + written, &len) != 1) {
    ERR_clear_error();
    // The decrypted bytes are already in out but are unproven until the tag matches, so they are
    // erased and not returned. A wrong key, a wrong nonce and altered text all end here with the
    // same message.
    OPENSSL_cleanse(out.data(), out.size());
    return fail("authentication tag mismatch");
  }
  return out;
}

Result<SecretBytes> argon2id(const Argon2Params& params, std::string_view password, std::string_view salt,
                             std::string_view secret, std::string_view associated) {
  for (const std::string_view part : {password, salt, secret, associated}) {
    // The context stores lengths in 32 bits, so a longer part would be cut silently by the casts
    // below. The same message serves all four parts.
    if (part.size() > UINT32_MAX) return fail(argon2_error_message(ARGON2_PWD_TOO_LONG));
  }
  // libargon2 may clear the password and secret it is given (flags off here, but it takes them
  // mutable): hand it copies.
  SecretBytes pwd(password);
  SecretBytes key(secret);
  std::string work_pwd(pwd.view());
  std::string work_secret(key.view());
  std::string salt_copy(salt);
  std::string ad(associated);
  std::string out(params.output_size, '\0');
  argon2_context ctx{};
  ctx.out = reinterpret_cast<std::uint8_t*>(out.data());
  ctx.outlen = params.output_size;
  ctx.pwd = reinterpret_cast<std::uint8_t*>(work_pwd.data());
  ctx.pwdlen = static_cast<std::uint32_t>(work_pwd.size());
  ctx.salt = reinterpret_cast<std::uint8_t*>(salt_copy.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt_copy.size());
  // The secret and the associated data are optional; an empty one is passed as null with length 0.
  ctx.secret = work_secret.empty() ? nullptr : reinterpret_cast<std::uint8_t*>(work_secret.data());
  ctx.secretlen = static_cast<std::uint32_t>(work_secret.size());
  ctx.ad = ad.empty() ? nullptr : reinterpret_cast<std::uint8_t*>(ad.data());
  ctx.adlen = static_cast<std::uint32_t>(ad.size());
  ctx.t_cost = params.passes;
  ctx.m_cost = params.memory_kib;
  // The lane count is an input to the hash, so changing it changes the result, as do passes,
  // memory, output size and version. The thread count affects only speed.
  ctx.lanes = params.lanes;
  ctx.threads = params.lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  // The working copies are erased before rc is looked at, so success and failure both clear them.
  OPENSSL_cleanse(work_pwd.data(), work_pwd.size());
  OPENSSL_cleanse(work_secret.data(), work_secret.size());
  SecretBytes result(out);
  OPENSSL_cleanse(out.data(), out.size());
  if (rc != ARGON2_OK) return fail(argon2_error_message(rc));
  return result;
}

}  // namespace velmora::crypto
