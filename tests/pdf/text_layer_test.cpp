/*
 * Puts small JSON files where a picture's text layer would lie and checks what read_text_layer
 * makes of them. The picture itself is not created, so the reader goes by the path alone. A layer
 * is taken whole or not at all: one bad element or a stray byte after the array costs the good
 * lines too, while an empty array is a usable layer with no lines.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pdf/pdf.hpp"
#include "support/temp_dir.hpp"

namespace velmora::pdf {
namespace {

struct LayerCase {
  const char* name;
  std::optional<std::string> content;  // none: no text-layer file at all
  std::optional<std::vector<std::string>> texts;  // none: not usable
};

TEST(ReadTextLayer, UsesOnlyExactlyFormedLayers) {
  // A well-formed element. Cases that put a key in front of it drop its opening brace with
  // substr(1) and write their own, so the extra key and "text" share one object.
  const std::string one = R"({"text":"합계 1,000","confidence":1.0,"x1":0.1,"y1":0.2,"x2":0.5,"y2":0.25})";
  const LayerCase cases[] = {
      {"two lines in file order",
       "[" + one + R"(,{"text":"A","confidence":0.5,"x1":0,"y1":0,"x2":1,"y2":1}])",
       std::vector<std::string>{"합계 1,000", "A"}},
      {"white space around and unknown keys", " \n[{\"extra\":[{\"text\":1},{\"text\":2}]," + one.substr(1) + "]\n",
       std::vector<std::string>{"합계 1,000"}},
      {"a repeated key inside an ignored value", "[{\"extra\":{\"text\":1,\"text\":2}," + one.substr(1) + "]",
       std::vector<std::string>{"합계 1,000"}},
      {"empty array", "[]", std::vector<std::string>{}},
      {"no file", std::nullopt, std::nullopt},
      {"empty file", "", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF[" + one + "]", std::nullopt},
      {"trailing bytes", "[" + one + "]x", std::nullopt},
      {"two arrays", "[][]", std::nullopt},
      {"object, not array", one, std::nullopt},
      {"missing key", R"([{"text":"A","confidence":1,"x1":0,"y1":0,"x2":1}])", std::nullopt},
      {"repeated key", R"([{"text":"A","text":"B","confidence":1,"x1":0,"y1":0,"x2":1,"y2":1}])", std::nullopt},
      {"number as text", R"([{"text":"A","confidence":"1","x1":0,"y1":0,"x2":1,"y2":1}])", std::nullopt},
      {"text as number", R"([{"text":7,"confidence":1,"x1":0,"y1":0,"x2":1,"y2":1}])", std::nullopt},
      {"null coordinate", R"([{"text":"A","confidence":1,"x1":null,"y1":0,"x2":1,"y2":1}])", std::nullopt},
      {"element not an object", "[" + one + ",1]", std::nullopt},
      {"key case differs", R"([{"Text":"A","confidence":1,"x1":0,"y1":0,"x2":1,"y2":1}])", std::nullopt},
      {"cut short", "[" + one, std::nullopt},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto picture = dir / "page-001.png";
    // The unnamed stream closes at the end of the statement, so the whole content is on disk
    // before the read. Binary mode keeps line ends as given.
    if (c.content) std::ofstream(dir / "page-001.png.textlayer.json", std::ios::binary) << *c.content;
    const auto lines = read_text_layer(picture);
    ASSERT_EQ(lines.has_value(), c.texts.has_value());
    // Both sides agree by now, so past this line both optionals hold a value.
    if (!lines) continue;
    std::vector<std::string> texts;
    for (const auto& line : *lines) texts.push_back(line.text);
    EXPECT_EQ(texts, *c.texts);
  }
}

TEST(ReadTextLayer, KeepsTheBoxAndConfidence) {
  testing::TempDir dir;
  // The keys run backwards from the order the writer uses and the five numbers all differ, so
  // reading by position or mixing up two edges would show.
  std::ofstream(dir / "a.png.textlayer.json")
      << R"([{"y2":0.25,"x2":0.5,"y1":0.2,"x1":0.1,"confidence":0.75,"text":"가"}])";
  const auto lines = read_text_layer(dir / "a.png");
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  const records::OcrLine& l = lines->front();
  EXPECT_EQ(l.text, "가");
  EXPECT_FLOAT_EQ(l.confidence, 0.75f);
  EXPECT_FLOAT_EQ(l.x1, 0.1f);
  EXPECT_FLOAT_EQ(l.y1, 0.2f);
  EXPECT_FLOAT_EQ(l.x2, 0.5f);
  EXPECT_FLOAT_EQ(l.y2, 0.25f);
}

}  // namespace
}  // namespace velmora::pdf
