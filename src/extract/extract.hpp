#pragma once
// Reading document fields from the recognised lines of one page, and the checks that turn fields
// into advice for the user. The documents a PDF's pages hold are in pages.hpp.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"

namespace velmora::timeutil {
class Clock;
}

namespace velmora::extract {

// The document field parser: from the recognised lines of one picture or PDF page to the fields of
// a receipt, card slip, tax invoice, estimate, statement or business card, already checked by
// `finalize_fields`. Rule-based (word tables, patterns, box geometry); it never fails: what it
// cannot find stays empty and the checks say so. `clock` gives the local year of the date search
// and today for the checks.
records::ExtractedFields parse_receipt_fields(std::span<const records::OcrLine> lines, const timeutil::Clock& clock);

// The lines with what a word processor wrapped at the page's right edge read back onto the line it
// left: the first line of the next row goes after a line that ends in a value's label with no value
// ("상호", "세액"), in a number cut after a hyphen ("20230729-10000000-") or in a company form alone
// ("주식회사", "(주)"), when every line of that next row stands left of it (values under their labels
// stand under them) and it holds what the label takes. Other lines stay as they are, in order.
std::vector<records::OcrLine> rejoin_wrapped_lines(std::span<const records::OcrLine> lines);

// The first warning of fields whose total was not printed but made up from other amounts.
inline constexpr std::string_view kFallbackWarning = "합계 표시를 찾지 못해 다른 금액으로 계산했습니다.";

// The checks: `finalize_fields` rewrites only `warnings` (sentences, in check order) and `suspects`
// (`low_confidence`, then every key a failed check names, each once); it is idempotent on one day.
// Amounts may be any 64-bit value (the ledger runs these checks on imported rows): sums are taken
// in 128 bits and printed exactly. Today is the local calendar date of `clock`.
void finalize_fields(records::ExtractedFields& fields, const timeutil::Clock& clock);

// Whether a trade name read off a page is in doubt: it holds a character no name holds (a stray
// mark, an ideograph among Hangul), or, read off a picture, it starts with a syllable a recogniser
// makes of the company mark "(주)" ("주", "쥐", "뚜" …) with no bracket left.
bool name_in_doubt(std::string_view name, bool read_off_picture);

// The keys of the fields left empty that the page prints, or cut short, so that a reading that
// missed them is in doubt: what a tax invoice or an invoice always prints (the supply and, on a tax
// invoice, its tax; the items; the buyer and the buyer's number), on any page an amount or number
// whose label the page's text (`compact`, without blanks) holds (supply, tax, the business number, an
// invoice's approval number), and an approval number of other than 24 digits.
std::vector<std::string_view> unread_or_cut_fields(const records::ExtractedFields& f, std::string_view compact);

// Whether a document's items rest on weak evidence, whatever they add up to: a name holding the
// pieces of a number, or read off a picture (`read_off_picture`) holding an ideograph, a mark no
// name holds or a bare number before it; a count times its price that is not its amount.
bool items_in_doubt(std::span<const records::LineItem> items, bool read_off_picture);

struct DocDate {
  std::string date;                 // YYYY-MM-DD, or empty
  std::optional<std::size_t> line;  // index of the line it was read from
};

// The first valid date: keyword lines first (거래일, 승인일, …), then every line from the top.
DocDate find_doc_date(std::span<const std::string> lines, const timeutil::Clock& clock);

}  // namespace velmora::extract
