/*
 * Exercises the model card code from both ends: YAML text parsed into a ModelMetadata, and a
 * ModelMetadata written back to YAML. Parsing is tried first on a full card, then on sparse cards,
 * number spellings and refused texts, with the error message checked as closely as the values.
 * File reading sits on top of parsing and adds its own prefix with the path, one for files that
 * cannot be read and another for text that does not parse. The writer is judged partly by exact
 * output but mainly by parsing what it wrote and comparing whole cards, so those tests depend on
 * the parser being right.
 */
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "engine/model_card.hpp"
#include "support/temp_dir.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

// Sets the optional keys that the small cards below leave out, so the file test and the writer's
// round trip can reuse it as the fully populated case.
constexpr const char* kFullCard = R"(model_id: korean_ocr
name: 한국어 OCR
description: 문서 글자 인식
category: ocr
file: rec.onnx
det_file: det.onnx
dict_file: dict.txt
labels_file: labels.txt
input:
  width: 320
  height: 48
  channels: 3
  preprocess: ocr
output:
  type: sequence
  num_classes: 6625
  confidence_threshold: 0.5
postprocess:
  type: ctc_decode
  iou_threshold: 0.45
  det_threshold: 0.3
  box_threshold: 0.6
  unclip_ratio: 1.5
)";

// A valid card of the given category whose input block is `input`.
std::string card_with(const std::string& input, const std::string& tail = "postprocess:\n  type: nms\n") {
  // `input` lands between the `file` and `output` keys, so it must be a whole block ending in a
  // line break, or `output:` would be glued to its last line. `tail` comes last, which lets a
  // caller append a threshold to `postprocess` by indenting it two spaces.
  return "model_id: m\ncategory: object_detection\nfile: m.onnx\n" + input +
         "output:\n  type: boxes\n" + tail;
}

const std::string kInput = "input:\n  width: 640\n  height: 640\n  channels: 3\n";

TEST(ModelCard, ReadsEveryField) {
  auto card = parse_model_card(kFullCard);
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->model_id, "korean_ocr");
  EXPECT_EQ(card->name, "한국어 OCR");
  EXPECT_EQ(card->category, ModelCategory::Ocr);
  EXPECT_EQ(card->det_file, "det.onnx");
  EXPECT_EQ(card->labels_file, "labels.txt");
  EXPECT_EQ(card->input.width, 320u);
  EXPECT_EQ(card->input.preprocess, "ocr");
  EXPECT_EQ(card->output.num_classes, 6625u);
  // The floats are compared exactly, not within a tolerance: the parsed decimal must give the same
  // float as the literal.
  EXPECT_EQ(card->output.confidence_threshold, 0.5f);
  EXPECT_EQ(card->postprocess.type, "ctc_decode");
  EXPECT_EQ(card->postprocess.iou_threshold, 0.45f);
  EXPECT_EQ(card->postprocess.unclip_ratio, 1.5f);
}

TEST(ModelCard, AbsentNullAndUnknownKeys) {
  // Extra keys at every level are ignored; a null optional value is absent; a postprocess that
  // holds only its type is valid.
  const std::string text =
      "author: me\nmodel_id: m\nname: ~\ncategory: classification\nfile: m.onnx\n"
      "input:\n  width: 224\n  height: 224\n  channels: 3\n  mean: [0.5]\n"
      "output:\n  type: classification\n  extra: 1\n"
      "postprocess:\n  type: softmax_topk\n  iou_threshold: null\n  note: {a: 1}\n";
  auto card = parse_model_card(text);
  ASSERT_TRUE(card) << card.error();
  // `name` was written as `~` and `description` not at all; both must end up as the same nullopt.
  // The two thresholds below repeat the pair one level down.
  EXPECT_EQ(card->name, std::nullopt);
  EXPECT_EQ(card->description, std::nullopt);
  EXPECT_EQ(card->input.preprocess, std::nullopt);
  EXPECT_EQ(card->output.num_classes, std::nullopt);
  EXPECT_EQ(card->postprocess.iou_threshold, std::nullopt);
  EXPECT_EQ(card->postprocess.det_threshold, std::nullopt);
}

TEST(ModelCard, NumberForms) {
  struct Case {
    const char* name;
    std::string width;
    std::optional<std::uint32_t> expected;  // nullopt: refused
  };
  // Each width is pasted into the YAML as it stands, so the quotes in the "quoted" case are YAML
  // quotes and make the value a string. The first two cases straddle the limit of 32 bits:
  // 4294967295 is 2^32 - 1 and fits, one more does not.
  const Case cases[] = {
      {"largest u32", "4294967295", 4294967295u},
      {"one past u32", "4294967296", std::nullopt},
      {"negative", "-1", std::nullopt},
      {"fractional", "224.0", std::nullopt},
      {"quoted", "\"224\"", std::nullopt},
      {"text", "wide", std::nullopt},
      {"boolean", "true", std::nullopt},
      {"null", "~", std::nullopt},
      {"plus sign", "+640", 640u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Height and channels stay valid, so a refusal can only come from the width.
    auto card = parse_model_card(card_with("input:\n  width: " + c.width + "\n  height: 1\n  channels: 3\n"));
    if (c.expected) {
      ASSERT_TRUE(card) << card.error();
      EXPECT_EQ(card->input.width, *c.expected);
    } else {
      ASSERT_FALSE(card);
      EXPECT_NE(card.error().find("input.width"), std::string::npos) << card.error();
    }
  }
  struct FloatCase {
    std::string text;
    float expected;
  };
  // A whole number such as `1` is accepted for a float, although `224.0` is refused for an integer
  // above. `-.inf` is YAML's spelling of negative infinity.
  const FloatCase floats[] = {{"0.25", 0.25f}, {"1", 1.0f}, {".5", 0.5f}, {"1e-3", 1e-3f},
                              {"-.inf", -std::numeric_limits<float>::infinity()}};
  for (const FloatCase& f : floats) {
    SCOPED_TRACE(f.text);
    auto card = parse_model_card(card_with(kInput, "postprocess:\n  type: nms\n  iou_threshold: " + f.text + "\n"));
    ASSERT_TRUE(card) << card.error();
    EXPECT_EQ(card->postprocess.iou_threshold, f.expected);
  }
  EXPECT_FALSE(parse_model_card(card_with(kInput, "postprocess:\n  type: nms\n  iou_threshold: '0.4'\n")));
}

TEST(ModelCard, RefusesEachInvalidKind) {
  struct Case {
    const char* name;
    std::string text;
    std::string reason;  // expected within the error
  };
  // Texts put in front of `card_with` add a top-level key: `model_id: a` becomes a duplicate
  // because the helper writes its own `model_id` right after it.
  const Case cases[] = {
      {"missing model_id", "category: ocr\nfile: a\n" + kInput + "output:\n  type: x\npostprocess:\n  type: x\n",
       "missing field `model_id`"},
      {"missing postprocess", "model_id: m\ncategory: classification\nfile: m.onnx\n" + kInput +
                                  "output:\n  type: classification\n",
       "missing field `postprocess`"},
      {"missing nested width", card_with("input:\n  height: 1\n  channels: 3\n"), "input: missing field `width`"},
      {"duplicate top-level key", "model_id: a\n" + card_with(kInput), "duplicate field `model_id`"},
      {"duplicate nested key", card_with("input:\n  width: 1\n  width: 2\n  height: 1\n  channels: 3\n"),
       "duplicate field `width`"},
      {"text where a mapping belongs", card_with("input: big\n"), "invalid type: string \"big\", expected struct InputSpec"},
      {"mapping where a text belongs", "name: {a: 1}\n" + card_with(kInput), "invalid type: map, expected a string"},
      {"not a mapping", "- a\n- b\n", "invalid type: sequence, expected struct ModelMetadata"},
      {"empty file", "", "EOF while parsing a value"},
      {"two documents", card_with(kInput) + "---\n" + card_with(kInput), "more than one document"},
      {"broken YAML", "model_id: [a\n", "yaml-cpp"},
      // The parser's own load-all never returned on these.
      {"a lone comma", ",", "more than one document"},
      {"a comma and a control character", ",\x06", "more than one document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto card = parse_model_card(c.text);
    // An accepted card ends the whole test here, so later cases are not tried; a wrong message
    // fails its own case and the loop goes on.
    ASSERT_FALSE(card);
    EXPECT_NE(card.error().find(c.reason), std::string::npos) << card.error();
  }
  // Category names are case-sensitive. The 16 is the length of `object_detection`, so the
  // replacement swaps exactly the category value.
  std::string upper = card_with(kInput);
  upper.replace(upper.find("object_detection"), 16, "OCR");
  auto card = parse_model_card(upper);
  ASSERT_FALSE(card);
  // `rfind(prefix, 0) == 0` is a starts-with test: the message may go on after the prefix. The
  // file tests below use the same form.
  EXPECT_EQ(card.error().rfind("category: unknown variant `OCR`, expected one of `ocr`, `object_detection`, "
                               "`classification`, `segmentation`, `embedding`",
                               0),
            0u)
      << card.error();
}

TEST(ModelCard, FileErrorsNameThePath) {
  testing::TempDir dir;
  const fs::path missing = dir / "none.yaml";
  auto absent = read_model_card(missing);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().rfind("메타데이터 파일 읽기 실패(" + missing.string() + "): ", 0), 0u) << absent.error();

  fs::create_directory(dir / "folder.yaml");
  EXPECT_EQ(read_model_card(dir / "folder.yaml").error().rfind("메타데이터 파일 읽기 실패(", 0), 0u);

  const fs::path latin1 = dir / "latin1.yaml";
  // A lone 0xE9 byte followed by a line break is not valid UTF-8. It is reported as a failure to
  // read the file, not as a YAML error.
  std::ofstream(latin1, std::ios::binary) << "model_id: caf\xe9\n";
  EXPECT_EQ(read_model_card(latin1).error().rfind("메타데이터 파일 읽기 실패(" + latin1.string() + "): ", 0), 0u);

  const fs::path bad = dir / "bad.yaml";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(bad) << "model_id: m\n";
  auto parsed = read_model_card(bad);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().rfind("YAML 파싱 실패(" + bad.string() + "): ", 0), 0u) << parsed.error();

  // The model id need not match the file name.
  const fs::path good = dir / "other_name.yaml";
  std::ofstream(good) << kFullCard;
  auto read = read_model_card(good);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->model_id, "korean_ocr");
}

TEST(ModelCardWriter, LeavesOutAbsentValuesAndReadsBack) {
  ModelMetadata card;
  card.model_id = "yolox_s";
  card.category = ModelCategory::ObjectDetection;
  card.file = "yolox_s.onnx";
  card.input = {640, 640, 3, std::nullopt};
  card.output.type = "boxes";
  card.postprocess.type = "yolox";
  const std::string text = write_model_card(card);
  // The whole text is compared, so this also pins the key order and shows that absent values leave
  // no line at all, not even a null.
  EXPECT_EQ(text,
            "model_id: yolox_s\ncategory: object_detection\nfile: yolox_s.onnx\n"
            "input:\n  width: 640\n  height: 640\n  channels: 3\n"
            "output:\n  type: boxes\npostprocess:\n  type: yolox\n");
  auto back = parse_model_card(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, card);

  auto full = parse_model_card(kFullCard);
  ASSERT_TRUE(full);
  auto again = parse_model_card(write_model_card(*full));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *full);
}

TEST(ModelCardWriter, TextsAndFloatsRoundTrip) {
  // Texts that YAML would take for a null, boolean, number or syntax if left unquoted, then ones
  // with control characters and line breaks at the start, middle and end. A hex escape runs on
  // through every following hex digit, so the character after `\xA8` or `\x85` must not be one of
  // 0-9 or a-f.
  const std::string texts[] = {
      "", "null", "~", "true", "yes", "123", "0.5", "-1", ".inf", "a: b", "a:b", "#x", "x #y", "- x", "[x]",
      "{x}", "@at", "%p", "!tag", "&a", "*a", "|", ">", "'q'", "\"q\"", "back\\slash", " lead", "trail ",
      "colon:", "한글 설명 (사진)", "tab\there", "cr\r\nlf", "bell\x07", "multi\nline", "ends\n", "two\n\n",
      "\n", "\n\nlead", "  indented\nline", "line\n  indented\n", "sep\xE2\x80\xA8x", "nel\xC2\x85x",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    ModelMetadata card;
    // The id alone is replaced when the text is empty; the other fields still get the empty text.
    // Using the same text at top level and inside nested blocks tries quoting and block
    // indentation at both depths.
    card.model_id = t.empty() ? "m" : t;
    card.description = t;
    card.file = "m.onnx";
    card.input = {1, 1, 1, t};
    card.output.type = t;
    card.postprocess.type = t;
    const std::string text = write_model_card(card);
    auto back = parse_model_card(text);
    ASSERT_TRUE(back) << back.error() << "\n" << text;
    EXPECT_EQ(*back, card) << text;
  }
  // Includes the ends of the float range: the largest finite value, the smallest subnormal and
  // both infinities. Each must come back as the identical float, since whole cards are compared.
  const float floats[] = {0.1f, 1.0f, 0.45f, 1e-7f, 3.4028235e38f, 16777216.0f, -2.5f,
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::denorm_min()};
  for (const float f : floats) {
    SCOPED_TRACE(f);
    ModelMetadata card;
    card.model_id = "m";
    card.file = "m.onnx";
    card.output = {"boxes", 80, f};
    card.postprocess = {"nms", f, f, f, f};
    auto back = parse_model_card(write_model_card(card));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, card) << write_model_card(card);
  }
  ModelMetadata card;
  card.model_id = "m";
  card.file = "m.onnx";
  // NaN is unequal to itself, so comparing whole cards would fail even after a perfect round trip;
  // the spelling and `isnan` are checked instead.
  card.postprocess.iou_threshold = std::numeric_limits<float>::quiet_NaN();
  const std::string text = write_model_card(card);
  EXPECT_NE(text.find("iou_threshold: .nan\n"), std::string::npos);
  auto back = parse_model_card(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::isnan(*back->postprocess.iou_threshold));
  // The float must be written in short form: widened to double, 0.1f would print as
  // 0.10000000149..., and the line break in the expected text rules out extra digits. In the block
  // header checked next, `2` states the indentation and `-` drops the final line break, as the
  // text has none.
  EXPECT_NE(write_model_card(ModelMetadata{.model_id = "m", .output = {"x", std::nullopt, 0.1f}}).find(
                "confidence_threshold: 0.1\n"),
            std::string::npos);
  // A text with a line break is a literal block.
  EXPECT_NE(write_model_card(ModelMetadata{.model_id = "m", .description = "첫 줄\n둘째 줄"})
                .find("description: |2-\n  첫 줄\n  둘째 줄\n"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::engine
