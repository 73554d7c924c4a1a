// Page OCR and the orientation search, against a model with canned readings per quarter turn.
#include "engine/page_ocr.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "image/image.hpp"

namespace velmora::engine {
namespace {

// The corners are fractions of the picture, not pixels: (x1, y1) is the upper left and (x2, y2)
// the lower right.
OcrLine line(std::string text, float confidence, float x1, float y1, float x2, float y2) {
  return {std::move(text), confidence, x1, y1, x2, y2};
}
// A wide, low line with `chars` meaningful characters.
OcrLine flat(std::size_t chars, float confidence) {
  // The box is 0.8 wide and 0.05 high. At aspect 1.5 its height is 0.05 / (0.8 x 1.5), about 0.04
  // of its width, far from the 1.5 that makes a line vertical. Each 'a' counts as one character,
  // so the score is chars x confidence for confidences from 0 to 1.
  return line(std::string(chars, 'a'), confidence, 0.1f, 0.1f, 0.9f, 0.15f);
}
// A line standing upright on any picture of aspect 1..2.
OcrLine upright(std::size_t chars, float confidence) {
  // The box is 0.02 wide and 0.8 high: at aspect 2 that is still 0.8 / (0.02 x 2) = 20 times as
  // high as wide.
  return line(std::string(chars, 'a'), confidence, 0.1f, 0.1f, 0.12f, 0.9f);
}

// The base picture: white with one red pixel in its top-left corner, too little ink for deskew to
// turn it. The corner where the red pixel lands tells a reader how the base was turned.
image::Image marked_base(std::uint32_t width, std::uint32_t height) {
  image::Image picture = *image::Image::filled(width, height, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  picture.row(0)[0] = 255;
  picture.row(0)[1] = 0;
  picture.row(0)[2] = 0;
  return picture;
}

// Finds the clockwise turn from the corner that holds the red pixel: a quarter turn carries the
// top left corner to the top right, so red there means 90, bottom right 180 and bottom left 270.
// Expects three bytes per pixel and a picture that is not empty, since width - 1 and height - 1
// would wrap at zero.
std::uint16_t turn_of(const image::ImageView& picture) {
  const std::uint32_t r = picture.width - 1, b = picture.height - 1;
  const std::array<std::pair<std::uint16_t, const std::uint8_t*>, 4> corners{{
      {0, picture.row(0)},
      {90, picture.row(0) + std::size_t{r} * 3},
      {180, picture.row(b) + std::size_t{r} * 3},
      {270, picture.row(b)},
  }};
  std::uint16_t best = 0;
  // Red minus green is 255 on the mark and 0 on white, so the reddest corner wins even if scaling
  // has blended the mark. Starting at -1 with a strict comparison makes a picture with four white
  // corners answer 0.
  int redness = -1;
  for (const auto& [angle, p] : corners) {
    if (p[0] - p[1] > redness) {
      redness = p[0] - p[1];
      best = angle;
    }
  }
  return best;
}
std::uint16_t turn_of(const image::Image& picture) { return turn_of(picture.view()); }

// Answers each picture with the reading canned for its turn, and notes what it was shown.
class CannedRunner final : public ModelRunner {
 public:
  // Keyed by the turn in degrees. A turn without an entry reads as a page with no lines, not as an
  // error.
  std::map<std::uint16_t, std::vector<OcrLine>> readings;
  // Empty means no turn fails; 0 is a real turn, the picture as given.
  std::optional<std::uint16_t> fail_at;
  // The turn whose lines the runner finds upside down when asked to look first.
  std::optional<std::uint16_t> upside_down_at;
  // Returned in place of OCR lines at every turn once answer_other is set, to play a model of
  // another kind.
  ModelOutput other_output = ClassificationOutput{};
  bool answer_other = false;
  // Filled from const methods, hence mutable. Entries stand in call order, which the tests compare
  // to check the order of the search and that no reading is wasted.
  mutable std::vector<std::uint16_t> turns;   // the turns read
  mutable std::vector<std::uint16_t> looked;  // the turns left unread, their lines upside down
  mutable std::vector<image::ImageSize> sizes;

  const ModelMetadata& card() const override { return card_; }
  using ModelRunner::run;
  EngineResult<ModelOutput> run(const image::ImageView& picture) const override {
    const std::uint16_t turn = turn_of(picture);
    // Noted before the failure check, so a turn that fails still shows up in turns.
    turns.push_back(turn);
    sizes.push_back({picture.width, picture.height});
    if (fail_at == turn) return inference_error("canned failure");
    if (answer_other) return other_output;
    const auto found = readings.find(turn);
    return ModelOutput{OcrOutput{found == readings.end() ? std::vector<OcrLine>{} : found->second, "", 0.0f}};
  }
  // An empty optional inside a successful result means "found upside down, not read", which is
  // different from an error and from a reading without lines. Such a picture goes into looked and
  // not into turns; other pictures take the base class path.
  EngineResult<std::optional<ModelOutput>> run_unless_upside_down(const image::ImageView& picture) const override {
    if (upside_down_at && turn_of(picture) == *upside_down_at) {
      looked.push_back(*upside_down_at);
      return std::optional<ModelOutput>();
    }
    return ModelRunner::run_unless_upside_down(picture);
  }

 private:
  ModelMetadata card_;
};

// Hangul syllables, ASCII letters and ASCII digits count one each; spaces, punctuation, single
// jamo and full-width forms count nothing. Broken bytes are passed over without ending the count,
// so 'a', two bad bytes and 'b' give 2. That string is joined from two pieces because a 'b'
// directly after \xfe would be taken as part of the hex escape.
TEST(CountMeaningfulChars, CountsHangulSyllablesAsciiDigitsAndLetters) {
  const struct {
    const char* name;
    std::string text;
    std::size_t expected;
  } cases[] = {
      {"hangul syllables", "가나다 힣", 4},
      {"jamo are not syllables", "ㄱㅏ", 0},
      {"ascii letters and digits", "A1 z-9.", 4},
      {"full-width and circled digits", "Ａ１①", 0},
      {"broken utf-8 skipped", std::string("a\xff\xfe") + "b", 2},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_meaningful_chars(c.text), c.expected);
  }
}

// Confidence is clamped to 0..1 before it is multiplied by the characters: 3 x 0.5 + 2 x 1.0 + 4 x
// 0 + 0 x 1.0 = 3.5. An empty reading scores 0.
TEST(OcrScore, WeighsMeaningfulCharactersByClampedConfidence) {
  EXPECT_EQ(ocr_score({}), 0.0f);
  const std::vector<OcrLine> lines{line("가나다", 0.5f, 0, 0, 1, 1), line("ab", 1.5f, 0, 0, 1, 1),
                                   line("zzzz", -1.0f, 0, 0, 1, 1), line("--", 1.0f, 0, 0, 1, 1)};
  EXPECT_FLOAT_EQ(ocr_score(lines), 1.5f + 2.0f);
}

// Lines one reading of a page holds and another lost, however the other cut them into lines.
TEST(LinesLostBy, CountsConfidentLinesWhoseCharacterPairsTheOtherReadingLacks) {
  // Every line gets the same box, so text and confidence alone decide these cases.
  const auto read_as = [](const char* text, float confidence) { return line(text, confidence, 0, 0, 1, 1); };
  // Three of these five lines can be missed. "ab" is too short in spite of its 0.99, and the last
  // line is read at 0.5, below the 0.7 limit. That is why an empty other reading loses 3, and one
  // holding just the first line loses 2.
  const std::vector<OcrLine> whole = {read_as("사업자번호 220-81-62517", 0.9f), read_as("합계 3,500", 0.9f),
                                      read_as("행복한마트 역삼점", 0.8f), read_as("ab", 0.99f), read_as("영수증번호 0012", 0.5f)};
  struct Case {
    std::string name;
    std::vector<OcrLine> other;
    std::size_t lost;
  };
  const Case cases[] = {
      {"the same lines", whole, 0},
      // One line cut in two, another read with a slip of a character or two.
      {"cut and misread alike", {read_as("사업자번호", 0.9f), read_as("220-81-62517", 0.9f), read_as("합게 3,500", 0.9f),
                                 read_as("행복한마트 역삼점", 0.8f)}, 0},
      // Short lines and lines read below 0.7 are not missed.
      {"the lower half lost", {read_as("사업자번호 220-81-62517", 0.9f)}, 2},
      {"nothing read", {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order of arguments matters: lines of the first reading are looked up in the second.
    EXPECT_EQ(lines_lost_by(whole, c.other), c.lost);
  }
}

// Line boxes are fractions, so the aspect, width over height of the picture, is needed to compare
// their sides in pixels. The page counts as vertical when more than half of its lines do: one of
// two is not enough, two of three is.
TEST(IsVerticalText, CountsLinesAtLeastOneAndAHalfTimesAsHighAsWideInPixels) {
  // 0.1 wide and 0.3 high: in pixels 1.5 times as high at aspect 2, 1.2 times at aspect 2.5.
  const OcrLine tall = line("a", 1, 0.1f, 0.1f, 0.2f, 0.4f);
  const OcrLine wide = flat(3, 1);
  // Its height over width would be a division by zero, so it must count as not vertical however
  // high it is.
  const OcrLine no_width = line("a", 1, 0.3f, 0.1f, 0.3f, 0.9f);
  const struct {
    const char* name;
    std::vector<OcrLine> lines;
    float aspect;
    bool expected;
  } cases[] = {
      {"no lines", {}, 1.0f, false},
      {"ratio exactly 1.5", {tall}, 2.0f, true},
      {"ratio 1.2", {tall}, 2.5f, false},
      {"half the lines is not most", {tall, wide}, 2.0f, false},
      {"two of three", {tall, tall, wide}, 2.0f, true},
      {"a line without width is not vertical", {no_width}, 1.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_vertical_text(c.lines, c.aspect), c.expected);
  }
}

// True means the reading is too poor to settle on. One reason is enough: fewer than 20 meaningful
// characters, mostly vertical lines, or a mean confidence below 0.75. The limits themselves pass,
// so exactly 20 characters or exactly 0.75 asks for no turn.
TEST(NeedsRotation, JudgesCharactersVerticalLinesAndWeightedConfidence) {
  const struct {
    const char* name;
    std::vector<OcrLine> lines;
    bool expected;
  } cases[] = {
      {"no lines", {}, true},
      {"19 characters", {flat(10, 1.0f), flat(9, 1.0f)}, true},
      {"20 characters at 0.9", {flat(20, 0.9f)}, false},
      {"100 characters at 0.74", {flat(100, 0.74f)}, true},
      {"100 characters at 0.75", {flat(100, 0.75f)}, false},
      {"vertical lines", {upright(30, 1.0f), upright(30, 1.0f), flat(30, 1.0f)}, true},
      // Weighted by characters: (40 x 0.8 + 10 x 0.5) / 50 = 0.74, (90 x 0.8 + 10 x 0.5) / 100 = 0.77.
      {"weighted by characters", {flat(40, 0.8f), flat(10, 0.5f)}, true},
      {"weighted by characters above", {flat(90, 0.8f), flat(10, 0.5f)}, false},
      // A line without meaningful characters still weighs 1, its confidence unclamped.
      {"empty line weighs one", {flat(20, 0.8f), line("--", -2.0f, 0.1f, 0.5f, 0.9f, 0.55f)}, true},
  };
  // The last case shows why the confidence must stay unclamped here: (20 x 0.8 + 1 x -2) / 21 =
  // 0.67 asks for a turn, while clamping -2 to 0 would give 16 / 21 = 0.76 and ask for none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(needs_rotation(c.lines, 1.5f), c.expected);
  }
}

// The tried list pins the order of readings, so a case fails on a wasted reading as well as on a
// wrong angle. A flat page goes 0, 180, 90, 270 and a vertical one 0, 270, 90. The search ends
// early once the reading it keeps no longer needs rotation.
TEST(OcrUpright, KeepsATurnedReadingOnlyWhenItIsClearlyBetter) {
  // Score 10 unturned; 13 = 10 x 1.3 is not enough, 13.1 is; after a turn is taken, only a score
  // above the taken one replaces it.
  const std::vector<OcrLine> ten{flat(10, 1.0f)};
  // Scores 13 x 1.0 = 13, exactly on the bar of 10 x 1.3, which a strict comparison refuses.
  const std::vector<OcrLine> thirteen{flat(13, 1.0f)};
  // Scores 131 x 0.1 = 13.1, just over the bar. At confidence 0.1 the reading still needs
  // rotation, so the search keeps it and yet goes on to the next turn.
  const std::vector<OcrLine> thirteen_one{flat(131, 0.1f)};
  // Scores 13.2, enough to replace a taken 13.1 although far below 13.1 x 1.3 = 17.03: the factor
  // guards only the unturned reading.
  const std::vector<OcrLine> thirteen_two{flat(132, 0.1f)};
  // Same score of 10, but vertical, which sends the search to 270 first. A flat reading then wins
  // over it even with a lower score: 5 at 270 is taken, and after that a flat 6 at 90 beats the 5,
  // while a vertical 60 does not.
  const std::vector<OcrLine> vertical_ten{upright(10, 1.0f)};
  const struct {
    const char* name;
    std::map<std::uint16_t, std::vector<OcrLine>> readings;
    std::vector<std::uint16_t> tried;
    std::uint16_t angle;
  } cases[] = {
      {"a good reading is not turned", {{0, {flat(20, 0.9f)}}}, {0}, 0},
      {"nothing better keeps the unturned reading", {{0, {flat(19, 1.0f)}}}, {0, 180, 90, 270}, 0},
      {"13 is not above 10 x 1.3, 13.1 is, 13.1 again is not",
       {{0, ten}, {180, thirteen}, {90, thirteen_one}, {270, thirteen_one}}, {0, 180, 90, 270}, 90},
      {"after a turn the bar is the taken score",
       {{0, ten}, {180, thirteen_one}, {90, thirteen_one}, {270, thirteen_two}}, {0, 180, 90, 270}, 270},
      {"a vertical turn never replaces a flat reading",
       {{0, ten}, {180, {upright(80, 1.0f)}}}, {0, 180, 90, 270}, 0},
      // Upside down, the commonest turn of a scanned sheet, costs two readings.
      {"a flat poor page tries 180 first and stops at a turn that reads well",
       {{0, ten}, {180, {flat(40, 1.0f)}}, {90, {flat(80, 1.0f)}}}, {0, 180}, 180},
      {"a turn kept but still poor goes on to the next",
       {{0, ten}, {180, thirteen_one}, {90, {flat(40, 1.0f)}}, {270, {flat(80, 1.0f)}}}, {0, 180, 90}, 90},
      {"vertical text stops at a 270 that reads well",
       {{0, vertical_ten}, {270, {flat(40, 1.0f)}}, {90, {flat(80, 1.0f)}}}, {0, 270}, 270},
      {"vertical text tries 270 first and takes a flat reading with a lower score",
       {{0, vertical_ten}, {270, {flat(5, 1.0f)}}}, {0, 270, 90}, 270},
      {"then 90 is judged as flat: it must be flat and score higher",
       {{0, vertical_ten}, {270, {flat(5, 1.0f)}}, {90, {flat(6, 1.0f)}}}, {0, 270, 90}, 90},
      {"then a vertical 90 is refused whatever its score",
       {{0, vertical_ten}, {270, {flat(5, 1.0f)}}, {90, {upright(60, 1.0f)}}}, {0, 270, 90}, 270},
      {"vertical to vertical needs a score above the bar",
       {{0, vertical_ten}, {270, {upright(13, 1.0f)}}, {90, {upright(14, 1.0f)}}}, {0, 270, 90}, 90},
  };
  // Aspect 1.5 as given and 200 / 300 = 0.67 after a quarter turn. The flat and upright boxes stay
  // flat and vertical at both, so the canned readings keep their kind whichever way the page lies.
  const image::Image base = marked_base(300, 200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CannedRunner runner;
    runner.readings = c.readings;
    auto reading = ocr_upright(runner, base.view(), false);
    ASSERT_TRUE(reading) << reading.error();
    EXPECT_EQ(runner.turns, c.tried);
    EXPECT_EQ(reading->angle, c.angle);
    // Looks up the reading canned for the expected angle, so a result that reports the right angle
    // with the lines of another turn fails too.
    const auto kept = c.readings.find(c.angle);
    ASSERT_NE(kept, c.readings.end());
    ASSERT_EQ(reading->lines.size(), kept->second.size());
    EXPECT_EQ(reading->lines[0].text, kept->second[0].text);
  }
}

// When the look at the page finds its lines upside down, 180 is read first. If that reads well,
// the search is over after one reading. If not, 0 is read after all and becomes the reading to
// beat by 1.3: 13.1 against 10 is kept, 12 is not. The search then goes on to 90 and 270 without
// reading 180 again.
TEST(OcrUpright, APageFoundUpsideDownIsReadTurnedFirst) {
  const std::vector<OcrLine> ten{flat(10, 1.0f)};
  const std::vector<OcrLine> good{flat(40, 1.0f)};
  const std::vector<OcrLine> thirteen_one{flat(131, 0.1f)};
  const struct {
    const char* name;
    std::map<std::uint16_t, std::vector<OcrLine>> readings;
    std::vector<std::uint16_t> tried;
    std::uint16_t angle;
  } cases[] = {
      // One reading where the search would have made two.
      {"a half turn that reads well is kept unread as it is", {{0, ten}, {180, good}}, {180}, 180},
      // Then the page is searched as before, with the half turn's reading made once.
      {"a poor half turn is judged against the page as it is",
       {{0, ten}, {180, thirteen_one}, {90, good}}, {180, 0, 90}, 90},
      {"a page that reads well as it is keeps it", {{0, {flat(20, 0.9f)}}, {180, ten}}, {180, 0}, 0},
      {"a poor half turn not clearly better is not kept", {{0, ten}, {180, {flat(12, 1.0f)}}}, {180, 0, 90, 270}, 0},
  };
  const image::Image base = marked_base(300, 200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CannedRunner runner;
    runner.readings = c.readings;
    // Only the page as given is reported upside down; its turned copies are read normally.
    runner.upside_down_at = 0;
    auto reading = ocr_upright(runner, base.view(), false);
    ASSERT_TRUE(reading) << reading.error();
    // Exactly one look, even in cases that read turn 0 later. That later reading has to go through
    // run, because run_unless_upside_down would refuse the page again and add a second entry here.
    EXPECT_EQ(runner.looked, std::vector<std::uint16_t>{0});
    EXPECT_EQ(runner.turns, c.tried);
    EXPECT_EQ(reading->angle, c.angle);
    // The returned picture must be turned along with the angle, since the lines are fractions of
    // it.
    EXPECT_EQ(turn_of(reading->picture), c.angle);
    EXPECT_EQ(reading->lines[0].text, c.readings.at(c.angle)[0].text);
  }
}

// A quarter turn swaps the sides, 300 x 200 becoming 200 x 300, so boxes from the turned reading
// would land in the wrong place on the picture as given. Three characters at turn 0 are below the
// 20 needed, which starts the search.
TEST(OcrUpright, LinesOfATurnedReadingReferToTheTurnedPicture) {
  CannedRunner runner;
  runner.readings = {{0, {flat(3, 1.0f)}}, {90, {flat(40, 1.0f)}}};
  const image::Image base = marked_base(300, 200);
  auto reading = ocr_upright(runner, base.view(), false);
  ASSERT_TRUE(reading) << reading.error();
  EXPECT_EQ(reading->angle, 90);
  EXPECT_EQ(reading->picture.width(), 200u);
  EXPECT_EQ(reading->picture.height(), 300u);
  EXPECT_EQ(turn_of(reading->picture), 90);
  EXPECT_EQ(reading->lines[0].text, std::string(40, 'a'));
}

// An error at any turn ends the whole search: there is no falling back to the readings already
// made at 0 and 180, and 270 is not tried. The caller gets the display text of the model's error.
TEST(OcrUpright, AFailedTurnEndsTheSearchWithItsText) {
  CannedRunner runner;
  runner.readings = {{0, {flat(3, 1.0f)}}, {90, {flat(40, 1.0f)}}};
  runner.fail_at = 90;
  const image::Image base = marked_base(300, 200);
  auto reading = ocr_upright(runner, base.view(), false);
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error(), inference_error("canned failure").display());
  EXPECT_EQ(runner.turns, (std::vector<std::uint16_t>{0, 180, 90}));
}

// One side of 1400 is enough to leave the picture as it is, even with the other at 900. A longer
// side of 1300 is still below the limit and is doubled to 2600.
TEST(OcrImage, DoublesOnlyPicturesBelow1400WhenAsked) {
  const struct {
    const char* name;
    std::uint32_t width, height;
    bool upscale;
    std::uint32_t read_width, read_height;
  } cases[] = {
      {"1000 x 1300 doubled", 1000, 1300, true, 2000, 2600},
      {"1400 x 900 as is", 1400, 900, true, 1400, 900},
      {"no upscale asked", 1000, 1300, false, 1000, 1300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CannedRunner runner;
    runner.readings = {{0, {flat(5, 1.0f)}}};
    const image::Image base = marked_base(c.width, c.height);
    auto reading = ocr_image(runner, base.view(), c.upscale);
    ASSERT_TRUE(reading) << reading.error();
    // Five characters would set off the turn search in ocr_upright; one entry here shows that
    // ocr_image reads once and does not turn the page.
    ASSERT_EQ(runner.sizes.size(), 1u);
    EXPECT_EQ(runner.sizes[0].width, c.read_width);
    EXPECT_EQ(runner.sizes[0].height, c.read_height);
    // The picture given back is the one the lines are fractions of, never the doubled one.
    EXPECT_EQ(reading->picture.width(), c.width);
    EXPECT_EQ(reading->picture.height(), c.height);
    EXPECT_EQ(reading->lines.size(), 1u);
  }
}

// Dark bands tilted by 4 degrees across a white picture: ink deskew turns level.
image::Image tilted_bands(std::uint32_t w, std::uint32_t h) {
  image::Image picture = *image::Image::filled(w, h, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  // About 0.07 rows per column. At 600 wide the bands reach 225 columns to each side of the
  // middle, so their ends move by about 16 rows.
  const double slope = std::tan(4.0 * 3.14159265358979 / 180.0);
  // The margin of 60 rows above and below has to hold that shift, as the rows written are not
  // checked against the height. Widths beyond about 2200 would shift the ends past it.
  for (std::uint32_t band = 60; band + 60 < h; band += 40) {
    for (std::uint32_t x = w / 8; x < w - w / 8; ++x) {
      const auto y = static_cast<std::int64_t>(std::lround(band + (x - w / 2.0) * slope));
      for (std::int64_t t = 0; t < 3; ++t) std::fill_n(picture.row(static_cast<std::uint32_t>(y + t)) + x * 3, 3, 0);
    }
  }
  return picture;
}

// A tilt belongs to text lines: the picture comes back straightened only when the reading on it
// holds text; otherwise as given, its few lines taken back onto it.
TEST(OcrImage, StraightensAPictureOnlyWhenItsReadingHoldsText) {
  const struct {
    const char* name;
    std::size_t chars;
    bool straightened;
  } cases[] = {
      {"a page of text", 40, true},
      {"a photo of stripes with a stray mark read", 3, false},
      {"nothing read", 0, false},
  };
  const image::Image base = tilted_bands(600, 400);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CannedRunner runner;
    const OcrLine read = line(std::string(c.chars, 'a'), 1.0f, 0.2f, 0.4f, 0.8f, 0.45f);
    // All four turns give the same line because this picture has no red corner: whatever turn_of
    // answers for the straightened copy, the reading is the same.
    for (const std::uint16_t turn : {0, 90, 180, 270}) runner.readings[turn] = {read};
    auto reading = ocr_image(runner, base.view(), false);
    ASSERT_TRUE(reading) << reading.error();
    ASSERT_EQ(runner.sizes.size(), 1u);
    // Turning 600 x 400 by 4 degrees without cutting corners takes about 600 x cos 4 + 400 x sin 4
    // = 626 columns, so a width above 600 shows that the model got the straightened copy.
    EXPECT_GT(runner.sizes[0].width, 600u) << "the model reads the straightened picture";
    EXPECT_EQ(reading->picture.width() > 600, c.straightened);
    if (!c.straightened) {
      EXPECT_EQ(reading->picture.height(), 400u);
      ASSERT_EQ(reading->lines.size(), 1u);
      // The line was read on the straightened picture but must refer to the tilted one. A height
      // still equal to the 0.05 that was read would mean the box was handed on without being
      // mapped back. This holds for the line with empty text too, which is kept.
      EXPECT_NE(reading->lines[0].y2 - reading->lines[0].y1, read.y2 - read.y1);
    }
  }
}

TEST(OcrImage, HandsTheModelThePixelsOfThePictureInRgb) {
  // Grey and RGBA pictures reach the model with the same colour values; alpha is not read.
  image::Image rgba = *image::Image::filled(40, 30, image::PixelFormat::Rgba8, {10, 200, 30, 0});
  // Keeps what the model was shown and answers with an empty but successful reading, so the call
  // as a whole succeeds.
  class Probe final : public ModelRunner {
   public:
    mutable std::optional<image::Image> seen;
    const ModelMetadata& card() const override { return card_; }
    using ModelRunner::run;
    EngineResult<ModelOutput> run(const image::ImageView& picture) const override {
      // The view only borrows its pixels, so a copy is taken for the checks made after ocr_image
      // has returned.
      seen = image::copy_image(picture);
      return ModelOutput{OcrOutput{}};
    }

   private:
    ModelMetadata card_;
  } probe;
  ASSERT_TRUE(ocr_image(probe, rgba.view(), false));
  ASSERT_TRUE(probe.seen);
  EXPECT_EQ(probe.seen->format(), image::PixelFormat::Rgb8);
  EXPECT_EQ(probe.seen->width(), 40u);
  // The green value of the last pixel, column 39 of row 29. With alpha at 0 in the source, any
  // blending by alpha would have changed the 200.
  EXPECT_EQ(probe.seen->row(29)[39 * 3 + 1], 200);
}

// Both entry points must check the kind of output before using it as lines: a classification
// through ocr_image and a detection through ocr_upright end in the same message. An error from the
// model itself keeps its own text.
TEST(OcrImage, RefusesAModelThatIsNotOcrAndPassesModelErrorsOn) {
  const image::Image base = marked_base(64, 48);
  CannedRunner classifier;
  classifier.answer_other = true;
  auto not_ocr = ocr_image(classifier, base.view(), true);
  ASSERT_FALSE(not_ocr);
  EXPECT_EQ(not_ocr.error(), "OCR 모델이 아니에요");

  CannedRunner detector;
  detector.answer_other = true;
  detector.other_output = DetectionOutput{};
  auto upright_result = ocr_upright(detector, base.view(), false);
  ASSERT_FALSE(upright_result);
  EXPECT_EQ(upright_result.error(), "OCR 모델이 아니에요");

  CannedRunner failing;
  failing.fail_at = 0;
  auto failed = ocr_image(failing, base.view(), false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), inference_error("canned failure").display());
}

}  // namespace
}  // namespace velmora::engine
