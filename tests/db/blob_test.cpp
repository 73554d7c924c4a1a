/*
 * Checks encrypt_blob and decrypt_blob as a pair. A blob is a 12-byte nonce, the ciphertext at the
 * length of the text, and a 16-byte tag, so even an empty text takes 28 bytes.
 */
#include <gtest/gtest.h>

#include "db/db.hpp"

namespace velmora::db {
namespace {

const crypto::SecretBytes kKey(std::string(32, 'k'));

TEST(EncryptedBlob, HasNonceCiphertextAndTagAndNeverRepeats) {
  auto empty = encrypt_blob("", kKey);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 28u);
  EXPECT_EQ(*decrypt_blob(*empty, kKey), "");

  auto a = encrypt_blob("{\"a\":1}", kKey);
  auto b = encrypt_blob("{\"a\":1}", kKey);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 12u + 7u + 16u);
  // Same text, same key, yet different blobs, because each call uses a new nonce.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*decrypt_blob(*b, kKey), "{\"a\":1}");
}

TEST(EncryptedBlob, RefusesShortChangedAndForeignBlobs) {
  auto blob = encrypt_blob("history", kKey);
  ASSERT_TRUE(blob);
  for (std::size_t n = 0; n < 28; ++n) {
    SCOPED_TRACE(n);
    auto r = decrypt_blob(blob->substr(0, n), kKey);
    ASSERT_FALSE(r);
    // Up to 11 bytes cannot even hold the nonce; from 12 on the cut blob fails like one with a
    // wrong key.
    EXPECT_EQ(r.error(), n <= 11 ? kBlobTooShort : kKeyMismatch);
  }
  struct Case {
    const char* name;
    std::size_t flip;
  };
  // The 7-byte text makes a blob of 35 bytes: nonce at 0 to 11, ciphertext at 12 to 18, tag at 19
  // to 34. One flipped bit in any part is enough for refusal.
  const Case cases[] = {{"nonce", 3}, {"ciphertext", 12 + 2}, {"tag", blob->size() - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string changed = *blob;
    changed[c.flip] = static_cast<char>(changed[c.flip] ^ 0x01);
    auto r = decrypt_blob(changed, kKey);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kKeyMismatch);
  }
  auto other = decrypt_blob(*blob, crypto::SecretBytes(std::string(32, 'o')));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), kKeyMismatch);
}

}  // namespace
}  // namespace velmora::db
