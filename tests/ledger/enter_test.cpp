// The one way into the ledger: a statement's pages saved one by one become one record with its
// printed total and one evidence copy; notes survive every save; a refused copy is said.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

#include "extract/fields.hpp"
#include "ledger/ledger.hpp"
#include "support/fixed_clock.hpp"
#include "support/history_db.hpp"
#include "support/temp_dir.hpp"
#include "util/crypto.hpp"
#include "util/files.hpp"

namespace velmora::ledger {
namespace {

namespace fs = std::filesystem;
using records::ExtractedFields;

const testing::FixedClock kClock{testing::local_noon(2024, 3, 9)};

// Vendor, business number and date are the same on each call, so pages made here differ just in
// their item and total. Three items of 1,000 add up to the 3,000 that the last page prints in the
// first test.
ExtractedFields statement_page(std::optional<std::int64_t> total, const std::string& item) {
  ExtractedFields f;
  f.doc_type = "거래명세서";
  f.vendor = "한빛상사";
  f.biz_no = "123-45-67891";
  f.doc_date = "2024-03-05";
  f.source = "pdf";
  f.items = {{item, 1.0, 1'000, 1'000}};
  if (total) {
    f.total_amount = total;
  } else {
    // As the parser leaves a page without a total: one made up from its items.
    f.total_amount = 1'000;
    // This mark and the note below set the made-up 1,000 apart from a printed total.
    f.low_confidence = {"total_amount"};
    f.warnings = {std::string(extract::kFallbackWarning)};
  }
  return f;
}

LedgerRecord record_of(ExtractedFields fields, std::string file_name) {
  LedgerRecord r;
  r.file_name = std::move(file_name);
  r.fields = std::move(fields);
  return r;
}

// Folders are walked but not counted, so the folders made for a copy do not change the number.
// With the error_code overloads a missing root gives an empty list instead of an exception.
std::vector<fs::path> files_below(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) out.push_back(it->path());
  }
  return out;
}

class Enter : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, because the fatal macros return from the function and cannot be
  // used in a constructor. The members are built before this body runs, so pdf_ already has its
  // path.
  Enter() { EXPECT_TRUE(files::atomic_write(pdf_, "%PDF-1.4 three pages")); }

  // The same file is hashed each time, so pages share one hash and differ in number and name: n =
  // 2 gives "명세서.pdf#p2".
  Result<Entry> page(std::size_t n, ExtractedFields fields) {
    const EntrySource source{pdf_, crypto::file_sha256(pdf_), n, n};
    return enter(db_, env_, record_of(std::move(fields), fmt::format("명세서.pdf#p{}", n)), source);
  }

  // Declared first because the paths and the database below are built from it; destroyed last, it
  // also outlives the open database.
  testing::TempDir dir_;
  const fs::path pdf_ = dir_ / "명세서.pdf";
  const fs::path storage_ = dir_ / "storage";
  db::HistoryDb db_ = testing::open_test_db(dir_ / "h.db");
  const EntryEnv env_{storage_, kClock};
};

TEST_F(Enter, AStatementSavedPageByPageIsOneRecordWithItsPrintedTotalAndOneCopy) {
  const std::vector<ExtractedFields> pages = {statement_page(std::nullopt, "볼트"), statement_page(std::nullopt, "너트"),
                                              statement_page(3'000, "와셔")};
  std::vector<EntryOutcome> outcomes;
  for (std::size_t n = 1; n <= pages.size(); ++n) {
    auto entry = page(n, pages[n - 1]);
    ASSERT_TRUE(entry) << entry.error();
    outcomes.push_back(entry->outcome);
    EXPECT_EQ(entry->record.id, 1);
  }
  EXPECT_EQ(outcomes, (std::vector<EntryOutcome>{EntryOutcome::kSaved, EntryOutcome::kJoined, EntryOutcome::kJoined}));
  const auto stored = *list_records(db_);
  ASSERT_EQ(stored.size(), 1u);
  const LedgerRecord& r = stored[0];
  // The first page brought a made-up 1,000. The third page's printed 3,000 must replace it,
  // neither adding to it nor losing to it.
  EXPECT_EQ(r.fields.total_amount, 3'000);
  EXPECT_EQ(r.fields.items.size(), 3u);
  EXPECT_EQ(r.file_name, "명세서.pdf#p1-3");
  // The fallback notes of pages 1 and 2 go once a printed total is known. The streamed front() is
  // evaluated only when the comparison fails, so an empty list is not touched.
  EXPECT_EQ(r.fields.warnings, std::vector<std::string>{}) << r.fields.warnings.front();
  EXPECT_EQ(files_below(storage_).size(), 1u);
  ASSERT_FALSE(r.fields.evidence_path.empty());
  EXPECT_EQ(*files::read_all(r.fields.evidence_path), "%PDF-1.4 three pages");

  // Any of its pages again is the same document.
  auto again = page(2, pages[1]);
  ASSERT_TRUE(again);
  // The record now covers pages 1 to 3, so page 2 has to be recognised inside a joined record.
  EXPECT_EQ(again->outcome, EntryOutcome::kDuplicate);
  EXPECT_EQ(again->duplicate_of, 1);
  EXPECT_EQ(list_records(db_)->size(), 1u);
}

// Pages 1 and 3 agree in vendor, number and date, but each prints its own total and another
// vendor's page lies between them. None may join, yet all three records point to the one copy of
// the file.
TEST_F(Enter, DocumentsOfOneFileShareOneEvidenceCopy) {
  ExtractedFields other = statement_page(7'000, "커피");
  other.vendor = "카페 온새미로";
  other.biz_no.clear();
  const std::vector<ExtractedFields> pages = {statement_page(1'000, "볼트"), other, statement_page(2'000, "너트")};
  for (std::size_t n = 1; n <= pages.size(); ++n) {
    auto entry = page(n, pages[n - 1]);
    ASSERT_TRUE(entry) << entry.error();
    EXPECT_EQ(entry->outcome, EntryOutcome::kSaved);
  }
  const auto stored = *list_records(db_);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(files_below(storage_).size(), 1u);
  for (const LedgerRecord& r : stored) EXPECT_EQ(r.fields.evidence_path, stored[0].fields.evidence_path);
}

// Warnings hold two kinds of text: messages worked out from the fields at each save, and notes
// that came with the record. An empty vendor raises the first kind; the fallback and guessed-date
// texts are the second.
TEST_F(Enter, NotesSurviveEverySaveWhileCheckMessagesFollowTheFields) {
  ExtractedFields f = statement_page(std::nullopt, "볼트");
  f.vendor.clear();
  f.warnings.emplace_back(kDateGuessed);
  auto first = enter(db_, env_, record_of(f, "a.jpg"), std::nullopt);
  ASSERT_TRUE(first) << first.error();
  // Order counts in this comparison: the vendor's message is expected between the two notes,
  // though it was added last.
  EXPECT_EQ(first->record.fields.warnings,
            (std::vector<std::string>{std::string(extract::kFallbackWarning), "거래처를 찾지 못했습니다.",
                                      std::string(kDateGuessed)}));
  // The user fills the vendor in and saves again (an update): the vendor's message goes, the notes stay.
  LedgerRecord edited = first->record;
  edited.fields.vendor = "한빛상사";
  auto second = enter(db_, env_, edited, std::nullopt);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->record.id, first->record.id);
  EXPECT_EQ(second->record.fields.warnings,
            (std::vector<std::string>{std::string(extract::kFallbackWarning), std::string(kDateGuessed)}));
  // The first dereference opens the result, the second the optional record. This compares what was
  // stored with what enter() returned.
  EXPECT_EQ((*load_record(db_, first->record.id))->fields.warnings, second->record.fields.warnings);
}

TEST_F(Enter, ARefusedEvidenceCopyIsSaidOnTheRecord) {
  // A regular file at the storage path makes it impossible to create folders below it, so the copy
  // fails while the database still works.
  ASSERT_TRUE(files::atomic_write(storage_, "a file where the folder should be"));
  auto entry = page(1, statement_page(1'000, "볼트"));
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->outcome, EntryOutcome::kSaved);
  EXPECT_FALSE(entry->evidence_error.empty());
  EXPECT_EQ(entry->record.fields.evidence_path, "");
  ASSERT_FALSE(entry->record.fields.warnings.empty());
  // The failure is appended after any other warning, with the same text that evidence_error
  // carries.
  EXPECT_EQ(entry->record.fields.warnings.back(), fmt::format("증빙 보관 실패: {}", entry->evidence_error));
}

TEST(EnterRules, NoiseHasNoReadableFieldAndKindsAreNamed) {
  ExtractedFields noise;
  noise.doc_type = "기타";
  noise.source = "ocr";
  noise.warnings = {"합계 금액을 찾지 못했습니다."};
  // Type, source and warnings are all set here, and still nothing counts as read.
  EXPECT_FALSE(has_readable_field(noise));
  EXPECT_EQ(kind_name(noise), "문서");
  ExtractedFields blank_vendor = noise;
  blank_vendor.vendor = " ~ · ";  // marks, no letters
  EXPECT_FALSE(has_readable_field(blank_vendor));
  // Each function fills one field of a fresh copy, so each field must be enough alone. Presence
  // decides, not value: a total of 0, an item with just a name and an empty card all count.
  for (const auto& set : std::vector<void (*)(ExtractedFields&)>{
           [](ExtractedFields& f) { f.vendor = "가게"; }, [](ExtractedFields& f) { f.total_amount = 0; },
           [](ExtractedFields& f) { f.items.push_back({"커피", std::nullopt, std::nullopt, std::nullopt}); },
           [](ExtractedFields& f) { f.card = records::BusinessCard{}; }}) {
    ExtractedFields read = noise;
    set(read);
    EXPECT_TRUE(has_readable_field(read));
  }
  noise.doc_type = "영수증";
  EXPECT_EQ(kind_name(noise), "영수증");
}

}  // namespace
}  // namespace velmora::ledger
