#include "table/scan_tables.hpp"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/flatten.hpp"
#include "engine/model_runner.hpp"
#include "engine/page_ocr.hpp"
#include "image/image.hpp"
#include "table/pdf_words.hpp"
#include "util/file_kind.hpp"
#include "util/file_naming.hpp"

namespace velmora::table {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSourcePdf = "pdf";
constexpr std::string_view kSourceOcr = "ocr";

struct PageBoxes {
  std::vector<records::OcrLine> boxes;
  std::string source;
  std::string image;
  bool flat = false;  // the picture is one colour: nothing was read
};

// Whether every pixel is the one of the first: a page with nothing on it, where OCR (its four
// turns and the flattening) would cost seconds to find nothing.
bool is_flat(const image::ImageView& picture) {
  const std::size_t pixel = picture.channels();
  const std::size_t row_bytes = std::size_t{picture.width} * pixel;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.data + y * picture.stride;
    for (std::size_t x = 0; x < row_bytes; x += pixel) {
      if (std::memcmp(row + x, picture.data, pixel) != 0) return false;
    }
  }
  return true;
}

// Reads one page picture by OCR. The page picture itself is shown when the reading is of exactly
// the file's pixels; otherwise the straightened picture is saved beside the rendered pages.
Result<PageBoxes> read_by_ocr(const engine::ModelRunner& engine, const std::string& picture_path,
                              std::size_t index, const fs::path& folder) {
  auto opened = image::open_image(picture_path);
  if (!opened) return fail(fmt::format("{}쪽 그림을 열 수 없어요: {}", index + 1, opened.error()));
  if (is_flat(opened->image.view())) return PageBoxes{{}, std::string(kSourceOcr), picture_path, true};
  const std::optional<image::Image> flat = engine::flatten_document(opened->image.view());
  const image::ImageView base = flat ? flat->view() : opened->image.view();
  auto reading = engine::ocr_upright(engine, base, false);
  if (!reading) return fail(reading.error());

  bool as_file = !flat && reading->angle == 0 && !opened->oriented;
  if (as_file) {
    // Deskew may have turned the picture; then the file no longer shows what was read.
    const auto stored = image::decode_image_file(picture_path);
    as_file = stored && stored->width == reading->picture.width() && stored->height == reading->picture.height();
  }
  std::string shown = picture_path;
  if (!as_file) {
    const fs::path saved = folder / fmt::format("straight-{:03}.png", index);
    if (auto written = image::save_image(reading->picture.view(), saved); !written) return fail(written.error());
    shown = saved.string();
  }
  return PageBoxes{std::move(reading->lines), std::string(kSourceOcr), std::move(shown)};
}

// The page picture its PDF words lie on: the rendered page, or when its text reads turned, the
// page turned upright and saved beside the rendered pages.
Result<std::string> page_as_read(const std::string& picture_path, std::uint16_t angle, std::size_t index,
                                 const fs::path& folder) {
  if (angle == 0) return picture_path;
  auto opened = image::open_image(picture_path);
  if (!opened) return fail(fmt::format("{}쪽 그림을 열 수 없어요: {}", index + 1, opened.error()));
  const fs::path saved = folder / fmt::format("straight-{:03}.png", index);
  const image::Image turned = image::rotate_image(opened->image.view(), angle);
  if (auto written = image::save_image(turned.view(), saved); !written) return fail(written.error());
  return saved.string();
}

// The page's rows from what was read on it; `size` is its picture's, when known without decoding.
Result<TablePage> page_rows(PageBoxes page, pdf::PicturePixels size) {
  if (size.width == 0) {
    const auto decoded = image::decode_image_file(page.image);
    if (!decoded) return fail(decoded.error());
    size = {decoded->width, decoded->height};
  }
  const float aspect = engine::picture_aspect(size.width, size.height);
  TableRows rows = build_table_grid(page.boxes, aspect);
  repair_column_marks(rows);
  return TablePage{std::move(rows), std::move(page.source), std::move(page.image)};
}

}  // namespace

Result<TableScanResult> scan_tables(const engine::ModelRunner& engine, pdf::PdfEnv pdf, std::string_view path,
                                    const ScanWatch& watch) {
  const fs::path folder = pdf::new_pdf_temp_dir();
  if (auto made = pdf::create_pdf_work_dir(folder); !made) return fail(made.error());
  TableScanResult result{std::string(path), naming::file_name_or_unknown(path), {}};
  const auto read_one = [&](Result<TablePage> page, std::size_t total) -> Result<void> {
    if (!page) return fail(page.error());
    result.pages.push_back(std::move(*page));
    if (watch.progress) watch.progress(result.pages.size(), total);
    return ok();
  };
  if (!files::is_pdf(path)) {
    auto read = read_by_ocr(engine, std::string(path), 0, folder);
    if (!read) return fail(read.error());
    if (auto done = read_one(page_rows(std::move(*read), {}), 1); !done) return fail(done.error());
    return result;
  }

  // A PDF page read from its words is drawn only when its text reads turned (the picture is turned
  // upright and saved); otherwise its picture is left for the record to draw when it is shown, as is
  // a page of one colour once it is found so.
  std::int32_t count = 0;
  auto visited = pdf::visit_page_chars(
      pdf, path, folder,
      [&](pdf::OpenPdf& doc, std::int32_t k, pdf::PdfPageChars chars, pdf::PicturePixels size) -> Result<void> {
        if (watch.stop != nullptr && watch.stop->load()) return fail(std::string(kScanStopped));
        if (k == 0) {
          auto pages = pdf::pdf_page_count(doc);
          if (!pages) return fail(pages.error());
          count = *pages;
        }
        const auto index = static_cast<std::size_t>(k);
        PageWords words = page_words(std::move(chars));
        const std::string picture = pdf::pdf_page_image_path(folder, static_cast<std::uint64_t>(k)).string();
        if (words.words.empty() || words.angle != 0) {
          auto drawn = pdf::draw_page(doc, k, folder);
          if (!drawn) return fail(drawn.error());
        }
        if (!words.words.empty()) {
          auto shown = page_as_read(picture, words.angle, index, folder);
          if (!shown) return fail(shown.error());
          PageBoxes page{std::move(words.words), std::string(kSourcePdf), std::move(*shown)};
          return read_one(page_rows(std::move(page), words.angle == 0 ? size : pdf::PicturePixels{}),
                          static_cast<std::size_t>(count));
        }
        auto read = read_by_ocr(engine, picture, index, folder);
        if (!read) return fail(read.error());
        const bool flat = read->flat;
        if (flat) ::unlink(picture.c_str());
        return read_one(page_rows(std::move(*read), flat ? size : pdf::PicturePixels{}), static_cast<std::size_t>(count));
      });
  if (!visited) return fail(visited.error());
  if (auto recorded = pdf::record_page_source(folder, path, count); !recorded) return fail(recorded.error());
  return result;
}

std::size_t total_rows(const TableScanResult& result) {
  std::size_t rows = 0;
  for (const TablePage& page : result.pages) rows += page.rows.size();
  return rows;
}

json::Json to_json(const TablePage& page) {
  json::Json rows = json::Json::array();
  for (const auto& row : page.rows) {
    json::Json cells = json::Json::array();
    for (const std::string& cell : row) cells.push_back(cell);
    rows.push_back(std::move(cells));
  }
  json::Json out = json::Json::object();
  out["rows"] = std::move(rows);
  out["source"] = page.source;
  out["image"] = page.image;
  return out;
}

json::Json to_json(const TableScanResult& result) {
  json::Json pages = json::Json::array();
  for (const TablePage& page : result.pages) pages.push_back(to_json(page));
  json::Json out = json::Json::object();
  out["path"] = result.path;
  out["name"] = result.name;
  out["pages"] = std::move(pages);
  return out;
}

}  // namespace velmora::table
