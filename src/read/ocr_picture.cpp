// A picture read by OCR into paragraphs. The orientation search turns the straightened picture of
// the first reading, so every turned attempt starts from the same level page.
#include <array>
#include <span>

#include "engine/engine.hpp"
#include "image/image.hpp"
#include "read/read.hpp"

namespace velmora::read {

namespace {

constexpr float kFirstTurnMargin = 1.3f;

float aspect_of(const image::Image& picture) { return engine::picture_aspect(picture.width(), picture.height()); }

}  // namespace

Result<std::vector<std::string>> ocr_picture_text(const engine::ModelRunner& engine, const std::filesystem::path& path) {
  auto opened = image::open_image(path);
  if (!opened) return fail(opened.error());
  const std::optional<image::Image> flat = engine::flatten_document(opened->image.view());
  auto first = engine::ocr_image(engine, flat ? flat->view() : opened->image.view(), true);
  if (!first) return fail(first.error());

  const image::Image straight = std::move(first->picture);
  std::vector<records::OcrLine> best_lines = std::move(first->lines);
  float best_aspect = aspect_of(straight);
  if (engine::needs_rotation(best_lines, best_aspect)) {
    bool best_vertical = engine::is_vertical_text(best_lines, best_aspect);
    float best_score = engine::ocr_score(best_lines);
    bool best_is_unturned = true;
    static constexpr std::array<std::uint16_t, 2> kVerticalOrder{270, 90};
    static constexpr std::array<std::uint16_t, 3> kFlatOrder{90, 270, 180};
    const std::span<const std::uint16_t> angles = best_vertical ? std::span<const std::uint16_t>(kVerticalOrder)
                                                                : std::span<const std::uint16_t>(kFlatOrder);
    for (const std::uint16_t angle : angles) {
      const image::Image turned = image::rotate_image(straight.view(), angle);
      auto attempt = engine::ocr_image(engine, turned.view(), true);
      if (!attempt) return fail(attempt.error());
      const float aspect = aspect_of(attempt->picture);
      const bool vertical = engine::is_vertical_text(attempt->lines, aspect);
      const float score = engine::ocr_score(attempt->lines);
      // The unturned reading stays unless a turn beats it clearly; after that, any gain will do.
      const float bar = best_is_unturned ? best_score * kFirstTurnMargin : best_score;
      const bool accept = best_vertical ? (!vertical || score > bar) : (!vertical && score > bar);
      if (!accept) continue;
      best_aspect = aspect;
      best_lines = std::move(attempt->lines);
      best_vertical = vertical;
      best_score = score;
      best_is_unturned = false;
    }
  }
  return ocr_lines_to_reading_text(best_lines, best_aspect);
}

}  // namespace velmora::read
