#include "engine/ocr.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fixture_models.hpp"
#include "engine/model_runner.hpp"
#include "engine/run_model.hpp"

namespace velmora::engine {
namespace {

using testing::bar_engine;
using testing::draw_group;
using testing::fixture_session;
using testing::solid;

// ---- Decoding -----------------------------------------------------------------------------------

// One score row per step: `best` scores `score`, every other class 0.01.
std::vector<float> rows(const std::vector<std::size_t>& best, std::size_t classes,
                        const std::vector<float>& score = {}) {
  std::vector<float> out;
  for (std::size_t t = 0; t < best.size(); ++t) {
    for (std::size_t k = 0; k < classes; ++k) out.push_back(k == best[t] ? (score.empty() ? 0.9f : score[t]) : 0.01f);
  }
  return out;
}

TEST(CtcGreedyDecode, CollapsesRepeatsUnlessABlankPartsThem) {
  const std::vector<std::string> dict{"", "a", "b", "c", "d", "e", " "};
  struct Case {
    std::string name;
    std::vector<float> scores;
    std::string text;
    float confidence;
    std::size_t widest_blank;
  };
  std::vector<float> tie = rows({2}, 7);
  tie[3] = 0.9f;  // classes 2 and 3 tie: the first one wins
  const std::vector<Case> cases = {
      {"blank 5 5 blank 5", rows({0, 5, 5, 0, 5}, 7, {0.9f, 0.6f, 0.9f, 0.9f, 0.8f}), "ee", 0.7f, 1},
      {"5 5 5", rows({5, 5, 5}, 7, {0.5f, 0.9f, 0.9f}), "e", 0.5f, 0},
      {"tie", tie, "b", 0.9f, 0},
      {"nothing kept", rows({0, 0, 0}, 7), "", 0.0f, 3},
      {"no steps", {}, "", 0.0f, 0},
      // A space is read, not blank: the widest blank run is the one of three steps.
      {"spaces trimmed", rows({6, 1, 0, 6, 2, 0, 0, 0, 6}, 7), "a b", 0.9f, 3},
  };
  // Blank runs past the crop's own steps are the padding's, not unread glyphs.
  EXPECT_EQ(ctc_greedy_decode(rows({1, 0, 2, 0, 0, 0, 0}, 7), 7, 7, dict, 3).widest_blank, 1u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CtcText out = ctc_greedy_decode(c.scores, c.scores.size() / 7, 7, dict);
    EXPECT_EQ(out.text, c.text);
    EXPECT_FLOAT_EQ(out.confidence, c.confidence);
    EXPECT_EQ(out.widest_blank, c.widest_blank);
  }
}

// Where each digit was read, for placing numbers across the line: the steps of the digits kept,
// a repeated digit once per time it is kept.
TEST(CtcGreedyDecode, RemembersTheStepOfEachDigit) {
  const std::vector<std::string> dict{"", "1", "2", ",", "원", " "};
  const CtcText out = ctc_greedy_decode(rows({5, 1, 1, 0, 1, 3, 2, 4}, 6), 8, 6, dict);
  EXPECT_EQ(out.text, "11,2원");
  EXPECT_EQ(out.digit_steps, (std::vector<std::size_t>{1, 4, 6}));
}

TEST(CtcGreedyDecode, SpacesKoreanLabelsFromTheirValues) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"사업자등록번호123", "사업자등록번호 123"},
      {"상호ABC마트", "상호 ABC마트"},
      {"사업자번호:123-45-67890", "사업자번호: 123-45-67890"},
      {"주소지\uFF1A서울", "주소지\uFF1A 서울"},
      {"상호(주)한빛", "상호 (주)한빛"},
      {"상호\u321C한빛", "상호 \u321C한빛"},
      {"대표자홍길동", "대표자 홍길동"},
      {"주소 서울", "주소 서울"},
      {"상호명 ABC", "상호명 ABC"},
      {"상호", "상호"},
      {"상호:", "상호:"},
      {"상호-ABC", "상호-ABC"},
      {"상호명", "상호명"},  // only the first label that matches: not 상호 + 명
      {"주소지", "주소지"},
      {"ABC상호", "ABC상호"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(space_after_label(c.text), c.expected);
  }
  // Through the decoder, with a dictionary holding Hangul: the text is trimmed first.
  const std::vector<std::string> dict{"", "상", "호", "A", "B", " "};
  const std::vector<float> scores = rows({5, 1, 0, 2, 3, 4, 5}, 6);
  EXPECT_EQ(ctc_greedy_decode(scores, 7, 6, dict).text, "상호 AB");
}

TEST(CtcGlyphShares, EachCharacterReachesHalfwayToItsNeighboursSteps) {
  const std::vector<std::string> dict{"", "상", "호", "1", "2", " "};
  using Shares = std::vector<std::pair<float, float>>;
  struct Case {
    std::string name;
    std::vector<std::size_t> best;
    float crop_steps;
    std::string text;
    Shares want;
  };
  const Case cases[] = {
      // Centres at steps 1.5, 3.5 and 7 (호 held two steps).
      {"read at their steps", {0, 3, 0, 1, 0, 0, 2, 2, 0, 0}, 10.0f, "1상호", {{0.05f, 0.25f}, {0.25f, 0.525f}, {0.525f, 0.875f}}},
      {"the first and the last as far beyond, within the crop", {3, 0, 4, 0, 0, 0, 0, 0}, 4.0f, "12",
       {{0.0f, 0.375f}, {0.375f, 0.875f}}},
      {"one character takes the crop", {0, 1, 0}, 3.0f, "상", {{0.0f, 1.0f}}},
      // Trimmed blanks go; the blank the label spacing adds stands between its neighbours.
      {"trimmed and spaced", {5, 1, 2, 3, 5}, 5.0f, "상호 1", {{0.2f, 0.4f}, {0.4f, 0.55f}, {0.55f, 0.65f}, {0.65f, 0.75f}}},
      {"a text the scores do not give", {1, 0, 2}, 3.0f, "호상", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Shares got = ctc_glyph_shares(rows(c.best, 6), c.best.size(), 6, dict, c.crop_steps, c.text);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.want[i].first, 1e-6f) << i;
      EXPECT_NEAR(got[i].second, c.want[i].second, 1e-6f) << i;
    }
  }
}

// ---- Planning -----------------------------------------------------------------------------------

TEST(OcrPlanning, WidthKeysBatchesAndSessions) {
  EXPECT_EQ(width_key(400, 24, 48), 800u);
  EXPECT_EQ(width_key(2, 48, 48), 8u);
  EXPECT_EQ(width_key(10000, 10, 48), 3200u);
  EXPECT_EQ(width_key(100, 0, 48), 3200u);

  struct Batch {
    std::optional<std::string_view> env;
    bool pool;
    std::size_t expected;
  };
  const Batch batches[] = {
      {std::nullopt, false, 8}, {std::nullopt, true, 1}, {"0", false, 1},   {"+16", true, 16},
      {"-4", false, 8},         {"", true, 1},           {"8x", false, 8},  {"+", false, 8},
      {"18446744073709551616", false, 8},                {"3", false, 3},
  };
  for (const Batch& b : batches) {
    SCOPED_TRACE(::testing::Message() << (b.env ? *b.env : "(unset)") << " pool " << b.pool);
    EXPECT_EQ(rec_batch_size(b.env, b.pool), b.expected);
  }

  EXPECT_EQ(rec_session_count(2, 3), 2u);
  EXPECT_EQ(rec_session_count(10, 3), 4u);
  EXPECT_EQ(rec_session_count(0, 3), 1u);
  EXPECT_EQ(rec_session_count(5, 0), 1u);
}

// A long tilted line is cut along its own rectangle: the upright box around it would hold the ends
// of the lines above and below.
TEST(CutLineCrops, CutsATiltedLineAlongItsOwnRectangle) {
  auto picture = solid(420, 200, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  const float slope = std::tan(8.0f * 3.14159265f / 180.0f);
  for (const float base : {60.0f, 80.0f, 100.0f}) {  // three bars 6 high, 20 apart, going down 8 degrees
    for (std::uint32_t x = 10; x < 410; ++x) {
      const float top = base + (static_cast<float>(x) - 10.0f) * slope;
      for (std::uint32_t y = static_cast<std::uint32_t>(top); y < static_cast<std::uint32_t>(top) + 6; ++y) {
        std::fill_n(picture.row(y) + std::size_t{x} * 3, 3, 0);
      }
    }
  }
  // The middle bar's rectangle grown by 4 pixels: its corners go down the picture as the bar does.
  const float cs = std::cos(8.0f * 3.14159265f / 180.0f), sn = std::sin(8.0f * 3.14159265f / 180.0f);
  const auto at = [&](float u, float v) { return TextPoint{10.0f + u * cs - v * sn, 80.0f + u * sn + v * cs}; };
  TextBox box{0.0f, 70.0f, 420.0f, 150.0f, 0.9f, {}};
  box.corners = {at(-4.0f, -4.0f), at(400.0f, -4.0f), at(400.0f, 10.0f), at(-4.0f, 10.0f)};
  ASSERT_TRUE(is_turned(box));
  const LineCrops cut = cut_line_crops(picture.view(), std::span(&box, 1));
  ASSERT_EQ(cut.crops.size(), 1u);
  const image::Image& crop = cut.crops[0];
  EXPECT_NEAR(crop.width(), 404.0, 1.0);
  EXPECT_NEAR(crop.height(), 14.0, 1.0);
  EXPECT_FALSE(cut.turned[0]);
  // Its top and bottom rows are paper along the whole length, its middle row ink.
  for (const std::uint32_t x : {10u, 200u, 390u}) {
    EXPECT_GT(crop.row(0)[x * 3], 200) << x;
    EXPECT_GT(crop.row(crop.height() - 1)[x * 3], 200) << x;
    EXPECT_LT(crop.row(crop.height() / 2)[x * 3], 60) << x;
  }
  EXPECT_FALSE(is_turned({10.0f, 10.0f, 30.0f, 20.0f, 1.0f}));  // made without corners: upright
}

TEST(CutLineCrops, DropsThinBoxesAndTurnsTallOnes) {
  auto picture = solid(100, 100, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  picture.row(10)[10 * 3] = 0;  // the top-left pixel of the first two boxes
  const std::vector<TextBox> boxes = {
      {10.0f, 10.0f, 30.0f, 40.0f, 1.0f},    // 20 x 30: ratio 1.5, turned
      {10.0f, 10.0f, 30.0f, 39.0f, 1.0f},    // 20 x 29: kept as it is
      {10.0f, 10.0f, 11.0f, 40.0f, 1.0f},    // 1 wide: dropped
      {10.5f, 10.2f, 11.9f, 40.0f, 1.0f},    // 10..12 after flooring and ceiling: 2 wide, kept
      {50.0f, 50.0f, 90.0f, 50.5f, 1.0f},    // 50..51: 1 high, dropped
      {90.0f, 90.0f, 120.0f, 130.0f, 1.0f},  // cut at the picture's edge: 10 x 10
  };
  const LineCrops cut = cut_line_crops(picture.view(), boxes);
  ASSERT_EQ(cut.crops.size(), 4u);
  ASSERT_EQ(cut.boxes.size(), 4u);
  EXPECT_EQ(cut.crops[0].width(), 30u);
  EXPECT_EQ(cut.crops[0].height(), 20u);
  // A quarter counter-clockwise: (x, y) of a crop w wide goes to (y, w - 1 - x).
  EXPECT_EQ(cut.crops[0].row(19)[0], 0);
  EXPECT_EQ(cut.crops[1].width(), 20u);
  EXPECT_EQ(cut.crops[1].height(), 29u);
  EXPECT_EQ(cut.crops[1].row(0)[0], 0);
  EXPECT_EQ(cut.crops[2].width(), 30u);  // 2 x 30 is tall: turned
  EXPECT_EQ(cut.crops[3].width(), 10u);
  EXPECT_EQ(cut.crops[3].height(), 10u);
  EXPECT_EQ(cut.boxes[3].x2, 120.0f);
}

// ---- Reading bar pictures with the synthetic models -------------------------------------------

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Three groups: two on one row (the right one 4 pixels lower), one below.
image::Image bar_page() {
  auto page = solid(600, 400, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  draw_group(page, 40, 40, 3, 40);
  draw_group(page, 260, 44, 5, 40);
  draw_group(page, 40, 220, 2, 40);
  return page;
}

std::vector<std::string> texts(const std::vector<OcrLine>& lines) {
  std::vector<std::string> out;
  for (const OcrLine& l : lines) out.push_back(l.text);
  return out;
}

TEST(RunOcr, ReadsBarGroupsAsLinesInBoxOrder) {
  const ScopedEnv batch("VELMORA_REC_BATCH", nullptr);
  const OnnxEngine engine = bar_engine();
  const image::Image page = bar_page();
  const auto read = run_ocr(engine, page.view());
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->scale, 1.0f);
  EXPECT_EQ(texts(read->lines), (std::vector<std::string>{"111", "11111", "11"}));

  const auto boxes = detect_text_boxes(engine, page.view());
  ASSERT_TRUE(boxes);
  ASSERT_EQ(boxes->boxes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const OcrLine& l = read->lines[i];
    const TextBox& b = boxes->boxes[i];
    EXPECT_EQ(l.x1, b.x1 / 600.0f);
    EXPECT_EQ(l.y1, b.y1 / 400.0f);
    EXPECT_EQ(l.x2, b.x2 / 600.0f);
    EXPECT_EQ(l.y2, b.y2 / 400.0f);
    EXPECT_GT(l.confidence, 0.9f);
  }
  EXPECT_LT(read->lines[0].x2, 148.0f / 600.0f + 0.06f);
  EXPECT_GT(read->lines[2].y1, 0.4f);

  // A picture without text gives no lines.
  const image::Image blank = solid(300, 200, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  const auto none = run_ocr(engine, blank.view());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->lines.empty());
}

TEST(RunOcr, SameLinesWhateverTheSessionsAndBatches) {
  const image::Image page = bar_page();
  const OnnxEngine single = bar_engine();
  const OnnxEngine pooled = bar_engine("bar_reader.onnx", 3);
  const std::vector<std::string> expected{"111", "11111", "11"};
  struct Case {
    const OnnxEngine* engine;
    const char* batch;
  };
  const Case cases[] = {{&single, "1"}, {&single, "8"}, {&pooled, nullptr}, {&pooled, "1"}, {&pooled, "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pool " << c.engine->rec_pool.size() << " batch "
                                      << (c.batch ? c.batch : "(default)"));
    const ScopedEnv batch("VELMORA_REC_BATCH", c.batch);
    const auto read = run_ocr(*c.engine, page.view());
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(texts(read->lines), expected);
  }
}

TEST(RunOcr, RecognitionErrors) {
  const image::Image page = bar_page();
  const ScopedEnv batch("VELMORA_REC_BATCH", "8");
  const auto flat = run_ocr(bar_engine("bar_reader_2d.onnx"), page.view());
  ASSERT_FALSE(flat);
  EXPECT_EQ(flat.error().kind, EngineErrorKind::Inference);
  EXPECT_TRUE(flat.error().message.starts_with("인식 출력 쉐이프 오류: [3, ")) << flat.error().message;

  const std::string dictionary_mismatch =
      "설정 오류: 문자 사전 크기 불일치: 모델 출력 4 클래스, 사전 3 (blank+문자+공백). dict_file 을 확인하세요.";
  const auto four = run_ocr(bar_engine("bar_reader_4.onnx"), page.view());
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error().display(), dictionary_mismatch);

  const auto first_only = run_ocr(bar_engine("bar_reader_first.onnx"), page.view());
  ASSERT_FALSE(first_only);
  EXPECT_EQ(first_only.error().kind, EngineErrorKind::Inference);
  EXPECT_EQ(first_only.error().message, "인식 출력 길이 오류");

  // On worker threads the first error stored is the answer, and every worker has ended.
  const ScopedEnv one("VELMORA_REC_BATCH", "1");
  const auto pooled = run_ocr(bar_engine("bar_reader_4.onnx", 3), page.view());
  ASSERT_FALSE(pooled);
  EXPECT_EQ(pooled.error().display(), dictionary_mismatch);

  // Detection errors come first.
  OnnxEngine no_detector = bar_engine();
  no_detector.det_session.reset();
  const auto missing = run_ocr(no_detector, page.view());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "텍스트 검출 모델이 로드되지 않았습니다");
}

// ---- Text of the lines --------------------------------------------------------------------------

OcrLine line_at(std::string text, float centre, float height = 0.02f) {
  return {std::move(text), 0.9f, 0.1f, centre - height / 2, 0.5f, centre + height / 2};
}

TEST(JoinOcrLines, BlankOnOneRowLineFeedBetweenRows) {
  struct Case {
    std::string name;
    std::vector<OcrLine> lines;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"centres 0.100 and 0.105", {line_at("a", 0.100f), line_at("b", 0.105f)}, "a b"},
      {"centres 0.100 and 0.111", {line_at("a", 0.100f), line_at("b", 0.111f)}, "a\nb"},
      {"the taller height counts", {line_at("a", 0.100f, 0.02f), line_at("b", 0.111f, 0.04f)}, "a b"},
      {"empty lines skipped", {line_at("a", 0.1f), line_at("", 0.5f), line_at("b", 0.105f)}, "a b"},
      {"none", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(join_ocr_lines(c.lines), c.text);
  }
  EXPECT_EQ(count_text_chars(std::vector<OcrLine>{line_at("가나", 0.1f), line_at("ab", 0.2f)}), 4u);
}

TEST(MapZoomLines, MovesCropFractionsIntoThePicture) {
  struct Case {
    float x0, y0, xw, yh;
    float x1, y1, x2, y2;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f},
      {0.2f, 0.3f, 0.5f, 0.4f, 0.45f, 0.5f, 0.7f, 0.7f},
      {0.5f, 0.0f, 0.25f, 0.5f, 0.625f, 0.25f, 0.75f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x0 << " " << c.y0 << " " << c.xw << " " << c.yh);
    const auto moved = map_zoom_lines({{"t", 0.8f, 0.5f, 0.5f, 1.0f, 1.0f}}, c.x0, c.y0, c.xw, c.yh);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].text, "t");
    EXPECT_EQ(moved[0].confidence, 0.8f);
    EXPECT_FLOAT_EQ(moved[0].x1, c.x1);
    EXPECT_FLOAT_EQ(moved[0].y1, c.y1);
    EXPECT_FLOAT_EQ(moved[0].x2, c.x2);
    EXPECT_FLOAT_EQ(moved[0].y2, c.y2);
  }
}

// ---- run_model ----------------------------------------------------------------------------------

const OcrOutput* ocr_output(const EngineResult<ModelOutput>& r) {
  const auto* out = r ? std::get_if<OcrOutput>(&*r) : nullptr;
  EXPECT_NE(out, nullptr);
  return out;
}

TEST(RunModelOcr, ReadsPictureBytes) {
  const ScopedEnv batch("VELMORA_REC_BATCH", nullptr);
  const OnnxEngine engine = bar_engine();
  auto png = image::encode_png(bar_page().view());
  ASSERT_TRUE(png);
  const auto r = run_model(engine, *png, false);
  ASSERT_TRUE(r) << r.error().display();
  const OcrOutput* out = ocr_output(r);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->text, "111 11111\n11");
  EXPECT_EQ(out->lines.size(), 3u);
  EXPECT_GT(out->confidence, 0.9f);

  auto blank = image::encode_png(solid(64, 64, image::PixelFormat::Grey8, {255, 0, 0, 0}).view());
  ASSERT_TRUE(blank);
  const auto empty = run_model(engine, *blank, false);
  ASSERT_TRUE(empty) << empty.error().display();
  EXPECT_EQ(ocr_output(empty)->text, "");
  EXPECT_EQ(ocr_output(empty)->confidence, 0.0f);

  const std::string words = "not a picture";
  const auto text = run_model(engine, std::span(reinterpret_cast<const std::uint8_t*>(words.data()), words.size()), false);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().kind, EngineErrorKind::Image);
  EXPECT_TRUE(text.error().message.starts_with("이미지 디코딩 실패: "));
}

// The zoomed look reads the area again only for text the first reading lacks. The crop is the
// picture's right half (x0 0.5, width 0.5), 1000 x 1000 pixels; the first line spans x 0.6..0.9 at
// y 0.10..0.14.
TEST(FirstReadingCovers, OnlyTextTheFirstReadingLacksCallsForASecondRead) {
  const std::vector<OcrLine> first{{"합계 12,000", 0.9f, 0.6f, 0.10f, 0.9f, 0.14f}};
  struct Case {
    const char* name;
    std::vector<TextBox> zoomed;
    bool covered;
  };
  const Case cases[] = {
      {"nothing found", {}, true},
      {"the same line", {{200, 100, 800, 140, 0.9f}}, true},
      {"split in two", {{200, 100, 480, 140, 0.9f}, {520, 100, 800, 140, 0.9f}}, true},
      {"reaching past the line by less than half", {{200, 100, 1000, 140, 0.9f}}, true},
      {"a line below it", {{200, 100, 800, 140, 0.9f}, {200, 160, 400, 170, 0.9f}}, false},
      {"beside it, mostly outside", {{700, 100, 1000, 140, 0.9f}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_reading_covers(first, c.zoomed, 0.5f, 0.0f, 0.5f, 1.0f, 1000, 1000), c.covered);
  }
}

TEST(RunModelOcr, ReadsSmallTextOfALargePictureAgainZoomedIn) {
  const ScopedEnv batch("VELMORA_REC_BATCH", nullptr);
  const OnnxEngine engine = bar_engine();
  // At the 0.24 detection scale of 4000 x 3000 the 10-pixel group is under 3 map pixels high and
  // is lost; the zoomed read of the middle finds it too.
  auto photo = solid(4000, 3000, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  draw_group(photo, 1900, 1400, 3, 60, 16, 60);
  draw_group(photo, 1900, 1500, 2, 10, 8);
  const auto first = run_ocr(engine, photo.view());
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_FLOAT_EQ(first->scale, 0.24f);
  EXPECT_EQ(texts(first->lines), std::vector<std::string>{"111"});

  const auto read = read_text(engine, photo.view());
  ASSERT_TRUE(read) << read.error().display();
  ASSERT_EQ(texts(read->lines), (std::vector<std::string>{"111", "11"}));
  EXPECT_EQ(read->text, "111\n11");
  // Mapped back into the whole picture's fractions.
  const OcrLine& small = read->lines[1];
  EXPECT_LT(small.x1, 1900.0f / 4000);
  EXPECT_GT(small.x2, 1940.0f / 4000);
  EXPECT_LT(small.y1, 1500.0f / 3000);
  EXPECT_GT(small.y2, 1510.0f / 3000);
  EXPECT_LT(small.y2, 1540.0f / 3000);
}

// The second look is asked for by the height of the lines found too: groups in opposite corners
// cover most of the picture, yet at the 0.24 scale their lines are small, and a smaller group
// between them is lost until the larger look.
TEST(RunModelOcr, LooksAgainLargerWhenTheLinesFoundAreSmall) {
  const ScopedEnv batch("VELMORA_REC_BATCH", nullptr);
  const OnnxEngine engine = bar_engine();
  auto photo = solid(4000, 3000, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  draw_group(photo, 300, 300, 3, 40);
  draw_group(photo, 3500, 2600, 3, 40);
  draw_group(photo, 1900, 1500, 2, 10, 8);
  const auto first = run_ocr(engine, photo.view());
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(texts(first->lines), (std::vector<std::string>{"111", "111"}));
  const auto read = read_text(engine, photo.view());
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(texts(read->lines), (std::vector<std::string>{"111", "11", "111"}));
}

TEST(EngineModelRunner, RunsTheLoadedCardOnPictureBytes) {
  const ScopedEnv batch("VELMORA_REC_BATCH", nullptr);
  const std::atomic<bool> fine_detection{false};
  const EngineModelRunner runner(std::make_shared<const OnnxEngine>(bar_engine()), fine_detection);
  EXPECT_EQ(runner.card().model_id, "bars");
  auto png = image::encode_png(bar_page().view());
  ASSERT_TRUE(png);
  const auto r = runner.run(*png);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(ocr_output(r)->text, "111 11111\n11");
}

}  // namespace
}  // namespace velmora::engine
