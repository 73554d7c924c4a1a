#include "table/scan_tables.hpp"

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

namespace velmora::table {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSourcePdf = "pdf";
constexpr std::string_view kSourceOcr = "ocr";

struct PageBoxes {
  std::vector<records::OcrLine> boxes;
  std::string source;
  std::string image;
};

// Reads one page picture by OCR. The page picture itself is shown when the reading is of exactly
// the file's pixels; otherwise the straightened picture is saved beside the rendered pages.
Result<PageBoxes> read_by_ocr(const engine::ModelRunner& engine, const std::string& picture_path,
                              std::size_t index, const fs::path& folder) {
  auto opened = image::open_image(picture_path);
  if (!opened) return fail(fmt::format("{}쪽 그림을 열 수 없어요: {}", index + 1, opened.error()));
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

}  // namespace

Result<TableScanResult> scan_tables(const engine::ModelRunner& engine, pdf::PdfEnv pdf, std::string_view path) {
  const fs::path folder = pdf::new_pdf_temp_dir();
  if (auto made = pdf::create_pdf_work_dir(folder); !made) return fail(made.error());

  // A PDF page read from its words is drawn only when its text reads turned (the picture is turned
  // upright and saved); otherwise its picture is left for the record to draw when it is shown.
  std::vector<std::string> pictures;
  std::vector<PageWords> words;
  std::vector<pdf::PicturePixels> sizes;
  if (files::is_pdf(path)) {
    auto visited = pdf::visit_page_chars(
        pdf, path, folder,
        [&](pdf::OpenPdf& doc, std::int32_t k, pdf::PdfPageChars chars, pdf::PicturePixels size) -> Result<void> {
          PageWords read = page_words(std::move(chars));
          std::string picture = pdf::pdf_page_image_path(folder, static_cast<std::uint64_t>(k)).string();
          if (read.words.empty() || read.angle != 0) {
            auto drawn = pdf::draw_page(doc, k, folder);
            if (!drawn) return fail(drawn.error());
          }
          pictures.push_back(std::move(picture));
          words.push_back(std::move(read));
          sizes.push_back(size);
          return ok();
        });
    if (!visited) return fail(visited.error());
    const auto count = static_cast<std::int32_t>(pictures.size());
    if (auto recorded = pdf::record_page_source(folder, path, count); !recorded) return fail(recorded.error());
  } else {
    pictures.emplace_back(path);
  }

  TableScanResult result{std::string(path), pdf::file_name_or_unknown(path), {}};
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    PageBoxes page;
    // Known without drawing for an upright page read from its words.
    pdf::PicturePixels size;
    if (i < words.size() && !words[i].words.empty()) {
      auto shown = page_as_read(pictures[i], words[i].angle, i, folder);
      if (!shown) return fail(shown.error());
      if (words[i].angle == 0) size = sizes[i];
      page = PageBoxes{std::move(words[i].words), std::string(kSourcePdf), std::move(*shown)};
    } else {
      auto read = read_by_ocr(engine, pictures[i], i, folder);
      if (!read) return fail(read.error());
      page = std::move(*read);
    }
    if (size.width == 0) {
      const auto decoded = image::decode_image_file(page.image);
      if (!decoded) return fail(decoded.error());
      size = {decoded->width, decoded->height};
    }
    const float aspect = engine::picture_aspect(size.width, size.height);
    TableRows rows = build_table_grid(page.boxes, aspect);
    repair_column_marks(rows);
    result.pages.push_back({std::move(rows), std::move(page.source), std::move(page.image)});
  }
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
