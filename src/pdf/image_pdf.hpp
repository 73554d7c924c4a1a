#pragma once
// Image-only PDF documents, written directly: every page holds one RGB picture scaled to the whole
// page, compressed with Flate; nothing else goes into the file (no text, no document information),
// which is what a masked copy needs. The engine is not involved.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "image/image.hpp"
#include "util/result.hpp"

namespace velmora::pdf {

struct ImagePdfPage {
  double width = 0;       // points; unless both are positive and at most 14,400, the page takes
  double height = 0;      // the picture's size at 72 pixels to the inch
  image::Image picture;   // RGB, 8 bits
};

struct ImagePdfError {
  bool page = false;   // the page's own maker failed (its text as it gave it), else writing did
  std::string text;
};

using MakeImagePage = std::function<Result<ImagePdfPage>(std::size_t index)>;

// Writes `count` pages, page i made by `make(i)`, into a temporary file beside `target`, flushes it
// to disk and renames it over `target`. Pages are made and compressed a few at a time in parallel
// and written in order, so only a few pictures are held at once. On an error `target` is untouched.
Result<void, ImagePdfError> write_image_pdf(const std::filesystem::path& target, std::size_t count,
                                            const MakeImagePage& make);

}  // namespace velmora::pdf
