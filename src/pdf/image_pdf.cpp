/*
 * Writes the PDF in batches: the pages of a batch are made and compressed in parallel, then
 * appended one after another to a staged file. The writer counts each byte it puts out, because
 * the cross-reference table at the end needs every object's exact offset. Write failures are not
 * checked at each call but read from the stream's error flag after each batch and at the end. The
 * staged file replaces the target only after the stream has closed without error.
 */
#include "pdf/image_pdf.hpp"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "util/files.hpp"

namespace velmora::pdf {

namespace {

namespace fs = std::filesystem;

// Fast Flate: a masked copy is written once and read rarely; level 3 takes about a third of the
// default's time for a file about a fifth larger.
constexpr int kFlateLevel = 3;
constexpr double kLargestPagePoints = 14400;  // the largest page a reader must accept
constexpr std::size_t kMostPagesAtOnce = 8;

// One page ready to write: its size in points, the picture's size in pixels, and the compressed
// rows.
struct EncodedPage {
  double width = 0;
  double height = 0;
  std::uint32_t pixels_wide = 0;
  std::uint32_t pixels_high = 0;
  std::string flate;
};

bool usable_size(double points) { return std::isfinite(points) && points > 0 && points <= kLargestPagePoints; }

// Compresses the rows into one zlib stream, the form FlateDecode expects. The caller must have
// ruled out a height of 0, since only the last row finishes the stream.
Result<std::string> deflate_rows(const image::ImageView& rgb) {
  z_stream z{};
  if (deflateInit(&z, kFlateLevel) != Z_OK) return fail("압축을 시작할 수 없습니다");
  // Declared after deflateInit has succeeded, so every return from here on frees the compressor's
  // state.
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, deflateEnd);
  const std::size_t row_bytes = std::size_t{rgb.width} * 3;
  // Room for the worst case is set aside at once, so the loop never has to grow the output; it is
  // cut to the real length afterwards.
  std::string out(deflateBound(&z, static_cast<uLong>(row_bytes * rgb.height)), '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  for (std::uint32_t y = 0; y < rgb.height; ++y) {
    // Only width * 3 bytes are taken from each row (300 for 100 pixels), so padding between rows
    // would not reach the file. The cast is needed because next_in is not const by default; zlib
    // does not write to its input.
    z.next_in = const_cast<Bytef*>(rgb.row(y));
    z.avail_in = static_cast<uInt>(row_bytes);
    // With 3 rows, rows 0 and 1 go in with Z_NO_FLUSH and row 2 with Z_FINISH.
    const int flush = y + 1 == rgb.height ? Z_FINISH : Z_NO_FLUSH;
    const int status = deflate(&z, flush);
    if (status != Z_OK && status != Z_STREAM_END) return fail("그림을 압축할 수 없습니다");
  }
  out.resize(z.total_out);
  return out;
}

// Runs on several threads at once, so `make` must allow concurrent calls. A failed maker or a
// wrong picture counts as a page error, failed compression does not.
Result<EncodedPage, ImagePdfError> encode_page(const MakeImagePage& make, std::size_t index) {
  auto made = make(index);
  if (!made) return ImagePdfError{true, made.error()};
  const image::ImageView rgb = made->picture.view();
  if (rgb.format != image::PixelFormat::Rgb8 || rgb.width == 0 || rgb.height == 0) {
    return ImagePdfError{true, "RGB 그림이 아닙니다"};
  }
  auto flate = deflate_rows(rgb);
  if (!flate) return ImagePdfError{false, flate.error()};
  // Both sizes must be usable or neither is kept: 595 by 0 points with a picture of 1240 by 1754
  // pixels gives a page of 1240 by 1754 points.
  const bool given = usable_size(made->width) && usable_size(made->height);
  return EncodedPage{given ? made->width : rgb.width, given ? made->height : rgb.height, rgb.width, rgb.height,
                     std::move(*flate)};
}

// The file as it is written: objects numbered in order of their first mention, their offsets
// remembered for the cross-reference table.
class PdfFile {
 public:
  explicit PdfFile(std::FILE* file) : file_(file) {}

  // Object 1 is the catalogue and 2 the page tree, written last since it lists every page.
  static constexpr int kCatalog = 1;
  static constexpr int kPages = 2;

  // The comment line of bytes above 127 tells tools that the file is binary.
  void header() { put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"); }

  // Takes three numbers per page before writing, since the page object refers to the two after it:
  // the first page gets 3, 4 and 5, the second 6, 7 and 8.
  void page(const EncodedPage& p) {
    const int page = next_object_++;
    const int contents = next_object_++;
    const int picture = next_object_++;
    pages_.push_back(page);
    begin(page);
    put(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 {:.4f} {:.4f}] /Resources << /XObject << /Im0 {} 0 R >> >> "
                    "/Contents {} 0 R >>\nendobj\n",
                    kPages, p.width, p.height, picture, contents));
    // An image fills the unit square, so this matrix stretches it over the whole page.
    const std::string draw = fmt::format("q {:.4f} 0 0 {:.4f} 0 0 cm /Im0 Do Q", p.width, p.height);
    begin(contents);
    put(fmt::format("<< /Length {} >>\nstream\n{}\nendstream\nendobj\n", draw.size(), draw));
    begin(picture);
    put(fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                    "/Filter /FlateDecode /Length {} >>\nstream\n",
                    p.pixels_wide, p.pixels_high, p.flate.size()));
    put(p.flate);
    put("\nendstream\nendobj\n");
  }

  void trailer() {
    begin(kCatalog);
    put(fmt::format("<< /Type /Catalog /Pages {} 0 R >>\nendobj\n", kPages));
    begin(kPages);
    std::string kids;
    for (const int page : pages_) kids += fmt::format("{}{} 0 R", kids.empty() ? "" : " ", page);
    put(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>\nendobj\n", kids, pages_.size()));
    const long xref = offset_;
    put(fmt::format("xref\n0 {}\n0000000000 65535 f \n", next_object_));
    // Readers find entries by position, so each must be exactly 20 bytes, the space before the
    // line break included. Entry 0 is the free one written above; two pages give objects 1 to 8
    // and a /Size of 9.
    for (int n = 1; n < next_object_; ++n) put(fmt::format("{:010} 00000 n \n", offsets_[n]));
    put(fmt::format("trailer\n<< /Size {} /Root {} 0 R >>\nstartxref\n{}\n%%EOF\n", next_object_, kCatalog, xref));
  }

 private:
  // Must come right before the object's own bytes, as it records the current offset as the
  // object's start.
  void begin(int object) {
    if (offsets_.size() <= static_cast<std::size_t>(object)) offsets_.resize(object + 1);
    offsets_[object] = offset_;
    put(fmt::format("{} 0 obj\n", object));
  }
  // All output has to pass through here, or the recorded offsets no longer match the file. A short
  // write shows only in the stream's error flag.
  void put(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
    offset_ += static_cast<long>(bytes.size());
  }

  std::FILE* file_;
  long offset_ = 0;
  int next_object_ = kPages + 1;
  std::vector<long> offsets_;
  std::vector<int> pages_;
};

}  // namespace

Result<void, ImagePdfError> write_image_pdf(const fs::path& target, std::size_t count, const MakeImagePage& make) {
  auto staged = files::SafeWrite::begin(target);
  if (!staged) return ImagePdfError{false, staged.error()};
  // A stream over its own copy of the descriptor; the staged file keeps the original for commit().
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(::dup(staged->fd()), "wb"), std::fclose);
  if (!file) return ImagePdfError{false, files::errno_text(errno)};
  PdfFile pdf(file.get());
  pdf.header();
  // hardware_concurrency may answer 0, which becomes 1. With 8 at once, 20 pages go in batches of
  // 8, 8 and 4.
  const std::size_t at_once = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostPagesAtOnce);
  for (std::size_t first = 0; first < count; first += at_once) {
    const std::size_t n = std::min(at_once, count - first);
    std::vector<std::optional<Result<EncodedPage, ImagePdfError>>> encoded(n);
    // Each task fills only its own slot, so no lock is needed, and the loop below keeps page order
    // whichever finishes first.
    tbb::parallel_for(std::size_t{0}, n, [&](std::size_t k) { encoded[k] = encode_page(make, first + k); });
    for (auto& page : encoded) {
      // The error returned is the batch's earliest in page order. Leaving here skips commit().
      if (!*page) return std::move(*page).take_error();
      pdf.page(**page);
    }
    if (std::ferror(file.get())) return ImagePdfError{false, files::errno_text(errno)};
  }
  pdf.trailer();
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) return ImagePdfError{false, files::errno_text(errno)};
  // release() keeps the smart pointer from closing the stream a second time. Closing comes before
  // commit() because it can still report a failed write.
  if (std::fclose(file.release()) != 0) return ImagePdfError{false, files::errno_text(errno)};
  if (auto committed = staged->commit(); !committed) return ImagePdfError{false, committed.error()};
  return {};
}

}  // namespace velmora::pdf
