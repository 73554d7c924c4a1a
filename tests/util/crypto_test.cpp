/*
 * Checks Argon2id key derivation and AES-256-GCM sealing against known results, so a change in
 * parameters, argument order or output layout shows up as a different hex string. Derived keys
 * arrive as `SecretBytes` and go through `hex` to be compared. Failures come back as results
 * without a value, not as exceptions.
 */
#include "util/crypto.hpp"

#include <gtest/gtest.h>

namespace velmora::crypto {
namespace {

std::string hex(const SecretBytes& s) {
  return to_hex(reinterpret_cast<const std::uint8_t*>(s.view().data()), s.size());
}

TEST(Argon2id, MatchesTheRfc9106VectorWithSecretAndAssociatedData) {
  // RFC 9106 section 5.3: t=3, m=32 KiB, p=4, 32-byte tag.
  const Argon2Params params{32, 3, 4, 32};
  // The arguments run password, salt, secret, associated data; the distinct fill bytes make a swap
  // change the tag.
  auto tag = argon2id(params, std::string(32, '\x01'), std::string(16, '\x02'), std::string(8, '\x03'),
                      std::string(12, '\x04'));
  ASSERT_TRUE(tag) << tag.error();
  EXPECT_EQ(hex(*tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, DatabaseParametersMatchTheArgon2Program) {
  // echo -n 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef |
  //   argon2 velmora-salt-16b -id -v 13 -k 19456 -t 2 -p 1 -l 32 -r   (Debian argon2 0~20171227)
  auto key = argon2id(Argon2Params{}, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                      "velmora-salt-16b");
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(hex(*key), "c1cb0a3504ff4e28816cb5497633364572c3d58dd21847ffc66b08ab13c3fec4");
}

TEST(Argon2id, SecretChangesTheKeyAndShortSaltFails) {
  auto plain = argon2id(Argon2Params{}, "pw", "0123456789abcdef");
  auto secret = argon2id(Argon2Params{}, "pw", "0123456789abcdef", std::string(32, '\x07'));
  ASSERT_TRUE(plain && secret);
  EXPECT_FALSE(*plain == *secret);
  // Argon2 asks for a salt of at least 8 bytes, and this one has 4.
  auto short_salt = argon2id(Argon2Params{}, "pw", "abcd");
  ASSERT_FALSE(short_salt);
  EXPECT_EQ(short_salt.error(), "Salt is too short");
}

TEST(Gcm, SealsTheNistVectorAndRefusesAWrongKey) {
  // AES-256-GCM, zero key, zero nonce, one zero block (McGrew and Viega, test case 14).
  const SecretBytes key(std::string(32, '\0'));
  auto sealed = gcm_seal(std::string(16, '\0'), key, std::string(12, '\0'));
  ASSERT_TRUE(sealed);
  // The sealed text is the 16 encrypted bytes followed by the 16-byte tag, hence 64 hex digits.
  EXPECT_EQ(to_hex(reinterpret_cast<const std::uint8_t*>(sealed->data()), sealed->size()),
            "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
  EXPECT_EQ(*gcm_open(*sealed, key, std::string(12, '\0')), std::string(16, '\0'));
  // With another key the tag does not match, so no plain text is returned.
  EXPECT_FALSE(gcm_open(*sealed, SecretBytes(std::string(32, '\1')), std::string(12, '\0')));
  // AES-256 takes a key of exactly 32 bytes; this one has 5.
  EXPECT_FALSE(gcm_seal("x", SecretBytes("short"), std::string(12, '\0')));
}

}  // namespace
}  // namespace velmora::crypto
