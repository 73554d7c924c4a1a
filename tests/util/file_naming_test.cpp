/*
 * Checks how outside text becomes a usable file name and how names that collide are numbered. Most
 * tests walk a table of inputs and expected results, with SCOPED_TRACE naming the row that failed.
 * The search for a free name is driven through a callback that answers placed, taken or an error,
 * first against a set in memory and then with exclusive creation in a real folder.
 */
#include "util/file_naming.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora::naming {
namespace {

namespace fs = std::filesystem;

// Replacement works per character, not per byte: U+0085 takes two bytes, yet a, NUL, b, 0x1F,
// 0x7F, U+0085, c gives a_b___c. An invalid byte becomes U+FFFD, and bidirectional controls vanish
// without leaving an underscore. A name with nothing left after trimming becomes 결과.
TEST(SanitizeFileName, ReplacesTrimsAndCuts) {
  const std::string seventy(70, 'a');
  const std::string sixty(60, 'a');
  const std::string hangul70 = [] {
    std::string s;
    for (int i = 0; i < 70; ++i) s += "가";
    return s;
  }();
  // The cut counts characters: sixty syllables of three bytes each are 180 bytes. The row of plain
  // letters alone could not tell this from a cut by bytes.
  const std::string hangul60 = hangul70.substr(0, 60 * 3);
  const std::pair<std::string, std::string> cases[] = {
      {"A/B:C", "A_B_C"},
      {"\"*/:<>?\\|", "_________"},
      {std::string("a\0b\x1f\x7f", 5) + "\xc2\x85" + "c", "a_b___c"},
      {"  ..이름..  ", "이름"},
      {". a .", " a "},  // white space first, then full stops
      {"....", "결과"},
      {"", "결과"},
      {" \u3000 ", "결과"},
      {"..", "결과"},
      {seventy, sixty},
      {hangul70, hangul60},
      {"a\xff", "a\xef\xbf\xbd"},
      {"영수증:3월?", "영수증_3월_"},
      {"a.b.pdf", "a.b.pdf"},     // inner full stops stay
      {"..\\..\\x", "_.._x"},     // no way out of the folder
      {"탭\t이름", "탭_이름"},
      {"2026-03-01_상호\u202Efdp.exe", "2026-03-01_상호fdp.exe"},  // bidirectional controls are dropped
      {"\u2066a\u2069\u200Eb\u200F\u061Cc\u2028d", "abcd"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(sanitize_file_name(in), out);
  }
}

TEST(ReplaceForbiddenAndTrim, ReplacesOnlyTheNineCharactersAndTrims) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"쿠팡 대표 이미지 1000×1000", "쿠팡 대표 이미지 1000×1000"},
      {"직접 만든 규격 a/b", "직접 만든 규격 a_b"},
      {"\\/:*?\"<>|", "_________"},
      {"  name \t", "name"},
      // What the stricter rules would change stays: callers handle these themselves.
      {"a\tb", "a\tb"},
      {"..", ".."},
      {"", ""},
      {"\u3000", ""},
      {std::string(70, 'a'), std::string(70, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(replace_forbidden_and_trim(c.in), c.out);
  }
}

TEST(NameParts, StemEndingAndLastComponent) {
  struct Case {
    const char* name;
    std::string in;
    std::string stem, ending;
  };
  const Case split[] = {
      {"extension", "사진.jpg", "사진", ".jpg"},
      {"last full stop only", "x.tar.gz", "x.tar", ".gz"},
      {"none", "결과", "결과", ""},
      {"leading full stop is no ending", ".hidden", ".hidden", ""},
      {"trailing full stop", "a.", "a", "."},
  };
  for (const Case& c : split) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_stem_ending(c.in), std::pair(c.stem, c.ending));
  }

  // Backslash, slash and a drive prefix all separate components. A bare server and share hold no
  // file name, so only a component after the share is returned.
  const std::pair<std::string, std::string> last[] = {
      {"C:x.png", "x.png"},
      {"a\\b/c.png", "c.png"},
      {"a/b/..", "결과"},
      {"./", "결과"},
      {"\\\\server\\share", "결과"},
      {"\\\\server\\share\\", "결과"},
      {"//server/share", "결과"},
      {"\\\\server", "결과"},
      {"\\\\server\\share\\보고서.xlsx", "보고서.xlsx"},
  };
  for (const auto& [in, out] : last) {
    SCOPED_TRACE(in);
    EXPECT_EQ(last_name_component(in), out);
  }
}

TEST(NumberDuplicates, NumbersRepeatsInListOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    Suffix suffix;
    std::vector<std::string> expected;
  };
  // A repeat gets the lowest number from 2 up whose name is not yet given out: with x2, x, x the
  // third entry finds x2 taken and becomes x3. A name that merely looks numbered is a base of its
  // own: in x, x, x2 the second entry already became x2, so the last turns into x22.
  const Case cases[] = {
      {"empty list", {}, Suffix::kPlain, {}},
      {"no repeats", {"a", "b"}, Suffix::kPlain, {"a", "b"}},
      {"plain", {"x", "y", "x", "x"}, Suffix::kPlain, {"x", "y", "x2", "x3"}},
      {"underscore", {"x", "x", "x"}, Suffix::kUnderscore, {"x", "x_2", "x_3"}},
      {"korean", {"내 규격 a", "내 규격 a"}, Suffix::kPlain, {"내 규격 a", "내 규격 a2"}},
      {"earlier entry holds the number", {"x2", "x", "x"}, Suffix::kPlain, {"x2", "x", "x3"}},
      {"later entry meets a given number", {"x", "x", "x2"}, Suffix::kPlain, {"x", "x2", "x22"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(number_duplicates(c.in, c.suffix), c.expected);
  }
}

TEST(PlaceFirstFree, OffersNamesInTurnUntilOneIsPlaced) {
  struct Case {
    const char* name;
    NameSeries series;
    std::set<std::string> taken;
    std::string expected;
    int offers;
  };
  // The count of offers shows that the search starts at the bare name, goes on with 2 and stops at
  // the first name placed. With x.jpg and x3.jpg taken, x2.jpg is placed on the second offer and
  // x3.jpg is not tried.
  const Case cases[] = {
      {"free", {"x", ".jpg", Suffix::kPlain}, {}, "x.jpg", 1},
      {"taken once", {"x", ".jpg", Suffix::kPlain}, {"x.jpg"}, "x2.jpg", 2},
      {"first gap wins", {"x", ".jpg", Suffix::kPlain}, {"x.jpg", "x3.jpg"}, "x2.jpg", 2},
      {"underscore", {"x", ".jpg", Suffix::kUnderscore}, {"x.jpg", "x_2.jpg"}, "x_3.jpg", 3},
      {"no ending", {"결과", "", Suffix::kPlain}, {"결과", "결과2"}, "결과3", 3},
  };
  const fs::path folder = "/nowhere";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int offers = 0;
    const auto placed =
        place_first_free(folder, c.series, [&](const fs::path& p) -> Result<Placement> {
          ++offers;
          return c.taken.contains(p.lexically_relative(folder).string()) ? Placement::kTaken
                                                                         : Placement::kPlaced;
        });
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, folder / c.expected);
    EXPECT_EQ(offers, c.offers);
  }
}

TEST(PlaceFirstFree, FailureToPlaceEndsTheSearchWithItsError) {
  int offers = 0;
  const auto placed = place_first_free("/nowhere", {"x", ".jpg", Suffix::kPlain},
                                       [&](const fs::path&) -> Result<Placement> {
                                         // The error must arrive in mid-search, so the first
                                         // answer is kTaken. A count of 2 then shows that the
                                         // error was not treated as one more taken name.
                                         if (++offers == 1) return Placement::kTaken;
                                         return fail("Permission denied");
                                       });
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), "Permission denied");
  EXPECT_EQ(offers, 2);
}

// The helper with exclusive creation in a real folder: files and folders both take a name.
TEST(PlaceFirstFree, ReservesTheFirstFreeNameInARealFolder) {
  testing::TempDir dir;
  std::ofstream(dir / "영수증.pdf") << "x";
  fs::create_directory(dir / "영수증_2.pdf");
  const auto reserve = [](const fs::path& p) -> Result<Placement> {
    // O_CREAT with O_EXCL tests for the name and takes it in one step, so two processes cannot
    // both get it. An existing file, folder or link fails alike with EEXIST.
    const files::Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.get() >= 0) return Placement::kPlaced;
    // Only EEXIST means that the next number is worth trying. Another failure, such as the missing
    // folder below, would repeat for each number and must end the search.
    if (errno == EEXIST) return Placement::kTaken;
    return fail(files::errno_text(errno));
  };
  const NameSeries series{"영수증", ".pdf", Suffix::kUnderscore};
  const auto first = place_first_free(dir.path(), series, reserve);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, dir / "영수증_3.pdf");
  EXPECT_TRUE(fs::is_regular_file(*first));
  const auto second = place_first_free(dir.path(), series, reserve);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, dir / "영수증_4.pdf");

  const auto missing = place_first_free(dir / "gone", series, reserve);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(FileNaming, FileNamesOfPaths) {
  struct Case {
    const char* path;
    const char* or_unknown;
    const char* display;
  };
  // Where a path has no usable last name, one function answers unknown and the other falls back to
  // the whole path. An invalid byte also gives unknown in the first, while the second shows U+FFFD
  // in its place. A trailing slash is ignored by both.
  const Case cases[] = {
      {"/", "unknown", "/"},
      {"/docs/영수증.pdf", "영수증.pdf", "영수증.pdf"},
      {"/docs/scans/", "scans", "scans"},
      {"/docs/..", "unknown", "/docs/.."},
      {"/docs/bad\xff.pdf", "unknown", "bad\uFFFD.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_name_or_unknown(c.path), c.or_unknown);
    EXPECT_EQ(display_file_name(c.path), c.display);
  }
}

}  // namespace
}  // namespace velmora::naming
