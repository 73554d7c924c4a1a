/*
 * Checks the built-in photo presets and the readers that turn the page's JSON into preset and
 * option records. Texts go through parse into a Json value, and a reader returns either a record
 * or an error text, which is compared whole, so its wording is pinned down too. The tables set a
 * SCOPED_TRACE for each row, so a failure shows which one broke. The last test covers the default
 * output folder, whose argument may itself be a failure.
 */
#include "photo/preset.hpp"

#include <gtest/gtest.h>

#include <string>

#include "photo/photo_run.hpp"
#include "util/json.hpp"

namespace velmora::photo {
namespace {

using json::Json;

// The text must be well-formed JSON, because the result is dereferenced without asking whether it
// holds a value. The refused cases below are wrong in type, range or missing keys, not in syntax.
Json parse(const std::string& text) { return *json::parse_strict(text); }

// The nine rows whole, in order: every field of every preset the page offers.
TEST(PhotoPresets, ListsTheNineBuiltInPresetsInOrder) {
  const auto list = photo_presets();
  ASSERT_TRUE(list) << list.error();
  const std::string expected[] = {
      R"j({"id":"smartstore_main","group":"네이버 스마트스토어","label":"대표 이미지 1000×1000","width":1000,"height":1000,"mode":"crop","maxKb":2000,"note":"정사각형, 상품이 가운데 오게 자름","fill":null})j",
      R"j({"id":"smartstore_detail","group":"네이버 스마트스토어","label":"상세 페이지 가로 860","width":860,"height":0,"mode":"width","maxKb":10000,"note":"가로 860, 세로는 비율대로","fill":null})j",
      R"j({"id":"coupang_main","group":"쿠팡","label":"대표 이미지 1000×1000","width":1000,"height":1000,"mode":"fit","maxKb":2000,"note":"자르지 않고 흰 바탕으로 채움","fill":null})j",
      R"j({"id":"delivery_square","group":"배달앱 (배민·쿠팡이츠)","label":"메뉴 사진 1:1 (1000×1000)","width":1000,"height":1000,"mode":"crop","maxKb":2000,"note":"음식이 가운데 오게 자름","fill":null})j",
      R"j({"id":"delivery_43","group":"배달앱 (배민·쿠팡이츠)","label":"메뉴 사진 4:3 (1200×900)","width":1200,"height":900,"mode":"crop","maxKb":2000,"note":"음식이 가운데 오게 자름","fill":null})j",
      R"j({"id":"insta_square","group":"인스타그램","label":"피드 1:1 (1080×1080)","width":1080,"height":1080,"mode":"crop","maxKb":0,"note":"","fill":null})j",
      R"j({"id":"insta_portrait","group":"인스타그램","label":"피드 세로 4:5 (1080×1350)","width":1080,"height":1350,"mode":"crop","maxKb":0,"note":"","fill":null})j",
      R"j({"id":"story_916","group":"쇼츠·릴스·스토리","label":"세로 9:16 (1080×1920)","width":1080,"height":1920,"mode":"fit","maxKb":0,"note":"가로 사진은 위아래를 흐린 배경으로 채움","fill":"blur"})j",
      R"j({"id":"web_1920","group":"홈페이지·블로그","label":"긴 변 1920 이하 (가볍게)","width":1920,"height":0,"mode":"long","maxKb":500,"note":"크기는 줄이기만, 용량 500KB 안","fill":null})j",
  };
  // ASSERT rather than EXPECT, because the loop indexes the list up to the number of expected rows
  // and would run past the end of a shorter one.
  ASSERT_EQ(list->size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    // Compared as text, so the order of the keys counts as well as their values, and a preset
    // without a fill must still write a null for it.
    EXPECT_EQ(json::dump((*list)[i]), expected[i]);
  }
}

TEST(PhotoPresets, BuiltInRowsSurviveAReadBack) {
  // The page sends presets back as it received them; each must read as the same record.
  const auto list = photo_presets();
  ASSERT_TRUE(list);
  for (const Json& p : *list) {
    const auto back = read_preset(p);
    ASSERT_TRUE(back) << back.error();
    // Comparing the rewritten JSON with the original shows a field that is dropped or changed on
    // the way. The empty note of insta_square must come back as an empty text and its null fill as
    // null, not as a missing key.
    EXPECT_EQ(preset_json(*back), p);
  }
}

TEST(PresetReader, RequiresEveryKeyButFill) {
  const std::string full =
      R"("id":"x","group":"g","label":"l","width":800,"height":600,"mode":"crop","maxKb":100,"note":"n")";
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // nullptr: accepted
  };
  // Several refused texts stop right after the bad key, so they also show that a wrong value is
  // reported ahead of keys still missing: the text with width -1 has no height or mode, yet the
  // error names the integer. 4294967296 is one more than a u32 can hold, and 1e2 is refused
  // although it equals 100, because the exponent form reads as floating point.
  const Case cases[] = {
      {"no fill", "{" + full + "}", nullptr},
      {"null fill", "{" + full + R"(,"fill":null})", nullptr},
      {"unknown key", "{" + full + R"(,"extra":[1]})", nullptr},
      {"no note", R"({"id":"x","group":"g","label":"l","width":1,"height":1,"mode":"crop","maxKb":0})",
       "missing field `note`"},
      {"negative width", R"({"id":"x","group":"g","label":"l","width":-1})", "invalid value: integer `-1`, expected u32"},
      {"fractional width", R"({"id":"x","group":"g","label":"l","width":1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {"width in exponent form", R"({"id":"x","group":"g","label":"l","width":1e2})",
       "invalid type: floating point `100.0`, expected u32"},
      {"width over u32", R"({"id":"x","group":"g","label":"l","width":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {"mode as number", R"({"id":"x","group":"g","label":"l","width":1,"height":1,"mode":3})",
       "invalid type: integer `3`, expected a string"},
      {"null id", R"({"id":null})", "invalid type: null, expected a string"},
      {"fill as flag", "{" + full + R"(,"fill":true})", "invalid type: boolean `true`, expected a string"},
      {"not an object", R"("smartstore_main")", R"(invalid type: string "smartstore_main", expected struct Preset)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = read_preset(parse(c.text));
    // The accepted texts are all built from full, hence the shared width of 800. An absent fill
    // and a null one must both leave the field without a value.
    if (c.error == nullptr) {
      ASSERT_TRUE(p) << p.error();
      EXPECT_EQ(p->width, 800u);
      EXPECT_FALSE(p->fill.has_value());
    } else {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error(), c.error);
    }
  }
}

// An unknown mode text is not an error. Matching is exact, so "CROP" and "crop " with a trailing
// space end up as Long just like "stretch" does; a mode that is not a string is still refused, as
// the table above shows.
TEST(PresetReader, KnownModeTextsOnlyAndAnyOtherReadsAsLong) {
  struct Case {
    std::string_view text;
    PresetMode mode;
  };
  const Case cases[] = {{"crop", PresetMode::Crop},    {"width", PresetMode::Width}, {"fit", PresetMode::Fit},
                        {"long", PresetMode::Long},    {"CROP", PresetMode::Long},   {"stretch", PresetMode::Long},
                        {"", PresetMode::Long},        {"crop ", PresetMode::Long}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Dumping the text as a Json string adds the quotes and any escapes, so it can be pasted into
    // the object as it is.
    const std::string text = R"({"id":"x","group":"g","label":"l","width":1,"height":1,"mode":)" +
                             Json(std::string(c.text)).dump() + R"(,"maxKb":0,"note":""})";
    const auto p = read_preset(parse(text));
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->mode, c.mode);
  }
}

TEST(PhotoOptionsReader, AbsentNullAndEmptyOptionsAllTakeTheDefaults) {
  const Json empty = Json::object();
  const Json null = nullptr;
  // Three ways of sending nothing: no value at all, a JSON null and an object without keys. The
  // cast gives the bare nullptr the same type as the two addresses, without which the braced list
  // has no single element type to deduce.
  for (const Json* v : {static_cast<const Json*>(nullptr), &null, &empty}) {
    const auto o = read_photo_options(v);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->format, "jpg");
    EXPECT_EQ(o->quality, 88);
    EXPECT_EQ(o->fill, "white");
    EXPECT_TRUE(o->smart);
    EXPECT_FALSE(o->no_crop);
    EXPECT_TRUE(o->auto_fit);
    EXPECT_FALSE(o->watermark.has_value());
    EXPECT_FALSE(o->cutout);
    EXPECT_EQ(o->cutout_bg, "white");
  }
}

TEST(PhotoOptionsReader, ReadsEveryKeyAndRefusesIllTypedOnes) {
  // Each value differs from its default, so a key the reader skipped would show up below as the
  // default. The unknown key x must be ignored.
  const Json sent = parse(
      R"({"format":"png","quality":20,"fill":"blur","smart":false,"noCrop":true,"autoFit":false,)"
      R"("watermark":{"path":"/logo.png","scale":0.18,"position":"tl","opacity":1},"cutout":true,"cutoutBg":"transparent","x":1})");
  const auto all = read_photo_options(&sent);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->format, "png");
  EXPECT_EQ(all->quality, 20);  // kept as sent; clamped when encoding
  EXPECT_EQ(all->fill, "blur");
  EXPECT_FALSE(all->smart);
  EXPECT_TRUE(all->no_crop);
  EXPECT_FALSE(all->auto_fit);
  ASSERT_TRUE(all->watermark.has_value());
  EXPECT_EQ(all->watermark->path, "/logo.png");
  EXPECT_FLOAT_EQ(all->watermark->scale, 0.18f);
  EXPECT_EQ(all->watermark->position, "tl");
  EXPECT_FLOAT_EQ(all->watermark->opacity, 1.0f);
  EXPECT_TRUE(all->cutout);
  EXPECT_EQ(all->cutout_bg, "transparent");

  struct Case {
    const char* name;
    const char* text;
    const char* error;
  };
  // A null quality is ill-typed, whereas a null watermark or null options count as absent. Inside
  // a watermark there is no default for opacity, so leaving it out is an error. A u8 ends at 255,
  // which puts 300 out of range.
  const Case refused[] = {
      {"quality over u8", R"({"quality":300})", "invalid value: integer `300`, expected u8"},
      {"quality as text", R"({"quality":"88"})", R"(invalid type: string "88", expected u8)"},
      {"quality null", R"({"quality":null})", "invalid type: null, expected u8"},
      {"smart as text", R"({"smart":"yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {"watermark without opacity", R"({"watermark":{"path":"a","scale":0.2,"position":"br"}})",
       "missing field `opacity`"},
      {"watermark scale as text", R"({"watermark":{"path":"a","scale":"big","position":"br","opacity":1}})",
       R"(invalid type: string "big", expected f32)"},
      {"watermark as text", R"({"watermark":"logo.png"})", R"(invalid type: string "logo.png", expected struct Watermark)"},
      {"options as list", R"([])", "invalid type: sequence, expected struct PhotoOptions"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const Json v = parse(c.text);
    const auto o = read_photo_options(&v);
    ASSERT_FALSE(o);
    EXPECT_EQ(o.error(), c.error);
  }
}

// A blank path is not a reading error: all three texts are accepted, and has_watermark then tells
// whether there is anything to draw. Spaces around a real file name do not make it blank.
TEST(PhotoOptionsReader, BlankOrNullWatermarkDrawsNothing) {
  struct Case {
    const char* text;
    bool draws;
  };
  const Case cases[] = {
      {R"({"watermark":null})", false},
      {R"({"watermark":{"path":"   ","scale":0.2,"position":"br","opacity":1}})", false},
      {R"({"watermark":{"path":" logo.png ","scale":0.2,"position":"br","opacity":1}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Json v = parse(c.text);
    const auto o = read_photo_options(&v);
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(has_watermark(*o), c.draws);
  }
}

// The storage folder arrives as a result, so a failure to find it can be handed straight in and
// must come out with its message unchanged.
TEST(PhotoDefaultOut, JoinsTheStorageFolderOrPassesItsFailureOn) {
  const auto out = photo_default_out(std::filesystem::path("/home/u/Velmora"));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "/home/u/Velmora/사진_최적화");
  const auto failed = photo_default_out(fail("홈 폴더를 찾을 수 없습니다"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "홈 폴더를 찾을 수 없습니다");
}

}  // namespace
}  // namespace velmora::photo
