// ocr_image, ocr_upright and the tests they judge readings by.
#include "engine/page_ocr.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>

#include "engine/deskew.hpp"
#include "util/text.hpp"

namespace velmora::engine {
namespace {

constexpr std::uint32_t kUpscaleBelow = 1400;
constexpr std::size_t kFewChars = 19;
constexpr float kVerticalRatio = 1.5f;
constexpr double kGoodConfidence = 0.75;
constexpr float kFirstTurnMargin = 1.3f;
constexpr std::uint16_t kHalfTurn = 180;
// A line counts as lost by another reading of the page when it holds at least kLeastLostChars
// meaningful characters, reads at kLeastLostConfidence or better, and fewer than kFoundPairs of its
// pairs of neighbouring characters stand anywhere in the other reading.
constexpr std::size_t kLeastLostChars = 4;
constexpr float kLeastLostConfidence = 0.7f;
constexpr float kFoundPairs = 0.5f;

bool is_meaningful(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || text::is_hangul_syllable(c);
}

// The reader drops alpha anyway, so the model is handed the picture in RGB.
std::optional<image::Image> unless_rgb(const image::ImageView& picture) {
  if (picture.format == image::PixelFormat::Rgb8) return std::nullopt;
  return image::convert_image(picture, image::PixelFormat::Rgb8);
}

float aspect_of(const image::Image& picture) { return picture_aspect(picture.width(), picture.height()); }

std::size_t chars_of(std::span<const OcrLine> lines) {
  std::size_t chars = 0;
  for (const OcrLine& line : lines) chars += count_meaningful_chars(line.text);
  return chars;
}

// A reading with the turn of `base` it was made at: 0, or 180 when the runner read it turned.
struct TurnReading {
  ImageReading reading;
  std::uint16_t angle = 0;
};

// ocr_image; with `look`, through the runner's run_upright: nothing when the runner found the lines
// upside down and left the turn to the caller, the picture turned by 180 (angle 180) when it read
// that turn at once.
Result<std::optional<TurnReading>> read_picture(const ModelRunner& engine, const image::ImageView& picture,
                                                bool upscale, bool look) {
  std::optional<Straightened> level = straighten_image(picture);
  image::Image straight = level ? std::move(level->picture) : image::copy_image(picture);

  image::Image doubled;
  image::ImageView read = straight.view();
  if (upscale && std::max(straight.width(), straight.height()) < kUpscaleBelow) {
    auto bigger = image::resize_image(read, straight.width() * 2, straight.height() * 2, image::Filter::CatmullRom);
    if (!bigger) return fail(bigger.error());
    doubled = std::move(*bigger);
    read = doubled.view();
  }

  const std::optional<image::Image> rgb = unless_rgb(read);
  const image::ImageView given = rgb ? rgb->view() : read;
  std::optional<ModelOutput> output;
  std::uint16_t angle = 0;
  if (look) {
    auto run = engine.run_upright(given);
    if (!run) return fail(run.error().display());
    if (!*run) return std::optional<TurnReading>();
    output = std::move((*run)->output);
    angle = (*run)->angle;
  } else {
    auto run = engine.run(given);
    if (!run) return fail(run.error().display());
    output = std::move(*run);
  }
  auto* ocr = std::get_if<OcrOutput>(&*output);
  if (ocr == nullptr) return fail(std::string(kNotOcrModel));
  // The lines lie on the picture turned as the runner read it.
  if (angle != 0) straight = image::rotate_image(straight.view(), angle);
  // A tilt is the tilt of text lines: where the reading finds next to no text (a photo, a chart)
  // the tilt came from something else, and the picture is kept as it was, its few lines taken back.
  if (level && chars_of(ocr->lines) <= kFewChars) {
    image::Image as_given = angle != 0 ? image::rotate_image(picture, angle) : image::copy_image(picture);
    return std::optional<TurnReading>(TurnReading{
        ImageReading{std::move(as_given), lines_before_turn(std::move(ocr->lines), level->turn)}, angle});
  }
  // Lines are fractions, so they fit the straightened picture as well as the doubled one.
  return std::optional<TurnReading>(TurnReading{ImageReading{std::move(straight), std::move(ocr->lines)}, angle});
}

// The search of turned_reading; `half_turn` is the reading of `base` turned by 180 when it was
// made already.
Result<std::optional<PageReading>> search_turns(const ModelRunner& engine, const image::ImageView& base,
                                                bool upscale, std::span<const OcrLine> unturned, float aspect,
                                                std::optional<ImageReading> half_turn) {
  bool best_vertical = is_vertical_text(unturned, aspect);
  float best_score = ocr_score(unturned);
  std::optional<PageReading> best;
  // The likeliest turn first: lines standing upright lie on a page turned a quarter (a page
  // stored sideways is turned back by 270 more often than by 90); lines lying flat on a poor page,
  // on one upside down, the commonest turn of a scanned sheet.
  static constexpr std::array<std::uint16_t, 2> kVerticalOrder{270, 90};
  static constexpr std::array<std::uint16_t, 3> kFlatOrder{180, 90, 270};
  const std::span<const std::uint16_t> angles =
      best_vertical ? std::span<const std::uint16_t>(kVerticalOrder) : std::span<const std::uint16_t>(kFlatOrder);

  for (const std::uint16_t angle : angles) {
    std::optional<ImageReading> attempt;
    if (angle == kHalfTurn && half_turn) {
      attempt = std::move(half_turn);
    } else {
      // Always turned from the base, so errors of one attempt never carry into the next.
      const image::Image turned = image::rotate_image(base, angle);
      auto read = ocr_image(engine, turned.view(), upscale);
      if (!read) return fail(read.error());
      attempt = std::move(*read);
    }
    const bool vertical = is_vertical_text(attempt->lines, aspect_of(attempt->picture));
    const float score = ocr_score(attempt->lines);
    // The unturned reading is kept unless a turn beats it clearly; after that, any gain will do.
    const float bar = best ? best_score : best_score * kFirstTurnMargin;
    const bool accept = best_vertical ? (!vertical || score > bar) : (!vertical && score > bar);
    if (!accept) continue;
    const float turned_aspect = aspect_of(attempt->picture);
    best = PageReading{std::move(attempt->picture), std::move(attempt->lines), angle};
    best_vertical = vertical;
    best_score = score;
    // A turn that reads well ends the search: each further turn costs a whole reading.
    if (!needs_rotation(best->lines, turned_aspect)) break;
  }
  return best;
}

}  // namespace

float picture_aspect(std::uint32_t width, std::uint32_t height) {
  return static_cast<float>(width) / static_cast<float>(std::max<std::uint32_t>(height, 1));
}

Result<ImageReading> ocr_image(const ModelRunner& engine, const image::ImageView& picture, bool upscale) {
  auto read = read_picture(engine, picture, upscale, false);
  if (!read) return fail(read.error());
  return std::move((*read)->reading);
}

Result<ImageReading> read_half_turn(const ModelRunner& engine, const image::ImageView& base, bool upscale) {
  const image::Image turned = image::rotate_image(base, kHalfTurn);
  return ocr_image(engine, turned.view(), upscale);
}

bool reads_well(const ImageReading& reading) { return !needs_rotation(reading.lines, aspect_of(reading.picture)); }

Result<FirstReading> first_reading(const ModelRunner& engine, const image::ImageView& base, bool upscale) {
  auto look = read_picture(engine, base, upscale, true);
  if (!look) return fail(look.error());
  if (*look && (*look)->angle == 0) {
    ImageReading& upright = (*look)->reading;
    return FirstReading{{std::move(upright.picture), std::move(upright.lines), 0}, std::nullopt};
  }
  std::optional<ImageReading> half;
  if (*look) {
    half = std::move((*look)->reading);
  } else {
    auto turned = read_half_turn(engine, base, upscale);
    if (!turned) return fail(turned.error());
    half = std::move(*turned);
  }
  if (reads_well(*half)) return FirstReading{{std::move(half->picture), std::move(half->lines), kHalfTurn}, std::nullopt};
  auto plain = ocr_image(engine, base, upscale);
  if (!plain) return fail(plain.error());
  return FirstReading{{std::move(plain->picture), std::move(plain->lines), 0}, std::move(half)};
}

Result<PageReading> ocr_upright(const ModelRunner& engine, const image::ImageView& base, bool upscale) {
  auto first = first_reading(engine, base, upscale);
  if (!first) return fail(first.error());
  PageReading& unturned = first->reading;
  const float aspect = aspect_of(unturned.picture);
  if (unturned.angle != 0 || !needs_rotation(unturned.lines, aspect)) return std::move(unturned);
  auto turned = search_turns(engine, base, upscale, unturned.lines, aspect, std::move(first->half_turn));
  if (!turned) return fail(turned.error());
  if (*turned) return std::move(**turned);
  return std::move(unturned);
}

Result<std::optional<PageReading>> turned_reading(const ModelRunner& engine, const image::ImageView& base,
                                                  bool upscale, std::span<const OcrLine> unturned, float aspect) {
  return search_turns(engine, base, upscale, unturned, aspect, std::nullopt);
}

std::size_t count_meaningful_chars(std::string_view text) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> cp = text::next_code_point(text, pos);
    if (cp && is_meaningful(*cp)) ++count;
  }
  return count;
}

float ocr_score(std::span<const OcrLine> lines) {
  float score = 0.0f;
  for (const OcrLine& line : lines) {
    score += std::clamp(line.confidence, 0.0f, 1.0f) * static_cast<float>(count_meaningful_chars(line.text));
  }
  return score;
}

namespace {

// The meaningful characters of a text, in order.
std::u32string meaningful(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::optional<char32_t> cp = text::next_code_point(text, pos);
    if (cp && is_meaningful(*cp)) out += *cp;
  }
  return out;
}

std::uint64_t pair_key(char32_t a, char32_t b) { return (std::uint64_t{a} << 32) | b; }

}  // namespace

std::size_t lines_lost_by(std::span<const OcrLine> reading, std::span<const OcrLine> other) {
  // Pairs of neighbouring meaningful characters of the other reading, wherever its lines cut them.
  std::unordered_map<std::uint64_t, std::size_t> pairs;
  for (const OcrLine& line : other) {
    const std::u32string chars = meaningful(line.text);
    for (std::size_t i = 1; i < chars.size(); ++i) ++pairs[pair_key(chars[i - 1], chars[i])];
  }
  std::size_t lost = 0;
  for (const OcrLine& line : reading) {
    const std::u32string chars = meaningful(line.text);
    if (chars.size() < kLeastLostChars || line.confidence < kLeastLostConfidence) continue;
    std::size_t found = 0;
    for (std::size_t i = 1; i < chars.size(); ++i) found += pairs.contains(pair_key(chars[i - 1], chars[i])) ? 1 : 0;
    if (static_cast<float>(found) < kFoundPairs * static_cast<float>(chars.size() - 1)) ++lost;
  }
  return lost;
}

bool is_vertical_text(std::span<const OcrLine> lines, float aspect) {
  if (lines.empty()) return false;
  std::size_t vertical = 0;
  for (const OcrLine& line : lines) {
    const float wd = std::abs(line.x2 - line.x1) * aspect;
    if (wd > 0.0f && std::abs(line.y2 - line.y1) / wd >= kVerticalRatio) ++vertical;
  }
  return 2 * vertical > lines.size();
}

bool needs_rotation(std::span<const OcrLine> lines, float aspect) {
  if (lines.empty()) return true;
  if (chars_of(lines) <= kFewChars) return true;
  if (is_vertical_text(lines, aspect)) return true;
  double weighted = 0.0;
  double weights = 0.0;
  for (const OcrLine& line : lines) {
    const auto c = static_cast<double>(std::max<std::size_t>(count_meaningful_chars(line.text), 1));
    weighted += static_cast<double>(line.confidence) * c;
    weights += c;
  }
  return weighted / std::max(weights, 1.0) < kGoodConfidence;
}

}  // namespace velmora::engine
