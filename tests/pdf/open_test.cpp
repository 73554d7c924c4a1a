// open_pdf with the password map, and the engine lock under two callers.
#include <atomic>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "pdf/engine_host.hpp"
#include "pdf/pdf.hpp"
#include "pdf_support.hpp"
#include "support/cpu_time.hpp"

namespace velmora {
namespace {

using testing::BoundEngine;
using testing::pdf_fixture;

// Opens an encrypted file with no password, a wrong one, the right one and an overlong one, and
// checks the text each gives. Passwords live in a map beside the engine slot and are looked up
// when a document is opened, so a test sets one first and opens afterwards. The helper returns the
// error text, or an empty string when the file opens; a failed binding gives a text that no test
// expects. The last test runs two operations on one slot to show that the lock keeps them apart.
std::string open_error(BoundEngine& engine, const std::string& path) {
  pdf::PdfEngineGuard guard = pdf::lock_pdfium(engine.slot);
  if (!pdf::ensure_pdfium_bound(guard, testing::repo_models_dir())) return "<unbound>";
  auto doc = pdf::open_pdf(guard, engine.passwords, path);
  return doc ? std::string() : doc.error();
}

void set_password(BoundEngine& engine, const std::string& path, const std::string& password) {
  // The password lock is a temporary, held only until this statement ends, so it is free again
  // before the next open.
  pdf::lock_pdf_passwords(engine.passwords).set(path, password);
}

TEST(OpenPdf, AsksForAPasswordTellsAWrongOneAndOpensWithTheRightOne) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  const std::string path = pdf_fixture("aes256_user.pdf");
  EXPECT_EQ(open_error(engine, path), "[PDF_PASSWORD]암호가 걸린 PDF 입니다. 암호를 입력하세요.");
  // The text now differs from the first one: a stored password that fails is told apart from none
  // at all.
  set_password(engine, path, "not-it");
  EXPECT_EQ(open_error(engine, path), "[PDF_PASSWORD]암호가 틀렸습니다. 다시 입력하세요.");
  set_password(engine, path, "user-pw");
  EXPECT_EQ(open_error(engine, path), "");
  // An empty password removes the entry.
  set_password(engine, path, "");
  EXPECT_EQ(open_error(engine, path), "[PDF_PASSWORD]암호가 걸린 PDF 입니다. 암호를 입력하세요.");
}

// The engine reads what the standard reads of a password, so a megabyte of it costs no more than
// its first 127 bytes (it held the engine for minutes).
TEST(OpenPdf, AMegabytePasswordIsAnsweredWithinSecondsOfTheEngine) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  const std::string path = pdf_fixture("aes256_user.pdf");
  // The right password followed by 1048576 more characters. Its first 127 bytes are "user-pw" and
  // 120 x's, so cutting it there still gives a wrong password.
  set_password(engine, path, "user-pw" + std::string(1 << 20, 'x'));
  pdf::PdfEngineGuard guard = pdf::lock_pdfium(engine.slot);
  // Binding before the first reading keeps that work out of the measured time.
  ASSERT_TRUE(pdf::ensure_pdfium_bound(guard, testing::repo_models_dir()));
  // Processor time of the host process, not time on the clock, so other load on the machine does
  // not count.
  const double before = testing::cpu_seconds_of_process(guard.host().pid());
  const auto doc = pdf::open_pdf(guard, engine.passwords, path);
  const double cpu = testing::cpu_seconds_of_process(guard.host().pid()) - before;
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "[PDF_PASSWORD]암호가 틀렸습니다. 다시 입력하세요.");
  EXPECT_LT(cpu, 5.0);
}

TEST(OpenPdf, PasswordsAreKeyedByTheExactPathText) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  const std::string path = pdf_fixture("aes256_user.pdf");
  set_password(engine, pdf_fixture("AES256_USER.pdf"), "user-pw");
  // This path leads to the same file but is a different text, so the lookup must miss it and the
  // answer is "needed", not "wrong".
  set_password(engine, pdf_fixture("./aes256_user.pdf"), "user-pw");
  EXPECT_EQ(open_error(engine, path), "[PDF_PASSWORD]암호가 걸린 PDF 입니다. 암호를 입력하세요.");
}

TEST(OpenPdf, AStoredPasswordDoesNoHarmToAPlainFile) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  set_password(engine, pdf_fixture("plain.pdf"), "anything");
  EXPECT_EQ(open_error(engine, pdf_fixture("plain.pdf")), "");
  // Nothing is stored for this path; a file with only an owner password opens without one.
  EXPECT_EQ(open_error(engine, pdf_fixture("owner_only.pdf")), "");
}

// Two operations started together hold the engine one after the other, and each gets its own
// document right.
TEST(OpenPdf, TwoOperationsAtOnceRunOneAfterTheOther) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  auto run = [&](const std::string& file) {
    pdf::PdfEngineGuard guard = pdf::lock_pdfium(engine.slot);
    // Counted only once the lock is held, so a value above 1 would mean two holders at the same
    // time.
    const int now = ++inside;
    most = std::max(most.load(), now);
    // Stays -1 if a step fails, which matches neither expected page count.
    int pages = -1;
    auto bound = pdf::ensure_pdfium_bound(guard, testing::repo_models_dir());
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
    // returns one.
    EXPECT_TRUE(bound) << bound.error();
    if (bound) {
      auto doc = pdf::open_pdf(guard, engine.passwords, pdf_fixture(file));
      EXPECT_TRUE(doc) << doc.error();
      if (doc) {
        if (auto count = pdf::pdf_page_count(*doc)) pages = *count;
      }
    }
    // The guard is released only after this, when the lambda returns, so the next holder starts
    // counting from 0.
    --inside;
    return pages;
  };
  // The async policy gives each operation its own thread. A deferred one would run inside get(),
  // one after the other even without a lock.
  auto three = std::async(std::launch::async, run, "three_pages.pdf");
  auto one = std::async(std::launch::async, run, "plain.pdf");
  EXPECT_EQ(three.get(), 3);
  EXPECT_EQ(one.get(), 1);
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace velmora
