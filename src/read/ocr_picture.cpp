// A picture read by OCR into the rows of its page. A page whose lines the model finds upside down is read
// turned at once; otherwise the orientation search turns the straightened picture of the first reading, so
// every turned attempt starts from the same level page.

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
  const image::ImageView base = flat ? flat->view() : opened->image.view();
  auto first = engine::first_reading(engine, base, true);
  if (!first) return fail(first.error());
  if (first->reading.angle != 0) return page_rows(first->reading.lines, aspect_of(first->reading.picture));
  engine::PageReading& unturned = first->reading;

  const image::Image straight = std::move(unturned.picture);
  const float aspect = aspect_of(straight);
  if (!engine::needs_rotation(unturned.lines, aspect)) return page_rows(unturned.lines, aspect);
  // Every turn is made from the straightened picture of the first reading.
  auto turned = engine::turned_reading(engine, straight.view(), true, unturned.lines, aspect);
  if (!turned) return fail(turned.error());
  if (!*turned) return page_rows(unturned.lines, aspect);
  return page_rows((*turned)->lines, aspect_of((*turned)->picture));
}

}  // namespace velmora::read
