// The helpers the AI-ready records are written with: RFC 3339 times, the two-space JSON form, safe
// record names and streamed file hashes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"
#include "util/crypto.hpp"
#include "util/file_naming.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

TEST(FormatRfc3339, WritesTheFractionOnlyWhenThereIsOne) {
  // 2025-03-04 00:05:03 UTC is 09:05:03 nine hours ahead.
  const timeutil::SystemTime base = sys_days(year(2025) / 3 / 4) + minutes(5) + seconds(3);
  // The fraction is written in groups of three digits, as many as the value needs: 120 ms gives
  // .120, one microsecond more gives .120001, and 5 ns gives .000000005. The negative offset also
  // moves the date: 00:05:03 less 3:30 is 20:35:03 on the day before.
  const struct {
    const char* name;
    timeutil::SystemTime t;
    seconds offset;
    const char* expected;
  } cases[] = {
      {"milliseconds", base + milliseconds(120), hours(9), "2025-03-04T09:05:03.120+09:00"},
      {"whole seconds", base, hours(9), "2025-03-04T09:05:03+09:00"},
      {"microseconds", base + microseconds(120'001), hours(9), "2025-03-04T09:05:03.120001+09:00"},
      {"nanoseconds", base + nanoseconds(5), hours(9), "2025-03-04T09:05:03.000000005+09:00"},
      {"utc", base, seconds(0), "2025-03-04T00:05:03+00:00"},
      {"behind utc", base, -(hours(3) + minutes(30)), "2025-03-03T20:35:03-03:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timeutil::format_rfc3339(c.t, c.offset), c.expected);
  }
  // Without an offset argument the digits can't be fixed here, so the check is on length: 25
  // characters when there is no fraction.
  EXPECT_EQ(timeutil::format_rfc3339(base).size(), std::string("2025-03-04T09:05:03+09:00").size());
}

TEST(JsonToString, MatchesTheGoldenFile) {
  json::Json v = json::Json::object();
  v["b"] = json::Json::array({1, "둘", nullptr, true});
  v["a"] = json::Json::object();
  v["c"] = json::Json::array();
  v["d"] = json::Json::object({{"x", "\"인용\"\n\t"}, {"y", 1.5}});
  // 0xFF can't occur in UTF-8, so this value shows that a bad byte still yields text to compare.
  v["e"] = std::string("bad \xFF byte");
  const fs::path golden = fs::path(VELMORA_FIXTURES_DIR) / "json_to_string.golden.json";
  const std::string text = json::json_to_string(v);
  // With the variable set, the golden file is rewritten before it is read, so the comparison then
  // passes by construction. The temporary stream closes at the end of the statement, which puts
  // the bytes on disk for read_all.
  if (std::getenv("VELMORA_WRITE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << text;
  auto expected = files::read_all(golden);
  ASSERT_TRUE(expected) << expected.error();
  EXPECT_EQ(text, *expected);
}

TEST(SafeFileName, ReplacesOnlyTheNineCharacters) {
  // One underscore stands for one replaced character and runs are not merged: the seven marks
  // after 다 give seven underscores.
  EXPECT_EQ(naming::safe_file_name("가/나\\다:\"*<>?|.txt"), "가_나_다_______.txt");
  EXPECT_EQ(naming::safe_file_name(" 보고서 (최종)\t.hwp "), " 보고서 (최종)\t.hwp ");
}

TEST(FileSha256, HashesTheBytesOrGivesNothing) {
  testing::TempDir dir;
  const std::string bytes(3'000'000, 'x');  // more than one piece
  std::ofstream(dir / "a.bin", std::ios::binary) << bytes;
  EXPECT_EQ(crypto::file_sha256(dir / "a.bin"), crypto::sha256_hex(bytes));
  std::ofstream(dir / "empty.bin", std::ios::binary).flush();
  EXPECT_EQ(crypto::file_sha256(dir / "empty.bin"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // An empty file has a real digest, so an empty result can stand for a path that could not be
  // hashed, such as a missing file or a folder.
  EXPECT_EQ(crypto::file_sha256(dir / "none.bin"), "");
  EXPECT_EQ(crypto::file_sha256(dir.path()), "");
}

}  // namespace
}  // namespace velmora
