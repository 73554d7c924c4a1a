/*
 * Checks how source files are copied into month folders under a storage root and how their names
 * are built. A date, a vendor and a total make the name stem, and filing then picks the folder
 * from the date and a free name from the content already there. Equal content is filed once, while
 * different content under a taken name gets a number. A fixed clock supplies the date whenever the
 * given one is too short, so results do not depend on the day of the run.
 */
#include "evidence/evidence.hpp"

#include <fstream>
#include <future>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "command/app_paths.hpp"
#include "command/settings.hpp"
#include "support/fixed_clock.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora::evidence {
namespace {

using testing::write_text;

namespace fs = std::filesystem;

// Local noon on 2025-07-14, whatever the time zone.
timeutil::SystemTime july_14() {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  // Months count from zero, so 6 is July.
  tm.tm_mon = 6;
  tm.tm_mday = 14;
  tm.tm_hour = 12;
  // A negative value lets mktime work out whether daylight saving applies.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Subfolders count too but are not entered, and a missing folder throws.
std::size_t files_in(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(EvidenceStem, DateVendorAndTotal) {
  const testing::FixedClock clock(july_14());
  struct Case {
    const char* name;
    std::string date;
    std::string vendor;
    std::optional<std::int64_t> total;
    std::string expected;
  };
  // A total of 0 is still a total and gives "_0원"; a missing one adds nothing. "2024-3-5" has
  // eight characters instead of ten, so the clock's date replaces it. In " A/B:C " the outer
  // spaces go and both separators become underscores.
  const Case cases[] = {
      {"blank vendor", "2024-03-05", "  ", 55000, "2024-03-05_거래처미상_55000원"},
      {"no total", "2024-03-05", "가게", std::nullopt, "2024-03-05_가게"},
      {"negative total", "2024-03-05", "가게", -1200, "2024-03-05_가게_-1200원"},
      {"short date is today", "2024-3-5", "가게", std::nullopt, "2025-07-14_가게"},
      {"vendor with separators", "2024-03-05", " A/B:C ", 0, "2024-03-05_A_B_C_0원"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(evidence_stem(c.date, c.vendor, c.total, clock), c.expected);
  }
}

TEST(FileEvidence, FilesOnceByContentAndNumbersOthers) {
  testing::TempDir dir;
  const testing::FixedClock clock(july_14());
  // Same name in two folders with different content; the capital extension must come out as
  // ".jpg".
  write_text(dir / "in" / "영수증.JPG", "first");
  write_text(dir / "other" / "영수증.jpg", "second");
  const fs::path folder = dir / "store" / "Velmora 증빙" / "2024-03";

  const auto a = file_evidence(dir / "store", dir / "in" / "영수증.JPG", "2024-03-05", {}, clock);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, folder / "영수증.jpg");
  // Filing the same content again answers the existing path and adds no file.
  const auto again = file_evidence(dir / "store", dir / "in" / "영수증.JPG", "2024-03-05", {}, clock);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *a);
  // The name is taken by other content, so the copy gets "_2" and the first file stays untouched.
  const auto b = file_evidence(dir / "store", dir / "other" / "영수증.jpg", "2024-03-05", {}, clock);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, folder / "영수증_2.jpg");
  EXPECT_EQ(*files::read_all(*a), "first");
  EXPECT_EQ(*files::read_all(*b), "second");
  EXPECT_EQ(files_in(folder), 2u) << "no staging file is left behind";
}

TEST(FileEvidence, NamesAndMonthFolders) {
  const testing::FixedClock clock(july_14());
  struct Case {
    const char* name;
    std::string source;
    std::string date;
    std::optional<std::string> stem;
    std::string expected;  // relative to "Velmora 증빙"
  };
  // The month is the first seven characters of the date with separators replaced: "2024/03/05"
  // gives "2024_03". "2024-3" is too short, so the clock's July 2025 is used. The stem "../x"
  // becomes "_x", which cannot climb out of the month folder.
  const Case cases[] = {
      {"given stem", "scan.PDF", "2024-03-05", "2024-03-05_가게_100원", "2024-03/2024-03-05_가게_100원.pdf"},
      {"no extension", "README", "2024-03-05", std::nullopt, "2024-03/README.bin"},
      {"dot file has no extension", ".hidden", "2024-03-05", std::nullopt, "2024-03/hidden.bin"},
      {"slash in date", "a.png", "2024/03/05", std::nullopt, "2024_03/a.png"},
      {"backslash in date", "a.png", "2024\\03", std::nullopt, "2024_03/a.png"},
      {"short date files into this month", "a.png", "2024-3", std::nullopt, "2025-07/a.png"},
      {"stem with separators stays inside", "a.png", "2024-03-05", "../x", "2024-03/_x.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps files of earlier cases from affecting the name.
    testing::TempDir dir;
    write_text(dir / "in" / c.source, "x");
    std::optional<std::string_view> stem;
    // The view points into the case's own string, which outlives the call.
    if (c.stem) stem = *c.stem;
    const auto r = file_evidence(dir / "store", dir / "in" / c.source, c.date, stem, clock);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, dir / "store" / "Velmora 증빙" / c.expected);
  }
}

TEST(FileEvidence, Failures) {
  testing::TempDir dir;
  const testing::FixedClock clock(july_14());
  const auto missing = file_evidence(dir / "store", dir / "nope.jpg", "2024-03-05", {}, clock);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "원본을 읽지 못했습니다: " + (dir / "nope.jpg").string());

  write_text(dir / "a.jpg", "x");
  // A plain file takes the place of the folder, so creating the month folder below it fails.
  write_text(dir / "blocked" / "Velmora 증빙", "a file in the way");
  const auto blocked = file_evidence(dir / "blocked", dir / "a.jpg", "2024-03-05", {}, clock);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "증빙 폴더를 만들 수 없습니다 (" +
                                 (dir / "blocked" / "Velmora 증빙" / "2024-03").string() +
                                 "): Not a directory");
}

TEST(FileEvidence, ConcurrentFilingsNeverOverwrite) {
  testing::TempDir dir;
  const testing::FixedClock clock(july_14());
  constexpr int kFiles = 12;
  for (int i = 0; i < kFiles; ++i) write_text(dir / std::to_string(i) / "r.jpg", "content " + std::to_string(i));
  write_text(dir / "same" / "r.jpg", "content 0");
  // Declared after the folder and the clock, so it is destroyed before them. Futures from
  // std::async wait in their destructor, so no task outlives what it refers to, even if an
  // assertion returns early.
  std::vector<std::future<Result<fs::path>>> runs;
  for (int i = 0; i < kFiles; ++i) {
    // The index is captured by value because the loop changes it while the task runs.
    runs.push_back(std::async(std::launch::async, [&, i] {
      return file_evidence(dir / "store", dir / std::to_string(i) / "r.jpg", "2024-03-05", {}, clock);
    }));
    runs.push_back(std::async(std::launch::async, [&] {
      return file_evidence(dir / "store", dir / "same" / "r.jpg", "2024-03-05", {}, clock);
    }));
  }
  std::set<std::string> contents;
  for (auto& r : runs) {
    const auto path = r.get();
    ASSERT_TRUE(path) << path.error();
    contents.insert(*files::read_all(*path));
  }
  // There are 24 calls but 12 different contents, as "content 0" is filed 13 times. Twelve
  // contents read back show that nothing was overwritten; twelve files show that nothing was
  // stored twice.
  EXPECT_EQ(contents.size(), static_cast<std::size_t>(kFiles));
  EXPECT_EQ(files_in(dir / "store" / "Velmora 증빙" / "2024-03"), static_cast<std::size_t>(kFiles))
      << "every content filed exactly once";
}

TEST(FileDigest, ReadsWholeFile) {
  testing::TempDir dir;
  write_text(dir / "a", "abc");
  const auto d = file_digest(dir / "a");
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)[0], 0xba);  // SHA-256("abc") begins ba7816bf
  EXPECT_FALSE(file_digest(dir / "missing"));
  // A folder can be opened on some systems but has no content to digest, so it must fail like a
  // missing file.
  EXPECT_FALSE(file_digest(dir.path()));
}

TEST(EvidenceRoot, NothingWhenNoFolderCanBeFound) {
  testing::TempDir dir;
  // With both folders known, the root lies under the home folder and not under the data folder.
  EXPECT_EQ(evidence_root(command::storage_root(command::AppPaths(dir / "data", dir / "home"))), dir / "home" / "Velmora");
  EXPECT_FALSE(evidence_root(command::storage_root(command::AppPaths(fail("x"), fail("y")))));
}

}  // namespace
}  // namespace velmora::evidence
