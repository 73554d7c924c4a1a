/*
 * Checks the JSON layer: number formatting, the streaming writer, the builder that makes a value
 * directly, and the stricter readers. The central test sends one sequence of calls through both
 * writer and builder, then parses the writer's text and compares the two values. Other tests feed
 * the readers repeated keys, byte-order marks and broken text, and watch which keys are reported
 * while a value is built.
 */
#include "util/json.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "util/json_writer.hpp"

namespace velmora::json {
namespace {

TEST(JsonF32, WritesShortestDecimalThatReadsBack) {
  struct Case {
    float value;
    const char* text;
  };
  // Widening 0.1f to double and printing that would give 0.10000000149011612. The shortest decimal
  // that reads back as the same float is wanted instead, and whole values keep .0 so that they
  // stay floating-point when read.
  const Case cases[] = {
      {0.1f, "0.1"},   {0.3f, "0.3"},      {1.0f, "1.0"},        {0.667f, "0.667"},
      {-2.5f, "-2.5"}, {1e-7f, "1e-07"},   {16777216.0f, "16777216.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dump(f32(c.value)), c.text);
  }
}

TEST(JsonF32, NonFiniteBecomesNull) {
  EXPECT_EQ(dump(f32(std::numeric_limits<float>::quiet_NaN())), "null");
  EXPECT_EQ(dump(f32(std::numeric_limits<float>::infinity())), "null");
  EXPECT_EQ(dump(f32(-std::numeric_limits<float>::infinity())), "null");
}

TEST(JsonWriter, KeepsKeyOrderAndWritesKoreanUnescaped) {
  Json j;
  j["z"] = 1;
  j["a"] = "결과";
  EXPECT_EQ(dump(j), R"({"z":1,"a":"결과"})");
}

// One sequence of calls through the streaming writer and through the builder: the value built is the
// one the text reads as, number for number and byte for byte once dumped.
TEST(JsonBuilder, BuildsTheValueTheWritersTextReadsAs) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto write = [&](auto& w) {
    w.begin_object();
    const char* keys[] = {"a", "b", "c", "d", "e", "f"};  // past the first growths of the member list
    for (const char* k : keys) {
      w.key(k);
      w.integer(-3);
    }
    w.key("bad\xFFkey");
    // The string holds a control character and two UTF-8 sequences that break off early, so writer
    // and builder must repair them alike. The literal is split because the b would otherwise be
    // read as a further hex digit of \x82.
    w.string("a\x01\xE2\x82" "b\xF0\x9F");
    w.key("floats");
    w.begin_array();
    for (const float v : {0.1f, 1e-4f, 16777216.0f, -0.0f, nan}) w.f32(v);
    w.f64(2.0);
    w.f64(-std::numeric_limits<double>::infinity());
    w.end_array();
    w.key("counts");
    w.begin_array();
    w.unsigned_integer(UINT64_MAX);
    w.u128(U128{UINT64_MAX});
    // This is 2^64 + 5, just beyond the unsigned 64-bit range. A parser reads such a number as
    // floating-point, so the builder must store it that way too, as is checked below.
    w.u128((U128{1} << 64) + 5);
    w.end_array();
    w.key("nested");
    w.begin_object();
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("flag");
    w.boolean(false);
    w.key("none");
    w.null();
    w.end_object();
    w.end_object();
  };
  std::string text;
  Writer writer(text);
  write(writer);
  Builder builder;
  write(builder);
  const Json built = builder.take();
  const auto read = parse_strict(text);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(built, *read);
  EXPECT_EQ(built.dump(), read->dump()) << "valid UTF-8 throughout, nothing left to replace";
  // The builder stores the double nearest to the short text 0.1, not the float's exact value. The
  // widened mode below does the opposite and keeps that exact value.
  EXPECT_EQ(built.at("floats")[0].get<double>(), 0.1);
  EXPECT_TRUE(built.at("counts")[2].is_number_float());

  Builder widened(Builder::Floats::widened);
  widened.begin_array();
  widened.f32(0.1f);
  widened.f32(nan);
  widened.end_array();
  EXPECT_EQ(widened.take(), Json::array({static_cast<double>(0.1f), nullptr}));
}

TEST(JsonStrictReader, RefusesWhatTheProgramsFilesMustNotHold) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"plain object", R"({"a":1})", true},
      {"surrounding white space", " \r\n\t{\"a\":1}\n ", true},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", false},
      {"duplicate key", R"({"a":1,"a":2})", false},
      {"duplicate key nested", R"({"o":{"b":1,"b":1}})", false},
      {"same key in sibling objects", R"([{"a":1},{"a":2}])", true},
      {"trailing text", R"({"a":1} x)", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_strict(c.text).has_value(), c.ok);
  }
}

TEST(JsonStrictReader, DuplicatesAllowedWhenAsked) {
  EXPECT_TRUE(parse_strict(R"({"a":1,"a":2})", {.refuse_bom = true, .refuse_duplicate_keys = false}));
}

TEST(JsonKeySeeingReader, BuildsTheLibrarysValueAndTellsEveryKeyWithItsDepth) {
  const std::string text =
      R"({"z":[1,-2,3.5,1e300,18446744073709551615,true,null,"한글\u00e9",[],{}],)"
      R"("a":{"k":{"k":[{"k":0}]},"r":1,"r":[2]},"b":"")" "}";
  std::vector<std::string> seen;
  auto value = parse_seeing_keys(text, [&](int depth, const std::string& key, bool repeated) {
    seen.push_back(std::to_string(depth) + key + (repeated ? "!" : ""));
  });
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(value->dump(), R"({"z":[1,-2,3.5,1e+300,18446744073709551615,true,null,"한글é",[],{}],)"
                           R"("a":{"k":{"k":[{"k":0}]},"r":[2]},"b":""})");
  // Arrays count as levels too: the innermost k lies in an object at level 5, inside an array at
  // level 4. The second r is reported with the repeat mark, and its value [2] replaces 1 at the
  // first one's position, as the dumped text shows.
  EXPECT_EQ(seen, (std::vector<std::string>{"1z", "1a", "2k", "3k", "5k", "2r", "2r!", "1b"}));
  EXPECT_FALSE(parse_seeing_keys(R"({"a":[1,})", [](int, const std::string&, bool) {}));

  // Member lists grow several times and keep every member whole, nested values included.
  std::string wide = "{";
  // Forty members force the list to be moved repeatedly. Doubled braces are literal ones in fmt,
  // so i = 1 adds ,"k1":[1,{"n":"xx…"}] with twenty x.
  for (int i = 0; i < 40; ++i) {
    wide += fmt::format(R"({}"k{}":[{},{{"n":"{}"}}])", i > 0 ? "," : "", i, i, std::string(20, 'x'));
  }
  wide += "}";
  auto parsed = parse_seeing_keys(wide, [](int, const std::string&, bool) {});
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->dump(), Json::parse(wide).dump());
}

// How the number was written decides, not its value: 8080.0 and 1e3 are whole, but the parser
// stores them as floating-point, so both are turned down.
TEST(JsonIntegerLiteral, OnlyIntegersWithoutFractionOrExponent) {
  EXPECT_EQ(integer_literal(Json::parse("8080")), 8080);
  EXPECT_EQ(integer_literal(Json::parse("-1")), -1);
  EXPECT_EQ(integer_literal(Json::parse("8080.0")), std::nullopt);
  EXPECT_EQ(integer_literal(Json::parse("1e3")), std::nullopt);
  EXPECT_EQ(integer_literal(Json::parse("\"1\"")), std::nullopt);
}

}  // namespace
}  // namespace velmora::json
