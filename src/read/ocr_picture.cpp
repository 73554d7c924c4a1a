// A picture read by OCR into the rows of its page. The orientation search turns the straightened picture of
// the first reading, so every turned attempt starts from the same level page.

#include "engine/flatten.hpp"
#include "engine/model_runner.hpp"
#include "engine/page_ocr.hpp"
#include "image/image.hpp"
#include "read/read.hpp"

namespace velmora::read {

namespace {

float aspect_of(const image::Image& picture) { return engine::picture_aspect(picture.width(), picture.height()); }

}  // namespace

Result<std::vector<records::CharRow>> ocr_picture_rows(const engine::ModelRunner& engine,
                                                       const std::filesystem::path& path) {
  auto opened = image::open_image(path);
  if (!opened) return fail(opened.error());
  const std::optional<image::Image> flat = engine::flatten_document(opened->image.view());
  auto first = engine::ocr_image(engine, flat ? flat->view() : opened->image.view(), true);
  if (!first) return fail(first.error());

  const image::Image straight = std::move(first->picture);
  const float aspect = aspect_of(straight);
  if (!engine::needs_rotation(first->lines, aspect)) return page_rows(first->lines, aspect);
  // Every turn is made from the straightened picture of the first reading.
  auto turned = engine::turned_reading(engine, straight.view(), true, first->lines, aspect);
  if (!turned) return fail(turned.error());
  if (!*turned) return page_rows(first->lines, aspect);
  return page_rows((*turned)->lines, aspect_of((*turned)->picture));
}

}  // namespace velmora::read
