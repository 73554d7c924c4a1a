#include "table/pdf_words.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "util/text.hpp"

namespace velmora::table {
namespace {

constexpr float kLeastCharHeight = 0.000001f;
constexpr float kJoinGap = 0.15f;      // × character height: a larger gap starts a word
constexpr float kJoinOverlap = -0.5f;  // × character height: a deeper overlap starts a word
constexpr float kJoinOffset = 0.5f;    // × character height between vertical centres
constexpr std::size_t kLeastChars = 10;

bool is_separator(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || text::is_white_space(c); }

char32_t scalar_or_space(std::uint32_t code) {
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return U' ';
  return static_cast<char32_t>(code);
}

}  // namespace

std::vector<records::OcrLine> detail::join_page_chars(std::span<const pdf::PdfChar> chars, float width, float height) {
  std::vector<records::OcrLine> words;
  std::optional<records::OcrLine> word;
  const auto end_word = [&] {
    if (word) words.push_back(std::move(*word));
    word.reset();
  };
  for (const pdf::PdfChar& ch : chars) {
    const char32_t c = scalar_or_space(ch.code);
    if (!ch.has_box) continue;  // skipped, the word goes on
    if (is_separator(c)) {
      end_word();
      continue;
    }
    // PDF y grows upwards, the box's downwards.
    const float x1 = std::min(ch.left, ch.right) / width;
    const float x2 = std::max(ch.left, ch.right) / width;
    const float y1 = 1.0f - std::max(ch.top, ch.bottom) / height;
    const float y2 = 1.0f - std::min(ch.top, ch.bottom) / height;
    if (word) {
      const float h = std::max(y2 - y1, kLeastCharHeight);
      const float dx = (x1 - word->x2) * width / height;
      const float dy = std::abs((word->y1 + word->y2) / 2.0f - (y1 + y2) / 2.0f);
      if (dx > kJoinOverlap * h && dy < kJoinOffset * h && dx < kJoinGap * h) {
        text::append_utf8(word->text, c);
        word->x2 = std::max(word->x2, x2);
        word->y1 = std::min(word->y1, y1);
        word->y2 = std::max(word->y2, y2);
        continue;
      }
      end_word();
    }
    records::OcrLine started{std::string(), 1.0f, x1, y1, x2, y2};
    text::append_utf8(started.text, c);
    word = std::move(started);
  }
  end_word();

  std::size_t count = 0;
  for (const records::OcrLine& w : words) count += text::code_point_count(w.text);
  if (count < kLeastChars) words.clear();
  return words;
}

PageWords page_words(pdf::PdfPageChars page) {
  const float w = page.width;
  const float h = page.height;
  if (!(w > 0.0f) || !(h > 0.0f) || !page.chars) return {};
  // Words where the text reads across: the page as shown, turned once more when its text runs
  // down or up it.
  const pdf::CharsAsRead read = pdf::chars_as_read(std::move(*page.chars), w, h, page.rotation);
  return PageWords{detail::join_page_chars(read.chars, read.width, read.height), static_cast<std::uint16_t>(read.turn * 90)};
}

Result<std::vector<PageWords>> pdf_page_words(pdf::PdfEnv env, std::string_view path) {
  auto session = pdf::open_pdf_session(env, path);
  if (!session) return fail(session.error());
  std::vector<PageWords> pages(static_cast<std::size_t>(std::max(session->page_count, 0)));
  for (std::int32_t i = 0; i < session->page_count; ++i) {
    auto page = pdf::load_page_chars(session->doc, i);
    if (!page) {
      // A page the engine cannot read goes to OCR; a dead engine host fails the file.
      if (session->doc.engine_lost()) return fail(page.error());
      continue;
    }
    pages[static_cast<std::size_t>(i)] = page_words(std::move(*page));
  }
  return pages;
}

}  // namespace velmora::table
