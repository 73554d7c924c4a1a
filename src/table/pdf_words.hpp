#pragma once
// The PDF text pass of table extraction: each page's own characters joined into words, as boxes
// in fractions of the page as it reads (confidence 1.0): a page whose text runs down or up the
// shown page, or stands on its head, is read turned upright. A page gives no words, and so is read
// by OCR, when it has no size, has no loadable text, or holds fewer than 10 characters.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pdf/pdf.hpp"
#include "records/records.hpp"
#include "util/result.hpp"

namespace velmora::table {

// The words of one page, in fractions of the page picture turned clockwise by `angle` degrees
// (0, 90, 180 or 270), the turn that stands its text upright.
struct PageWords {
  std::vector<records::OcrLine> words;
  std::uint16_t angle = 0;
};

// The words of one page read with pdf::load_page_chars; none for a page without size or text.
PageWords page_words(pdf::PdfPageChars page);

// One word list per page, in page order, all read under one holding of the engine lock. Errors:
// those of binding and opening (password markers included), unchanged, and why the engine host
// ended when it dies on the way.
Result<std::vector<PageWords>> pdf_page_words(pdf::PdfEnv env, std::string_view path);

namespace detail {

// The words of one page of `width` x `height` points from its characters in engine order: a
// character joins the word before it when it starts less than 0.15 of its height after the word
// ends (or overlaps it by less than half its height) and its centre is less than half its height
// from the word's; white space and controls end a word; characters without a box are skipped.
std::vector<records::OcrLine> join_page_chars(std::span<const pdf::PdfChar> chars, float width, float height);

}  // namespace detail
}  // namespace velmora::table
