#pragma once
// The rule families of the receipt field parser, one a file, shared with parse_receipt_fields
// (fields.cpp), which runs them in order: the vendor (fields_vendor.cpp), the document's numbers and
// kind (fields_numbers.cpp), the payment (fields_payment.cpp), the totals (fields_totals.cpp) and the
// fields read on weak evidence (fields_doubts.cpp).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract/layout.hpp"
#include "records/records.hpp"
#include "util/regex.hpp"

namespace velmora::extract::detail {

inline constexpr std::size_t kMinVendorChars = 2;
// A card slip's approval number, Korean and English.
extern const regex::Pattern kApproval;
extern const regex::Pattern kEnglishApproval;

// How a vendor was found: after its label, or by a weaker rule (a company mark, an addressee, a top
// row).
enum class VendorRule { Label, Company, Addressee, TopRow };

struct Found {
  std::string value;
  std::optional<std::size_t> row;
  VendorRule rule = VendorRule::Label;
};

// The letters a shop's name is written in: Hangul syllables and Latin letters.
std::size_t name_letters(std::string_view v);
// Where a label first stands in the row, as printed or letter-spaced; `length` is its length there.
std::size_t find_label(std::string_view row, std::string_view label, std::size_t& length);
// The supplier's name.
Found find_vendor(const std::vector<Row>& rows, const std::vector<std::string>& compact);

// The business registration number.
Found find_biz_no(const std::vector<Row>& rows, const std::vector<std::string>& compact);
// The digits of every number on the document that names something rather than counts money.
std::vector<std::string> document_numbers(const std::vector<Row>& rows);
// The document's kind by its title and words.
std::string doc_type_of(std::string_view compact);
// The approval number of an electronic tax invoice by its digits.
std::string tax_invoice_approval(const std::vector<Row>& rows);

std::string payment_method_of(std::string_view compact);
// A card slip's company, number, approval and instalment terms.
void read_card_payment(const std::vector<Row>& rows, const std::vector<std::vector<Cell>>& cells,
                       const std::vector<std::string>& texts, const std::string& full, const std::string& compact,
                       records::ExtractedFields& f);

// The largest amount printed with grouped thousands on two rows or more, more rows than `items`
// of that amount take: what a slip whose total label was not read prints as its total, its
// payment and its card's charge.
std::optional<std::int64_t> repeated_amount(const std::vector<Row>& rows, std::span<const records::LineItem> items);
// The total from other amounts when no total was printed: supply + VAT, else `repeated` (see
// repeated_amount), else the items' sum; none when the sum does not fit.
std::optional<std::int64_t> fallback_total(const records::ExtractedFields& f,
                                           std::optional<std::int64_t> repeated = std::nullopt);
bool has(const std::vector<std::string>& keys, std::string_view key);
// A supply and a tax of opposite signs taken both negative and marked for the user to check.
void restore_lost_minus(records::ExtractedFields& f);
// The total differs from supply + VAT, or from the item lines when they do not make up the supply.
bool total_disagrees(const records::ExtractedFields& f);
// A total borne out by its label on a line of the document's own text, by supply + VAT or the items.
bool total_confirmed(const records::ExtractedFields& f, float label_confidence);

// Keys of the fields whose evidence is weak.
std::vector<std::string_view> weak_fields(const records::ExtractedFields& f, const std::vector<Row>& rows,
                                          const Found& vendor, bool biz_no_in_block, std::string_view compact);

}  // namespace velmora::extract::detail
