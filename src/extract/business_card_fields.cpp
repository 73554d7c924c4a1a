// A business card among the documents: the card reader's test, refused for a page that prints an
// amount or an item line, and then the card's own fields.
#include <algorithm>

#include "card/card.hpp"
#include "extract/checks.hpp"
#include "extract/fields.hpp"
#include "extract/values.hpp"
#include "util/regex.hpp"

namespace velmora::extract {

namespace {

// Money as a document prints it: grouped in threes by commas (cents allowed), with 원, or after a
// currency sign. A card's numbers (phones, zip codes, rooms) are never written so.
const regex::Pattern kMoney(R"(\d{1,3}(?:,\d{3})+(?:\.\d{1,2})?(?!\d)|\d\s?원(?![가-힣])|[₩￦$€]\s*\d)");
constexpr std::size_t kPhoneDigits = 8;

// An item line whose quantity and price agree (펜 2 500, 아메리카노 2 4,500 9,000); rows of eight
// or more digits are phone numbers, whatever their spacing.
bool is_priced_item_line(std::string_view row) {
  if (is_summary_line(row) || digits_only(row).size() >= kPhoneDigits) return false;
  const auto item = parse_line_item(row);
  return item && item->quantity && item->unit_price;
}

}  // namespace

std::optional<records::ExtractedFields> business_card_fields(std::span<const records::OcrLine> lines,
                                                             std::span<const std::string> rows,
                                                             const timeutil::Clock& clock) {
  // An invoice whose letterhead carries an e-mail address is still an invoice.
  if (!card::looks_like_business_card(lines)) return std::nullopt;
  if (std::any_of(rows.begin(), rows.end(),
                  [](const std::string& r) { return kMoney.contains(r) || is_priced_item_line(r); })) {
    return std::nullopt;
  }
  records::ExtractedFields f;
  f.doc_type = std::string(records::doc_type::kBusinessCard);
  f.card = card::parse_business_card(lines);
  f.vendor = f.card->company;
  finalize_fields(f, clock);
  return f;
}

}  // namespace velmora::extract
