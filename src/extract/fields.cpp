// The fields of a receipt, invoice or tax invoice read off its rows: parse_receipt_fields runs the
// rule families (fields_*.cpp) in their order, and the label clean-up.
#include "extract/fields.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "extract/checks.hpp"
#include "extract/field_tables.hpp"
#include "extract/fields_parts.hpp"
#include "extract/items.hpp"
#include "extract/label_grid.hpp"
#include "extract/layout.hpp"
#include "extract/parties.hpp"
#include "extract/values.hpp"
#include "util/ascii.hpp"
#include "util/numeric.hpp"
#include "util/text.hpp"

namespace velmora::extract {

namespace {

using records::ExtractedFields;
using namespace detail;

constexpr float kLowConfidence = 0.9f;
constexpr std::string_view kUnconfirmedWarning =
    "합계가 공급가액 + 부가세나 품목 금액의 합으로 확인되지 않습니다. 원본과 비교해 주세요.";
// Titles of documents that are no receipt and have no kind of their own here.
constexpr std::array<std::string_view, 5> kOtherTitles = {"청구서", "발주서", "납품서", "주문서", "계약서"};

// The amount printed under the first of the labels that heads a column of a label row.
std::optional<std::int64_t> amount_under(const std::vector<std::vector<Cell>>& cells,
                                         std::span<const std::string_view> labels) {
  const auto v = detail::value_under_label(cells, labels, detail::ValueKind::Amount);
  if (!v) return std::nullopt;
  std::string_view t = text::trim(*v);
  const bool negative = t.starts_with('-');
  if (negative) t.remove_prefix(1);
  const auto a = parse_whole_amount(t);
  if (!a) return std::nullopt;
  return negative ? -*a : *a;
}

// Whether `vat` is the tenth of `supply` a receipt prints, within its rounding.
bool tenth_of(std::int64_t supply, std::int64_t vat) {
  constexpr std::int64_t kRounding = 10;
  return std::llabs(supply - vat * 10) <= kRounding + std::llabs(supply) / 100;
}

}  // namespace

records::ExtractedFields parse_receipt_fields(std::span<const records::OcrLine> lines, const timeutil::Clock& clock) {
  const std::vector<Row> rows = document_rows(lines);
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const Row& row : rows) texts.push_back(row.text);
  if (auto card = business_card_fields(lines, texts, clock)) return std::move(*card);

  records::ExtractedFields f;
  std::vector<std::string> compact_rows;
  std::string full;
  for (const Row& row : rows) {
    if (!full.empty() || !compact_rows.empty()) full += '\n';
    full += row.text;
    compact_rows.push_back(strip_spaces(row.text));
  }
  const std::string compact = strip_spaces(full);

  const Found vendor = find_vendor(rows, compact_rows);
  f.vendor = vendor.value;
  const Found biz_no = find_biz_no(rows, compact_rows);
  f.biz_no = biz_no.value;
  const auto cells = page_cells(lines);
  // A form with both parties' blocks: the supplier's block names the vendor, the other the buyer.
  const detail::Parties parties = detail::read_parties(cells);
  if (!parties.supplier.name.empty()) f.vendor = parties.supplier.name;
  if (check_biz_no(parties.supplier.biz_no)) f.biz_no = parties.supplier.biz_no;
  f.buyer_name = parties.buyer.name;
  f.buyer_biz_no = parties.buyer.biz_no;
  const DocDate date = find_doc_date(texts, clock);
  f.doc_date = date.date;
  const std::vector<std::string> numbers = document_numbers(rows);
  const AmountBounds bounds{kAmountStops, numbers};
  std::vector<std::string> total_texts;
  total_texts.reserve(texts.size());
  for (const std::string& t : texts) total_texts.push_back(drop_included_remarks(t));
  std::vector<std::string> rate_free;
  rate_free.reserve(texts.size());
  for (const std::string& t : texts) rate_free.push_back(drop_rate_remarks(t));
  const LabelledAmount supply = find_labelled_amount(rate_free, kSupplyKeywords, bounds);
  LabelledAmount vat = find_labelled_amount(rate_free, kVatKeywords, bounds);
  // A tax is a tenth of its supply: a slip printing the tax again (its card section) under a
  // misread amount gives way to the line that bears the supply out.
  if (supply.amount && vat.amount && !tenth_of(*supply.amount, *vat.amount)) {
    const LabelledAmount fitting =
        find_labelled_amount(rate_free, kVatKeywords, bounds, [&](std::int64_t v) { return tenth_of(*supply.amount, v); });
    if (fitting.amount) vat = fitting;
  }
  const LabelledAmount total = find_labelled_amount(total_texts, kTotalKeywords, bounds);
  f.supply_amount = supply.amount;
  f.vat_amount = vat.amount;
  if (!f.supply_amount || !f.vat_amount) {
    if (!f.supply_amount) f.supply_amount = amount_under(cells, kSupplyKeywords);
    if (!f.vat_amount) f.vat_amount = amount_under(cells, kVatKeywords);
  }
  // A card slip prints the supply as plain 금액 over its 부가세 and 합계: taken when the three agree.
  if (!f.supply_amount && vat.amount && total.amount) {
    constexpr std::array<std::string_view, 1> kPlainAmount = {"금액"};
    const LabelledAmount plain = find_labelled_amount(rate_free, kPlainAmount, bounds);
    if (plain.amount && *plain.amount + *vat.amount == *total.amount) f.supply_amount = plain.amount;
  }
  f.total_amount = total.amount ? total.amount : amount_under(cells, kTotalKeywords);
  f.doc_type = doc_type_of(compact);
  // A discount's label may name a card ("제휴카드 할인"): it says nothing of how the bill was paid.
  std::string paid;
  for (const std::string& c : compact_rows) {
    if (!contains(c, "할인")) paid += c;
  }
  f.payment_method = payment_method_of(paid);
  f.items = detail::find_items(rows, f.doc_date);
  // A slip that names no kind but lists items and prints their total is a receipt; a bill or an
  // order names a kind of its own.
  if (f.doc_type == records::doc_type::kOther && f.total_amount && !f.items.empty() && !f.doc_date.empty() &&
      !contains_any(compact, kOtherTitles)) {
    f.doc_type = std::string(records::doc_type::kReceipt);
  }
  std::erase_if(f.items, [&](const records::LineItem& item) {
    return item.amount && std::find(numbers.begin(), numbers.end(), std::to_string(*item.amount)) != numbers.end();
  });
  f.approval_no = tax_invoice_approval(rows);
  read_card_payment(rows, cells, texts, full, compact, f);

  const std::pair<const char*, std::optional<std::size_t>> sources[] = {
      {"vendor", vendor.row},        {"biz_no", biz_no.row},    {"doc_date", date.line},
      {"supply_amount", supply.line}, {"vat_amount", vat.line}, {"total_amount", total.line}};
  for (const auto& [key, row] : sources) {
    if (row && rows[*row].confidence < kLowConfidence) f.low_confidence.emplace_back(key);
  }

  for (const std::string_view key : weak_fields(f, rows, vendor, check_biz_no(parties.supplier.biz_no), compact)) {
    if (!has(f.low_confidence, key)) f.low_confidence.emplace_back(key);
  }

  restore_lost_minus(f);
  bool fallback = false;
  bool unconfirmed = false;
  // A page's own text is read at full confidence; a picture's reading is not.
  const bool off_picture = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.confidence < 1.0f; });
  // A total read under its label in a grid has no label row of its own: as sure as the page.
  const float total_confidence = total.line ? rows[*total.line].confidence : (off_picture ? 0.0f : 1.0f);
  if (!f.total_amount) {
    // Off a picture a total's label may be misread; a document's own text that prints no total
    // label prints no total (a page of a longer statement).
    f.total_amount = fallback_total(f, off_picture ? repeated_amount(rows, f.items) : std::nullopt);
    fallback = f.total_amount.has_value();
    if (fallback) f.low_confidence.emplace_back("total_amount");
  } else if (total_disagrees(f) && !has(f.low_confidence, "total_amount")) {
    // A printed total that other printed amounts contradict stays marked for the user to check.
    f.low_confidence.emplace_back("total_amount");
  } else if (!total_confirmed(f, total_confidence)) {
    // A total read off a picture that nothing else on the page bears out may be misread.
    unconfirmed = true;
    if (!has(f.low_confidence, "total_amount")) f.low_confidence.emplace_back("total_amount");
  }
  finalize_fields(f, clock);
  if (fallback) f.warnings.insert(f.warnings.begin(), std::string(kFallbackWarning));
  if (unconfirmed) f.warnings.insert(f.warnings.begin(), std::string(kUnconfirmedWarning));
  return f;
}

std::string strip_label_punct(std::string_view text) {
  const auto is_edge = [](char32_t cp) { return text::is_white_space(cp) || cp == U':' || cp == U'：'; };
  // From the front.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const auto cp = text::next_code_point(text, next);
    if (!cp || !is_edge(*cp)) break;
    pos = next;
  }
  text.remove_prefix(pos);
  // From the back: the end after the last code point that is not an edge character.
  std::size_t end = 0;
  pos = 0;
  while (pos < text.size()) {
    const auto cp = text::next_code_point(text, pos);
    if (!cp || !is_edge(*cp)) end = pos;
  }
  text = text.substr(0, end);
  constexpr std::string_view kHonorific = "귀하";
  while (text.ends_with(kHonorific)) text.remove_suffix(kHonorific.size());
  return std::string(text::trim(text));
}

}  // namespace velmora::extract
