// A page as a picture file with its text layer beside it.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <compare>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "pdf/pdf.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/numeric.hpp"
#include "util/text.hpp"

namespace velmora::pdf {

namespace fs = std::filesystem;

namespace {

constexpr float kLongSide = 2000.0f;
// Page pictures are mostly flat paper: unfiltered rows at zlib level 1 encode in about a third of
// the time of the default, for a larger file in the work folder.
constexpr int kPagePngLevel = 1;

std::string render_failed(std::int64_t page, std::string_view why) {
  return fmt::format("{}페이지 렌더링 실패: {}", page, why);
}

std::string save_failed(std::int64_t page, std::string_view why) {
  return fmt::format("{}페이지 저장 실패: {}", page, why);
}

// The text layer written beside `picture` when the page's text is usable; every failure is silent.
void write_text_layer(PdfPage& page, const fs::path& picture) {
  if (auto lines = page_text_layer(page)) (void)files::atomic_write(text_layer_path(picture), ocr_lines_to_json(*lines));
}

// A layer holding Hangul is taken as it is; one without is judged by its words when it has at least
// kLeastJudgedWords, and set aside when kMostGarbled of them or more are garbled.
constexpr float kSomeHangul = 0.05f;
constexpr std::size_t kLeastJudgedWords = 5;
constexpr float kMostGarbled = 0.1f;

bool is_unreadable(char32_t c) {
  return c == U'\uFFFD' || c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF);
}

}  // namespace

std::optional<std::vector<records::OcrLine>> page_text_layer(PdfPageChars page) {
  const float w = page.width;
  const float h = page.height;
  if (!(w > 0) || !(h > 0) || !page.chars) return std::nullopt;
  PdfTextSegments segments = pdf_text_segments(std::move(*page.chars), w, h, page.rotation);
  if (!text_is_usable(segments.lines) || !text_layer_plausible(segments.lines)) return std::nullopt;
  // As the layer's file is read back: a number that is not finite is written as null, which no
  // reader takes.
  for (const records::OcrLine& l : segments.lines) {
    if (!std::isfinite(l.x1) || !std::isfinite(l.y1) || !std::isfinite(l.x2) || !std::isfinite(l.y2)) {
      return std::nullopt;
    }
  }
  // Rows are ordered where the text reads across, then placed back on the page as shown, so a
  // page whose text runs down the picture keeps its reading order (text_layer_turn reads it back).
  const auto back = static_cast<std::uint32_t>((4 - segments.turn) % 4 * 90);
  return turn_lines(order_text_rows(std::move(segments.lines)), back);
}

std::optional<std::vector<records::OcrLine>> page_text_layer(PdfPage& page) {
  if (!(page.width() > 0) || !(page.height() > 0)) return std::nullopt;
  auto chars = page_chars(page);
  if (!chars) return std::nullopt;
  return page_text_layer(PdfPageChars{page.width(), page.height(), page.rotation(), std::move(*chars)});
}

Result<PicturePixels> page_picture_size(const PdfPage& page, std::int32_t index) {
  return page_picture_size(page.width(), page.height(), index);
}

Result<PicturePixels> page_picture_size(float w, float h, std::int32_t index) {
  float s = kLongSide / w;
  if (s * h > kLongSide) s = kLongSide / h;
  const std::int32_t width = sat_cast<std::int32_t>(std::round(w * s));
  const std::int32_t height = sat_cast<std::int32_t>(std::round(h * s));
  // Extreme proportions round one side to nothing: there is no picture to make.
  if (width <= 0 || height <= 0) {
    return fail(render_failed(std::int64_t{index} + 1, fmt::format("그림 크기 {}×{}", width, height)));
  }
  return PicturePixels{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

fs::path pdf_page_image_path(const fs::path& folder, std::uint64_t index) {
  return folder / fmt::format("page-{:03}.png", index + 1);
}

fs::path text_layer_path(const fs::path& picture) {
  fs::path layer = picture;
  layer += ".textlayer.json";
  return layer;
}

Result<std::string> render_pdf_page(PdfPage& page, std::int32_t index, const fs::path& folder) {
  const std::int64_t number = std::int64_t{index} + 1;
  const fs::path path = pdf_page_image_path(folder, static_cast<std::uint64_t>(index));
  std::error_code ec;
  if (fs::exists(path, ec)) return path.string();
  const auto start = std::chrono::steady_clock::now();

  const auto size = page_picture_size(page, index);
  if (!size) return fail(size.error());
  auto rgba = render_page_pixels(page, size->width, size->height);
  if (!rgba) return fail(render_failed(number, rgba.error()));
  const image::Image rgb = image::convert_image(rgba->view(), image::PixelFormat::Rgb8);
  auto png = image::encode_png(rgb.view(), kPagePngLevel, false);
  if (!png) return fail(save_failed(number, png.error()));

  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  auto staged = files::SafeWrite::begin(path);
  if (!staged) return fail(save_failed(number, staged.error()));
  if (auto w_ok = staged->write(bytes); !w_ok) return fail(save_failed(number, w_ok.error()));
  // The layer goes first, so a page picture is never seen without it.
  write_text_layer(page, path);
  if (auto committed = staged->commit(); !committed) return fail(save_failed(number, committed.error()));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  logging::log_line("INFO", logging::format_capped("PDF {}쪽 렌더링 {}ms", number, ms.count()));
  return path.string();
}

bool text_is_usable(std::span<const records::OcrLine> lines) {
  std::size_t chars = 0;
  std::size_t bad = 0;
  for (const records::OcrLine& line : lines) {
    std::size_t pos = 0;
    while (pos < line.text.size()) {
      const auto cp = text::next_code_point(line.text, pos);
      if (!cp || text::is_white_space(*cp)) continue;
      ++chars;
      if (is_unreadable(*cp)) ++bad;
    }
  }
  return chars >= 10 && 10 * bad <= chars;
}

namespace {

// A word a Latin-only OCR made of Korean glyphs: a mark no word holds ("SHA|", "17}"), or a small
// letter followed by a capital ("FKEAt", "oH", "SoS").
bool is_garbled_word(std::string_view token) {
  constexpr std::string_view kStrayMarks = "|~{}\\^`";
  if (token.find_first_of(kStrayMarks) != std::string_view::npos) return true;
  for (std::size_t i = 1; i < token.size(); ++i) {
    if (token[i - 1] >= 'a' && token[i - 1] <= 'z' && token[i] >= 'A' && token[i] <= 'Z') return true;
  }
  return false;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

float hangul_share(std::span<const records::OcrLine> lines) {
  std::size_t letters = 0;
  std::size_t hangul = 0;
  for (const records::OcrLine& line : lines) {
    std::size_t pos = 0;
    while (pos < line.text.size()) {
      const auto cp = text::next_code_point(line.text, pos);
      if (!cp || !text::is_alphabetic(*cp)) continue;
      ++letters;
      if (text::is_hangul_syllable(*cp)) ++hangul;
    }
  }
  return letters == 0 ? 0.0f : static_cast<float>(hangul) / static_cast<float>(letters);
}

bool text_layer_plausible(std::span<const records::OcrLine> lines) {
  if (hangul_share(lines) >= kSomeHangul) return true;
  std::size_t words = 0;
  std::size_t garbled = 0;
  for (const records::OcrLine& line : lines) {
    for (const std::string_view token : text::split_white_space(line.text)) {
      if (std::count_if(token.begin(), token.end(), is_ascii_letter) < 2) continue;
      ++words;
      if (is_garbled_word(token)) ++garbled;
    }
  }
  return words < kLeastJudgedWords || static_cast<float>(garbled) < kMostGarbled * static_cast<float>(words);
}

std::vector<records::OcrLine> order_text_rows(std::vector<records::OcrLine> lines) {
  const auto total_less = [](float a, float b) { return std::strong_order(a, b) < 0; };
  std::stable_sort(lines.begin(), lines.end(), [&](const records::OcrLine& a, const records::OcrLine& b) {
    return total_less(a.y1 + a.y2, b.y1 + b.y2);
  });
  std::vector<records::OcrLine> out;
  std::vector<records::OcrLine> row;
  const auto flush = [&] {
    if (row.size() >= 2) {
      std::stable_sort(row.begin(), row.end(),
                       [&](const records::OcrLine& a, const records::OcrLine& b) { return total_less(a.x1, b.x1); });
    }
    for (records::OcrLine& line : row) out.push_back(std::move(line));
    row.clear();
  };
  for (records::OcrLine& line : lines) {
    if (!row.empty()) {
      // Compared with the line added last, so a row may drift over slightly offset lines.
      const records::OcrLine& prev = row.back();
      const float c_prev = (prev.y1 + prev.y2) * 0.5f;
      const float c_line = (line.y1 + line.y2) * 0.5f;
      const float tallest = std::max(prev.y2 - prev.y1, line.y2 - line.y1);
      if (!(0.5f * tallest > std::fabs(c_line - c_prev))) flush();
    }
    row.push_back(std::move(line));
  }
  flush();
  return out;
}

std::string ocr_lines_to_json(const std::vector<records::OcrLine>& lines) {
  json::Json array = json::Json::array();
  for (const records::OcrLine& line : lines) array.push_back(records::to_json(line));
  return json::dump(array);
}

}  // namespace velmora::pdf
