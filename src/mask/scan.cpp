// The masking scan: every page of a picture or PDF, its text from the page's text layer or by OCR
// of the upright picture, then the page's findings. A PDF page read from its text is not drawn.
#include <filesystem>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "engine/flatten.hpp"
#include "engine/model_runner.hpp"
#include "engine/page_ocr.hpp"
#include "image/image.hpp"
#include "mask/mask.hpp"
#include "util/file_kind.hpp"
#include "util/file_naming.hpp"
#include "util/text.hpp"

namespace velmora::mask {

namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t kFullTurn = 360;

struct PageText {
  std::vector<records::OcrLine> lines;
  std::string image;  // the picture the lines refer to
  records::TextSource source = records::TextSource::Ocr;
};

// Reads page `index` (0-based) by OCR: opened upright, flattened when it is a photographed sheet,
// turned by the user's angle or by the search for the upright reading. The file itself is the page
// picture only when OCR read exactly its pixels; otherwise the picture read is saved as
// "straight-{index:03}.png" in the work folder.
Result<PageText> read_by_ocr(const engine::ModelRunner& runner, const std::string& picture_path, std::size_t index,
                             std::uint16_t rotate, const fs::path& folder) {
  auto opened = image::open_image(picture_path);
  if (!opened) return fail(fmt::format("{}쪽 그림을 열 수 없어요: {}", index + 1, opened.error()));
  const std::optional<image::Image> flat = engine::flatten_document(opened->image.view());
  const image::ImageView base = flat ? flat->view() : opened->image.view();

  image::Image read_picture;
  std::vector<records::OcrLine> lines;
  bool turned = false;
  if (rotate % kFullTurn != 0) {
    // The user's angle replaces the search; an angle that is no quarter turn turns nothing.
    const image::Image rotated = image::rotate_image(base, rotate);
    auto reading = engine::ocr_image(runner, rotated.view(), true);
    if (!reading) return fail(reading.error());
    read_picture = std::move(reading->picture);
    lines = std::move(reading->lines);
    turned = true;
  } else {
    auto reading = engine::ocr_upright(runner, base, true);
    if (!reading) return fail(reading.error());
    read_picture = std::move(reading->picture);
    lines = std::move(reading->lines);
    turned = reading->angle != 0;
  }

  bool as_file = !flat && !turned && !opened->oriented;
  if (as_file) {
    // A straightened skew changes the size: then the file no longer shows what was read.
    const auto stored = image::decode_image_file(picture_path);
    as_file = stored && stored->width == read_picture.width() && stored->height == read_picture.height();
  }
  std::string shown = picture_path;
  if (!as_file) {
    const fs::path saved = folder / fmt::format("straight-{:03}.png", index);
    if (auto written = image::save_image(read_picture.view(), saved); !written) return fail(written.error());
    shown = saved.string();
  }
  return PageText{std::move(lines), std::move(shown), records::TextSource::Ocr};
}

// Finding boxes as they lie once their picture is turned clockwise by `angle` degrees.
std::vector<Finding> turn_findings(std::vector<Finding> found, std::uint32_t angle) {
  if (angle == 0) return found;
  for (Finding& f : found) {
    const auto turned = pdf::turn_lines({records::OcrLine{"", 1.0f, f.x1, f.y1, f.x2, f.y2}}, angle);
    f.x1 = turned[0].x1;
    f.y1 = turned[0].y1;
    f.x2 = turned[0].x2;
    f.y2 = turned[0].y2;
  }
  return found;
}

}  // namespace

Result<MaskDoc> mask_scan_job(std::string_view path, const pii::MaskOptions& options,
                              const engine::ModelRunner* runner, const ScanEnv& env, const fs::path& folder) {
  MaskDoc doc{std::string(path), naming::file_name_or_unknown(path), files::is_pdf(fs::path(path)), {}, {}};
  if (auto made = pdf::create_pdf_work_dir(folder); !made) return fail(made.error());

  // A PDF page with usable text is read from it; its picture is left for the record to draw when
  // the page is shown or saved. Other pages, and a picture, are read by OCR from their pictures.
  std::vector<pdf::PdfPageText> texts;
  if (doc.is_pdf) {
    auto read = pdf::pdf_page_texts(env.pdf, path, folder);
    if (!read) return fail(read.error());
    texts = std::move(*read);
    for (const pdf::PdfPageText& t : texts) doc.page_sizes.emplace_back(t.width, t.height);
    const auto count = static_cast<std::int32_t>(texts.size());
    if (auto recorded = pdf::record_page_source(folder, path, count); !recorded) return fail(recorded.error());
  }
  const std::size_t page_count = doc.is_pdf ? texts.size() : 1;

  // Every page's rows first: a value found on one page is hidden on all of them.
  struct ReadPage {
    MaskPage page;
    std::vector<read::CharRow> rows;
    std::uint16_t angle = 0;
  };
  std::vector<ReadPage> read_pages;
  for (std::size_t i = 0; i < page_count; ++i) {
    PageText page;
    pdf::PicturePixels size;  // known without drawing for a page read from its text
    std::optional<std::vector<records::OcrLine>> layer =
        doc.is_pdf ? std::move(texts[i].layer) : pdf::read_text_layer(std::string(path));
    if (layer) {
      std::string shown = doc.is_pdf ? pdf::pdf_page_image_path(folder, i).string() : std::string(path);
      page = PageText{std::move(*layer), std::move(shown), records::TextSource::Text};
      if (doc.is_pdf) size = texts[i].picture;
    } else {
      if (runner == nullptr) return fail(std::string(env.no_model));
      const std::string picture = doc.is_pdf ? texts[i].picture_path : std::string(path);
      auto read = read_by_ocr(*runner, picture, i, options.rotate, folder);
      if (!read) return fail(read.error());
      page = std::move(*read);
    }
    if (size.width == 0) {
      const auto decoded = image::decode_image_file(page.image);
      if (!decoded) return fail(decoded.error());
      size = {decoded->width, decoded->height};
    }
    float aspect = engine::picture_aspect(size.width, size.height);
    // Text that runs down or up a turned PDF page is found upright; its boxes go back onto the
    // page as shown, which the masked copy keeps.
    const std::uint16_t angle = page.source == records::TextSource::Text ? pdf::text_layer_turn(page.lines, aspect) : 0;
    if (angle % 180 != 0) aspect = 1.0f / aspect;
    read_pages.push_back({MaskPage{std::move(page.image), size.width, size.height, page.source, {}},
                          read::page_rows(pdf::turn_lines(std::move(page.lines), angle), aspect), angle});
  }

  // What every output of this file hides: found in the paragraphs the text outputs read (page by
  // page, each after its page mark) by the rules and the model, boxed where they stand, and the
  // values of those and of the layout, boxed wherever else they stand.
  std::vector<std::string> paragraphs;
  struct Source {
    std::size_t page = 0;
    std::vector<std::size_t> rows;  // empty for a page mark
  };
  std::vector<Source> sources;
  pii::FoundValues values;
  for (std::size_t i = 0; i < read_pages.size(); ++i) {
    if (doc.is_pdf) {
      paragraphs.push_back(fmt::format(fmt::runtime(read::kPageMark), i + 1));
      sources.push_back({i, {}});
    }
    for (read::ReadingLine& line : read::reading_lines(read_pages[i].rows)) {
      paragraphs.push_back(std::move(line.text));
      sources.push_back({i, std::move(line.rows)});
    }
    pii::add_page_values(values, read_pages[i].rows, options);
  }
  std::vector<pii::DocFinding> found = pii::find_rule_spans(paragraphs, options);
  pii::find_ner_spans(env.ner, env.models, paragraphs, options, found);
  pii::add_found_values(values, paragraphs, found);

  // Each finding of a paragraph on the rows it is made of: the joins between rows hold nothing.
  std::vector<std::vector<pii::RowSpan>> on_rows(read_pages.size());
  const std::size_t join = text::code_point_count(read::kRowJoin);
  for (const pii::DocFinding& f : found) {
    const Source& from = sources[f.para];
    std::size_t at = 0;
    for (const std::size_t r : from.rows) {
      const std::size_t length = read_pages[from.page].rows[r].extents.size();
      const std::size_t a = std::max(f.a, at);
      const std::size_t b = std::min(f.b, at + length);
      if (a < b) on_rows[from.page].push_back({r, f.kind, a - at, b - at});
      at += length + join;
    }
  }

  for (std::size_t i = 0; i < read_pages.size(); ++i) {
    ReadPage& p = read_pages[i];
    p.page.findings = turn_findings(page_findings(p.rows, options, values, on_rows[i]), (360 - p.angle) % 360);
    doc.pages.push_back(std::move(p.page));
  }
  return doc;
}

std::size_t findings_on(const MaskDoc& doc) {
  std::size_t n = 0;
  for (const MaskPage& page : doc.pages) {
    for (const Finding& f : page.findings) n += f.on ? 1 : 0;
  }
  return n;
}

}  // namespace velmora::mask
