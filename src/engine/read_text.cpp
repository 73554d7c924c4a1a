// The OCR branch of run_model around run_ocr: deskew, the zoomed second read, the joined text.
#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/deskew.hpp"
#include "engine/line_orientation.hpp"
#include "engine/ocr.hpp"
#include "util/numeric.hpp"
#include "util/text.hpp"

namespace velmora::engine {
namespace {

constexpr float kReducedBelow = 0.999f;
constexpr std::uint16_t kHalfTurnDegrees = 180;
// The tilt the detected lines may show after the page was levelled before it is turned again.
constexpr float kLeastLineTilt = 0.5f;
constexpr float kMostLineTilt = 15.0f;
constexpr float kSmallTextArea = 0.3f;
constexpr float kZoomMargin = 0.04f;
constexpr std::uint32_t kLeastZoomSide = 8;
constexpr float kCoveredShare = 0.5f;
// Lines whose median box is lower than kSmallLine detection pixels are looked at again, brought to
// kGoodLine, with the area's long side at most kMostLookSide and at least kLeastGrowth larger.
constexpr float kSmallLine = 22.0f;
constexpr float kGoodLine = 40.0f;
constexpr float kMostLookSide = 2560.0f;
constexpr float kLeastGrowth = 1.15f;

// The median height, in picture pixels, of the lines that run across (wider than high).
float median_line_height(std::span<const OcrLine> lines, std::uint32_t picture_w, std::uint32_t picture_h) {
  std::vector<float> heights;
  for (const OcrLine& l : lines) {
    const float w = (l.x2 - l.x1) * static_cast<float>(picture_w);
    const float h = (l.y2 - l.y1) * static_cast<float>(picture_h);
    if (w > h) heights.push_back(h);
  }
  if (heights.empty()) return 0.0f;
  std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
  return heights[heights.size() / 2];
}

// A second, larger look at the area the lines cover, when detection had to reduce the picture and
// the lines found are small at the scale they were found at (smaller print, and tightly printed
// thermal lines, run together there or vanish, however much of the picture the receipt fills), or
// they cover under 30 % of it (smaller print near them may have been lost whole). The look detects
// the area at its own scale, or larger to bring small lines to a comfortable height. Only when it
// finds text the first reading missed is the area read again; the larger reading then replaces the
// first one unless it holds fewer characters.
EngineResult<std::vector<OcrLine>> second_look(const OnnxEngine& engine, const image::ImageView& picture,
                                               std::vector<OcrLine> lines, float first_scale) {
  float minx = 1.0f, miny = 1.0f, maxx = 0.0f, maxy = 0.0f;
  for (const OcrLine& l : lines) {
    minx = std::min(minx, l.x1);
    miny = std::min(miny, l.y1);
    maxx = std::max(maxx, l.x2);
    maxy = std::max(maxy, l.y2);
  }
  const float found_height = median_line_height(lines, picture.width, picture.height) * first_scale;
  const bool small_lines = found_height > 0.0f && found_height < kSmallLine;
  const bool small_cover = (maxx - minx) * (maxy - miny) < kSmallTextArea;
  if (!small_lines && !small_cover) return lines;
  const float x0 = std::max(minx - kZoomMargin, 0.0f);
  const float y0 = std::max(miny - kZoomMargin, 0.0f);
  const float xw = std::min(maxx + kZoomMargin, 1.0f) - x0;
  const float yh = std::min(maxy + kZoomMargin, 1.0f) - y0;
  const auto w = static_cast<float>(picture.width);
  const auto h = static_cast<float>(picture.height);
  const std::uint32_t left = std::min(floor_sat<std::uint32_t>(x0 * w), picture.width);
  const std::uint32_t top = std::min(floor_sat<std::uint32_t>(y0 * h), picture.height);
  const std::uint32_t width =
      std::min(picture.width - left, std::max(floor_sat<std::uint32_t>(xw * w), kLeastZoomSide));
  const std::uint32_t height =
      std::min(picture.height - top, std::max(floor_sat<std::uint32_t>(yh * h), kLeastZoomSide));
  const image::ImageView area = image::crop_view(picture, left, top, width, height);
  // The area's own detection scale, or larger when that still leaves the lines small.
  float scale = detection_size(width, height).scale;
  if (small_lines) {
    scale = std::min(std::max(scale, first_scale * kGoodLine / found_height),
                     kMostLookSide / static_cast<float>(std::max(width, height)));
    if (!small_cover && scale < first_scale * kLeastGrowth) return lines;  // nothing larger to see
  }
  auto found = detect_text_boxes_at(engine, area, scale);
  if (!found) return std::move(found).error();
  if (first_reading_covers(lines, found->boxes, x0, y0, xw, yh, width, height)) return lines;
  auto zoomed = read_detected(engine, area, *found);
  if (!zoomed) return std::move(zoomed).error();
  if (count_text_chars(zoomed->lines) < count_text_chars(lines)) return lines;
  return map_zoom_lines(std::move(zoomed->lines), x0, y0, xw, yh);
}

// What read_level_text does when the look finds the lines upside down.
enum class OnUpsideDown { Unlooked, Stop, ReadTurned };

struct LevelReading {
  std::optional<OcrOutput> reading;  // nothing when stopped before reading
  bool half_turned = false;
};

// The reading of read_text, with the look at the lines' orientation unless `on_upside_down` is
// Unlooked. A page standing on its head is read turned by 180 from the same detection, its boxes
// turned with it: the detection of the page as it stands serves the turned reading.
EngineResult<LevelReading> read_level_text(const OnnxEngine& engine, const image::ImageView& decoded,
                                           OnUpsideDown on_upside_down) {
  std::optional<Straightened> level = straighten_image(decoded);
  image::Image converted;
  image::ImageView picture;
  const auto take_level = [&] {
    const image::ImageView straight = level ? level->picture.view() : decoded;
    picture = straight;
    if (straight.format != image::PixelFormat::Rgb8) {
      converted = image::convert_image(straight, image::PixelFormat::Rgb8);
      picture = converted.view();
    }
  };
  take_level();

  auto detected = detect_text_boxes(engine, picture);
  if (!detected) return std::move(detected).error();
  // The ink's profile may be held by a hand or a table around the sheet: the lines found say what
  // tilt is left, and the page is turned by it and looked at again.
  if (const auto left = text_box_tilt(detected->boxes); left && std::fabs(*left) >= kLeastLineTilt &&
                                                        std::fabs(*left) <= kMostLineTilt) {
    if (auto again = turn_image(decoded, (level ? level->turn.angle : 0.0f) + *left)) {
      level = std::move(again);
      take_level();
      detected = detect_text_boxes(engine, picture);
      if (!detected) return std::move(detected).error();
    }
  }
  LevelReading out;
  image::Image turned;
  if (on_upside_down != OnUpsideDown::Unlooked) {
    auto upside_down = lines_upside_down(engine, picture, detected->boxes);
    if (!upside_down) return std::move(upside_down).error();
    if (*upside_down && on_upside_down == OnUpsideDown::Stop) return out;
    if (*upside_down) {
      turned = image::rotate_image(picture, kHalfTurnDegrees);
      detected->boxes = half_turn_boxes(std::move(detected->boxes), static_cast<float>(picture.width),
                                        static_cast<float>(picture.height));
      picture = turned.view();
      out.half_turned = true;
    }
  }
  auto read = read_detected(engine, picture, *detected);
  if (!read) return std::move(read).error();
  std::vector<OcrLine> lines = std::move(read->lines);
  if (read->scale < kReducedBelow && !lines.empty()) {
    auto zoomed = second_look(engine, picture, std::move(lines), read->scale);
    if (!zoomed) return std::move(zoomed).error();
    lines = std::move(*zoomed);
  }
  OcrOutput& reading = out.reading.emplace();
  reading.text = join_ocr_lines(lines);
  reading.confidence = mean_confidence(lines);
  if (level) {
    // Boxes are shown over the picture as it was given, not over its straightened copy; a half turn
    // about the centres commutes with the straightening turn, so the same mapping serves both.
    reading.lines = lines_before_turn(lines, level->turn);
    reading.level_lines = std::move(lines);
  } else {
    reading.lines = std::move(lines);
  }
  return out;
}

}  // namespace

EngineResult<OcrOutput> read_text(const OnnxEngine& engine, const image::ImageView& decoded) {
  auto read = read_level_text(engine, decoded, OnUpsideDown::Unlooked);
  if (!read) return std::move(read).error();
  return std::move(*read->reading);
}

EngineResult<std::optional<OcrOutput>> read_text_unless_upside_down(const OnnxEngine& engine,
                                                                     const image::ImageView& decoded) {
  auto read = read_level_text(engine, decoded, OnUpsideDown::Stop);
  if (!read) return std::move(read).error();
  return std::move(read->reading);
}

EngineResult<UprightText> read_text_upright(const OnnxEngine& engine, const image::ImageView& decoded) {
  auto read = read_level_text(engine, decoded, OnUpsideDown::ReadTurned);
  if (!read) return std::move(read).error();
  return UprightText{std::move(*read->reading), read->half_turned};
}

float mean_confidence(std::span<const OcrLine> lines) {
  float sum = 0.0f;
  for (const OcrLine& l : lines) sum += l.confidence;
  return lines.empty() ? 0.0f : sum / static_cast<float>(lines.size());
}

std::string join_ocr_lines(std::span<const OcrLine> lines) {
  std::string text;
  const OcrLine* previous = nullptr;
  for (const OcrLine& line : lines) {
    if (line.text.empty()) continue;
    if (previous != nullptr) {
      const float height = std::max(previous->y2 - previous->y1, line.y2 - line.y1);
      const float gap = std::fabs((line.y1 + line.y2) / 2.0f - (previous->y1 + previous->y2) / 2.0f);
      text += 0.5f * height > gap ? ' ' : '\n';
    }
    text += line.text;
    previous = &line;
  }
  return text;
}

std::size_t count_text_chars(std::span<const OcrLine> lines) {
  std::size_t count = 0;
  for (const OcrLine& line : lines) count += text::code_point_count(line.text);
  return count;
}

bool first_reading_covers(std::span<const OcrLine> first, std::span<const TextBox> zoomed, float x0, float y0,
                          float xw, float yh, std::uint32_t crop_w, std::uint32_t crop_h) {
  for (const TextBox& b : zoomed) {
    const float left = b.x1 / static_cast<float>(crop_w) * xw + x0;
    const float right = b.x2 / static_cast<float>(crop_w) * xw + x0;
    const float middle = (b.y1 + b.y2) / 2.0f / static_cast<float>(crop_h) * yh + y0;
    float covered = 0.0f;
    for (const OcrLine& l : first) {
      if (middle < l.y1 || middle > l.y2) continue;
      covered += std::max(0.0f, std::min(right, l.x2) - std::max(left, l.x1));
    }
    if (covered < kCoveredShare * (right - left)) return false;
  }
  return true;
}

std::vector<OcrLine> map_zoom_lines(std::vector<OcrLine> lines, float x0, float y0, float xw, float yh) {
  for (OcrLine& l : lines) {
    l.x1 = l.x1 * xw + x0;
    l.x2 = l.x2 * xw + x0;
    l.y1 = l.y1 * yh + y0;
    l.y2 = l.y2 * yh + y0;
  }
  return lines;
}

}  // namespace velmora::engine
