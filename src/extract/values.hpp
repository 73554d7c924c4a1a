#pragma once
// The value readers of the document parsers: the amount printed after a label, whole amounts, item
// lines, and the test that tells summary lines from item lines; with the small text normalisers the
// parsers share (the document date, find_doc_date, is declared in extract.hpp). Pure functions (find_doc_date also reads the clock's local
// year); they never fail: what is not there gives none, the empty text or false. Amounts have at
// most 13 digits, so nothing read here overflows.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "extract/extract.hpp"
#include "records/records.hpp"
#include "util/text.hpp"

namespace velmora::timeutil {
class Clock;
}

namespace velmora::extract {

struct LabelledAmount {
  std::optional<std::int64_t> amount;
  std::optional<std::size_t> line;
};

// What an amount after a label may not run into or be. The amount after a keyword is sought only
// up to the next of `stop_words` (so a line holding several labels gives each its own amount) and,
// for a keyword inside parentheses, up to their close; a number whose digits are one of `not_amounts`
// (approval, card and registration numbers of the document) is passed over.
struct AmountBounds {
  std::span<const std::string_view> stop_words;
  std::span<const std::string> not_amounts;
};

// The last amount after the first keyword that has one, keywords in order before lines (last line
// first), and that `fits` when given; blanks are removed from each line before it is searched.
LabelledAmount find_labelled_amount(std::span<const std::string> lines, std::span<const std::string_view> keywords,
                                    const AmountBounds& bounds = {}, const std::function<bool(std::int64_t)>& fits = {});

// The line without its parenthesised remarks that say something is included ("(부가세 1,090원
// 포함)", "(VAT포함)"): such a remark names a part of the amount beside it, never the amount.
std::string drop_included_remarks(std::string_view line);

// The line without its parenthesised rates ("Tax (VAT 10%)"): a rate is no amount.
std::string drop_rate_remarks(std::string_view line);

// The text as one amount (₩/￦/\ before and 원 after allowed), or none.
std::optional<std::int64_t> parse_whole_amount(std::string_view text);

// The number of the text's ASCII digits when there are 1 to 13 of them.
std::optional<std::int64_t> parse_amount_digits(std::string_view text);

// A total, tax, payment, document-header or date line rather than an item line.
bool is_summary_line(std::string_view text);

// A number token of an item line: digits with an optional fraction and unit word (2, 1.5, 3잔).
bool is_quantity_token(std::string_view token);

// The line without its blanks, as labels and amounts are sought in it, but for one blank kept
// between a digit and a number grouped in thousands after it: "합계 3 27,000" is a count and an
// amount, never 327,000.
std::string compact_amount_text(std::string_view line);

// A road address with its building number ("광주광역시 동구 금남로 88"), which is never an item.
bool is_address_line(std::string_view text);

// A discount line ("할인 -2,000", "쿠폰할인 △1,500"): its name and the amount as a negative item.
std::optional<records::LineItem> parse_discount_line(std::string_view text);

// One item line: name, quantity, unit price and amount (always set), or none.
std::optional<records::LineItem> parse_line_item(std::string_view text);

// The name trimmed and without trailing "*", "＊", "×", "_", "·" and ":".
std::string clean_item_name(std::string_view text);

// Letters that OCR confuses with digits turned into those digits (B→8, O→0, I→1, S→5, Z→2, …).
std::string normalize_ocr_digits(std::string_view text);

// Whether any of the words occurs in the text.
bool contains_any(std::string_view text, std::span<const std::string_view> words);

using text::digits_only;
using text::replace_all;
using text::strip_spaces;

}  // namespace velmora::extract
