/*
 * Runs the results store against a real temporary directory: saving a picture with its JSON
 * record, and appending count rows to a CSV kept per day. Paths are built as root, results folder,
 * kind folder, then day folder; the fixture's day() rebuilds that path on its own, so the store's
 * answer is checked against a separate source. The fixture's save() fixes the kind to camera and
 * the time to kNow, which lets file names and timestamps be written out literally. Calls return a
 * result holding either a value or an error text, so success is asserted before a value is used.
 * The last test needs no directory and covers reading count rows from JSON.
 */
#include "camera/results/results_store.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixed_clock.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"
#include "util/files.hpp"

namespace velmora::camera {
namespace {

namespace fs = std::filesystem;
using json::Json;

// 12:00:07 local time on 5 March 2026.
const timeutil::SystemTime kNow = testing::local_noon(2026, 3, 5) + std::chrono::seconds(7);
// The bytes after the signature are no image, so the byte comparisons below hold just when the
// store writes what base64 gives it without decoding the picture.
const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + "not really a picture";

class ResultsStore : public ::testing::Test {
 protected:
  // Returned as a Result because the store takes the root that way: a failed folder lookup can be
  // handed straight in, as no_storage does further down.
  Result<fs::path> root() const { return dir_.path(); }
  fs::path day(std::string_view folder) const {
    return dir_ / "Velmora 결과" / fs::path(std::string(folder)) / "2026-03-05";
  }
  // An omitted meta is JSON null, and the record file then holds just that value.
  Result<SavedResult> save(std::string_view name, std::string_view png, const Json& meta = nullptr) {
    return results_save(root(), "camera", name, png, meta, kNow);
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and can't be used in a
  // function that returns a string. After a failed read the test goes on with empty text.
  static std::string read(const fs::path& p) {
    auto text = files::read_all(p);
    EXPECT_TRUE(text) << p << ": " << (text ? "" : text.error());
    return text ? *text : std::string();
  }

  testing::TempDir dir_;
};

TEST_F(ResultsStore, KindsMapToTheirFoldersAndOthersAreRefused) {
  struct Case {
    const char* kind;
    const char* folder;  // null: refused
  };
  // The match is exact and case-sensitive: "camera" is known, "Camera" is not. A kind selects a
  // folder from a fixed set and is not itself used as a path part, so "../cctv" is refused like
  // any other unknown word.
  const Case cases[] = {{"image", "이미지 분석"}, {"camera", "내장 카메라"}, {"cctv", "CCTV"},
                        {"Camera", nullptr},       {"", nullptr},               {"../cctv", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto dir = results_dir(root(), c.kind);
    if (c.folder == nullptr) {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), std::string("알 수 없는 결과 종류: ") + c.kind);
      continue;
    }
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, dir_ / "Velmora 결과" / c.folder);
    // The call has to leave the folder on disk, not just return its name.
    EXPECT_TRUE(fs::is_directory(*dir));
  }
  // A failed root comes back with its own message unchanged, from both entry points.
  const Result<fs::path> no_storage = fail("저장 폴더를 찾을 수 없습니다");
  EXPECT_EQ(results_dir(no_storage, "image").error(), "저장 폴더를 찾을 수 없습니다");
  EXPECT_EQ(results_save(no_storage, "image", "a", "", nullptr, kNow).error(), "저장 폴더를 찾을 수 없습니다");
}

TEST_F(ResultsStore, DayFolderThatCannotBeMadeIsReported) {
  fs::create_directories(dir_ / "Velmora 결과");
  // A regular file sits where the kind folder should be, so creating the day folder below it has
  // to fail.
  ASSERT_TRUE(files::atomic_write(dir_ / "Velmora 결과" / "CCTV", "a file where the folder goes"));
  const auto saved = results_save(root(), "cctv", "a", "", nullptr, kNow);
  ASSERT_FALSE(saved);
  const std::string expected_start = "결과 폴더를 만들 수 없습니다 (" + (dir_ / "Velmora 결과" / "CCTV" / "2026-03-05").string() + "): ";
  // rfind with position 0 is a starts-with test. The reason after the colon is left open.
  EXPECT_EQ(saved.error().rfind(expected_start, 0), 0u) << saved.error();
}

TEST_F(ResultsStore, PrefixedAndPlainBase64StoreTheSameBytes) {
  const std::string encoded = base64::encode(kPngBytes);
  const auto plain = save("plain", encoded);
  const auto prefixed = save("prefixed", "data:image/png;base64," + encoded);
  // The prefix appears twice here, so removing it once would leave text that is not base64.
  const auto twice = save("twice", "data:image/png;base64,data:image/png;base64," + encoded);
  for (const auto* saved : {&plain, &prefixed, &twice}) {
    ASSERT_TRUE(*saved) << saved->error();
    EXPECT_EQ(read((*saved)->image_path), kPngBytes);
  }
  EXPECT_EQ(plain->image_path, day("내장 카메라") / "120007_plain.png");
  EXPECT_EQ(plain->json_path, day("내장 카메라") / "120007_plain.json");
  EXPECT_EQ(plain->dir, day("내장 카메라"));
  // Comparing dumped text also fixes the key order, which comparing values would not show clearly.
  EXPECT_EQ(json::dump(plain->to_json()),
            json::dump(Json{{"image_path", plain->image_path.string()},
                            {"json_path", plain->json_path.string()},
                            {"dir", plain->dir.string()}}));
}

TEST_F(ResultsStore, TextThatIsNotBase64WritesNothing) {
  struct Case {
    const char* png;
    const char* error;
  };
  // '!' is byte 33. In "QQ==QUJD" the padding comes before the last group, so '=' (61) at offset 2
  // counts as a bad symbol. Only the PNG prefix is removed: the JPEG text keeps its 23 prefix
  // characters plus 4, and 27 is not a multiple of 4. That length error wins over the ':' at
  // offset 4.
  const Case cases[] = {{"!!!!", "이미지 데이터 오류: Invalid symbol 33, offset 0."},
                        {"QUJD=", "이미지 데이터 오류: Invalid input length: 5"},
                        {"QQ==QUJD", "이미지 데이터 오류: Invalid symbol 61, offset 2."},
                        {"QQ=A", "이미지 데이터 오류: Invalid padding"},
                        {"data:image/jpeg;base64,QUJD", "이미지 데이터 오류: Invalid input length: 27"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.png);
    const auto saved = save("정문", c.png);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.error);
  }
  // is_empty throws for a missing path, so this also requires that the day folder exists after the
  // refused saves.
  EXPECT_TRUE(fs::is_empty(day("내장 카메라")));
}

TEST_F(ResultsStore, SavesInOneSecondTakeTheNextNumberEachWithItsRecord) {
  const std::string png = base64::encode(kPngBytes);
  // The first save has no number and the second takes _2, so there is no _1.
  const char* expected[] = {"120007_정문", "120007_정문_2", "120007_정문_3"};
  for (const char* stem : expected) {
    SCOPED_TRACE(stem);
    const auto saved = save("정문", png, Json{{"n", 1}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->image_path, day("내장 카메라") / (std::string(stem) + ".png"));
    EXPECT_EQ(saved->json_path, day("내장 카메라") / (std::string(stem) + ".json"));
    // The record must name the numbered picture; with the plain stem, the second and third records
    // would point at the first picture.
    EXPECT_EQ(Json::parse(read(saved->json_path))["image_file"], std::string(stem) + ".png");
  }
  // Three saves of two files each make 6, so no temporary file may stay behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(day("내장 카메라")), fs::directory_iterator()), 6);
}

TEST_F(ResultsStore, NamesAreMadeSafeForTheFolder) {
  struct Case {
    const char* name;
    std::string given;
    std::string file;
  };
  // Each character is 3 bytes in UTF-8. The 61 characters take 183 bytes, and the limit of 60
  // characters keeps 180, so the cut must count characters and not bytes.
  std::string long_name;
  for (int i = 0; i < 61; ++i) long_name += "가";
  const Case cases[] = {
      {"slash and colon", "앞/뒤:문", "120007_앞_뒤_문.png"},
      {"empty", "", "120007_결과.png"},
      {"dots and blanks only", "  ..  ", "120007_결과.png"},
      {"61 characters", long_name, "120007_" + long_name.substr(0, 60 * 3) + ".png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two cases end in the same file name. In a shared folder the second would become
    // 120007_결과_2.png, so each case gets its own root.
    testing::TempDir fresh;
    const auto saved = results_save(fresh.path(), "image", c.given, "", nullptr, kNow);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->image_path.filename().string(), c.file);
    EXPECT_EQ(saved->image_path.parent_path(), fresh / "Velmora 결과" / "이미지 분석" / "2026-03-05");
  }
}

TEST_F(ResultsStore, RecordIsPrettyWithKeysSortedAtEveryLevel) {
  // The meta already holds saved_at and image_file; the store's own values must replace both.
  const Json meta = Json::parse(
      R"({"z": 1, "saved_at": "old", "a": {"y": true, "b": [{"d": 1, "c": "정문"}]}, "image_file": 5})");
  const auto saved = save("x", "", meta);
  ASSERT_TRUE(saved) << saved.error();
  // Sorting also reaches objects inside arrays ("c" before "d"). Korean text is written unescaped,
  // and there is no newline at the end.
  EXPECT_EQ(read(saved->json_path), R"({
  "a": {
    "b": [
      {
        "c": "정문",
        "d": 1
      }
    ],
    "y": true
  },
  "image_file": "120007_x.png",
  "saved_at": "2026-03-05 12:00:07",
  "z": 1
})");

  struct Case {
    const char* name;
    Json meta;
    const char* text;
  };
  // Only an object can take the image_file and saved_at keys, so other values are written without
  // them. Keys of objects inside an array are still sorted.
  const Case others[] = {{"null", nullptr, "null"},
                         {"array kept as it is", Json::array({Json{{"b", 1}, {"a", 2}}}),
                          "[\n  {\n    \"a\": 2,\n    \"b\": 1\n  }\n]"},
                         {"text", "메모", "\"메모\""}};
  for (const auto& c : others) {
    SCOPED_TRACE(c.name);
    const auto other = save(c.name, "", c.meta);
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(read(other->json_path), c.text);
  }
}

TEST_F(ResultsStore, CountLogStartsWithMarkAndHeaderOncePerDayFile) {
  const std::vector<CountRow> first = {{"person", 3}, {"say \"hi\"", 0}};
  const auto log = results_log_counts(root(), "cctv", "매장, 1층", first, kNow);
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ(*log, day("CCTV") / "개수기록.csv");
  // An empty list still leaves one dated row, with (없음) as the label and 0 as the count.
  const auto again = results_log_counts(root(), "cctv", "정문", {}, kNow + std::chrono::seconds(1));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *log);
  // The second call appends, so the UTF-8 mark and header appear once. A field with a comma is
  // quoted, and a quote inside a field is doubled. A label counted 0 times keeps its row.
  EXPECT_EQ(read(*log),
            "\xEF\xBB\xBF시각,카메라,종류,개수\n"
            "2026-03-05 12:00:07,\"매장, 1층\",person,3\n"
            "2026-03-05 12:00:07,\"매장, 1층\",\"say \"\"hi\"\"\",0\n"
            "2026-03-05 12:00:08,정문,(없음),0\n");

  const auto next_day = results_log_counts(root(), "cctv", "정문", first, kNow + std::chrono::hours(24));
  ASSERT_TRUE(next_day) << next_day.error();
  // The next day has its own folder and so a new file, which starts with the mark and header
  // again.
  EXPECT_EQ(read(*next_day).rfind("\xEF\xBB\xBF시각,카메라,종류,개수\n2026-03-06 12:00:07,정문,person,3\n", 0), 0u);
  EXPECT_EQ(results_log_counts(root(), "CCTV", "s", first, kNow).error(), "알 수 없는 결과 종류: CCTV");
}

TEST(CountRows, ReadLabelAndCountAndIgnoreOtherKeys) {
  // 4294967295 is the largest value an unsigned 32-bit count can hold.
  const auto rows = read_count_rows(Json::parse(R"([{"label": "cup", "n": 4294967295, "extra": 1}])"));
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].label, "cup");
  EXPECT_EQ((*rows)[0].n, 4294967295u);
  struct Case {
    const char* json;
    const char* error;
  };
  // One above the limit would wrap to 0 and -1 would wrap to the maximum; both are refused
  // instead.
  const Case faults[] = {{R"([{"label": "cup"}])", "missing field `n`"},
                         {R"([{"n": 1}])", "missing field `label`"},
                         {R"([{"label": "cup", "n": 4294967296}])", "invalid value: integer `4294967296`, expected u32"},
                         {R"([{"label": "cup", "n": -1}])", "invalid value: integer `-1`, expected u32"}};
  for (const auto& c : faults) {
    SCOPED_TRACE(c.json);
    const auto r = read_count_rows(Json::parse(c.json));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace velmora::camera
