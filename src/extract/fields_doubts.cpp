// The fields read on weak evidence, for the user to check: names a recogniser may have misread,
// items that do not add up, a kind in doubt, amounts nothing bears out, and fields left unread or
// cut short.
#include "extract/fields_parts.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "extract/checks.hpp"
#include "extract/field_tables.hpp"
#include "extract/items.hpp"
#include "extract/layout.hpp"
#include "extract/parties.hpp"
#include "extract/values.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::extract {

namespace {

using namespace detail;

constexpr std::size_t kTaxApprovalDigits = 24;
constexpr std::int64_t kVatShare = 11;  // a total that includes its tax is eleven times the tax
// What a recogniser leaves of a number it broke: digits and a separator with nothing after it.
const regex::Pattern kNumberPiece(R"(\d[,.](?:\s|$))");
// What a recogniser makes of the company mark "(주)" when it loses the brackets.
constexpr std::array<char32_t, 6> kCompanyMarkMisreads = {U'주', U'쥐', U'뚜', U'따', U'쑤', U'쭈'};

// A name as a recogniser may misread it: a character no trade name holds (";", a lone vowel
// sign "ᆞ", an ideograph among Hangul), or a stop or comma between two Hangul syllables ("현.스시":
// a speck or a blank read as a mark; "Co., Ltd." keeps its stops among Latin letters).
bool odd_name(std::string_view name) {
  // A bracket without its pair: a piece of a longer line ("보관용)").
  if (std::count(name.begin(), name.end(), '(') != std::count(name.begin(), name.end(), ')')) return true;
  std::size_t pos = 0;
  char32_t before = 0;
  char32_t mark = 0;
  while (pos < name.size()) {
    const auto cp = text::next_code_point(name, pos);
    if (!cp) return true;
    const char32_t c = *cp;
    if ((c == U'.' || c == U',') && text::is_hangul_syllable(before)) {
      mark = c;
    } else {
      if (mark != 0 && text::is_hangul_syllable(c)) return true;
      mark = 0;
    }
    before = c;
    const bool plain = text::is_hangul_syllable(c) || (c < 0x80 && (std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                                                                    std::string_view(" ()&.,-/'+").find(static_cast<char>(c)) !=
                                                                        std::string_view::npos)) ||
                       c == U'·' || c == U'㈜';
    if (!plain) return true;
  }
  return false;
}

// An item name a recogniser broke: the pieces of a number left in it ("소주 5, 000 3 15,").
bool broken_item_name(std::string_view name) { return kNumberPiece.contains(name); }

// An item name read off a picture that holds what a recogniser makes of letters it could not read:
// an ideograph or a mark no name holds ("竺20kg", "『\< 파이프"), or a bare number before the name
// ("058 메모리" for "USB 메모리"; a size carries its unit) or a month and day left before it
// ("12.29 화이트보드").
bool misread_item_name(std::string_view name) {
  for (std::size_t pos = 0; pos < name.size();) {
    const auto cp = text::next_code_point(name, pos);
    if (!cp) return true;
    const char32_t c = *cp;
    const bool plain = text::is_hangul_syllable(c) || c == U'·' || c == U'㈜' ||
                       (c < 0x80 && (std::isalnum(static_cast<unsigned char>(c)) != 0 ||
                                     std::string_view(" ()&.,-/'+%*#x").find(static_cast<char>(c)) != std::string_view::npos));
    if (!plain) return true;
  }
  const auto tokens = text::split_white_space(name);
  return tokens.size() >= 2 &&
         std::all_of(tokens[0].begin(), tokens[0].end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '/'; });
}

// Whether the kind rests on weak evidence: no kind found, or a till's word taken for a receipt, on
// a page that prints a buyer's block (a form's title may be misread; no till slip has the block);
// a tax-free invoice with a tax (its title's 세금 misread).
bool kind_in_doubt(const records::ExtractedFields& f, std::string_view compact) {
  const bool receipt_by_word = f.doc_type == records::doc_type::kReceipt && !contains(compact, "영수증");
  if ((f.doc_type == records::doc_type::kOther || receipt_by_word) && contains(compact, "공급받는자")) return true;
  return f.doc_type == records::doc_type::kInvoice && f.vat_amount && *f.vat_amount != 0;
}

}  // namespace

namespace detail {

// Keys of the fields whose evidence is weak, beyond a row read below the low-confidence mark: a
// vendor taken as the addressee, a vendor or buyer whose name holds characters no name holds,
// items that add up to neither the total nor the supply or whose names hold pieces of numbers, a
// buyer's number that fails its check digit, or an address; a kind on weak evidence; on a page read
// by a recogniser, a tax or supply that nothing else printed bears out; on a tax invoice or invoice,
// a supplier's number read outside its block; the fields left empty that the page prints and an
// approval number cut short (`unread_or_cut_fields`).
std::vector<std::string_view> weak_fields(const records::ExtractedFields& f, const std::vector<Row>& rows,
                                          const Found& vendor, bool biz_no_in_block, std::string_view compact) {
  std::vector<std::string_view> weak = unread_or_cut_fields(f, compact);
  if (kind_in_doubt(f, compact)) weak.push_back("doc_type");
  const bool invoice = f.doc_type == records::doc_type::kTaxInvoice || f.doc_type == records::doc_type::kInvoice;
  if (invoice && !f.biz_no.empty() && (!biz_no_in_block || f.biz_no == f.buyer_biz_no)) weak.push_back("biz_no");
  const bool ocr = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.confidence < 1.0f; });
  if (!f.vendor.empty() && (vendor.rule == VendorRule::Addressee || name_in_doubt(f.vendor, ocr))) weak.push_back("vendor");
  if (!f.buyer_name.empty() && (name_in_doubt(f.buyer_name, ocr) || is_address_line(f.buyer_name))) weak.push_back("buyer_name");
  if (!f.buyer_biz_no.empty() && !check_biz_no(f.buyer_biz_no)) weak.push_back("buyer_biz_no");
  std::int64_t sum = 0;
  bool overflow = false;
  for (const records::LineItem& item : f.items) overflow |= __builtin_add_overflow(sum, item.amount.value_or(0), &sum);
  if (!f.items.empty()) {
    // With no total or supply printed there is nothing to add up to.
    const bool adds_up = (!f.total_amount && !f.supply_amount) ||
                         (!overflow && (sum == f.total_amount || sum == f.supply_amount));
    if (!adds_up || items_in_doubt(f.items, ocr)) weak.push_back("items");
  }
  if (ocr && f.total_amount) {
    // A tax read without its supply bears out a total that includes it; a supply without its tax
    // bears out a total equal to it (tax free) or the items' sum.
    if (f.vat_amount && !f.supply_amount && std::llabs(*f.vat_amount * kVatShare - *f.total_amount) > kVatShare) {
      weak.push_back("vat_amount");
    }
    if (f.supply_amount && !f.vat_amount && f.supply_amount != f.total_amount && (overflow || sum != *f.supply_amount)) {
      weak.push_back("supply_amount");
    }
  }
  return weak;
}

}  // namespace detail

bool items_in_doubt(std::span<const records::LineItem> items, bool read_off_picture) {
  // Off a picture, a sold item without the count two or more other rows show lost it in reading (a
  // discount or a carried-forward line has none; a slip may leave out a lone item's count).
  const bool counted = std::count_if(items.begin(), items.end(), [](const records::LineItem& item) { return item.quantity.has_value(); }) >= 2;
  const auto count_lost = [&](const records::LineItem& item) {
    return counted && !item.quantity && item.amount.value_or(0) > 0 && !carried_forward(item.name);
  };
  return std::any_of(items.begin(), items.end(), [&](const records::LineItem& item) {
    return broken_item_name(item.name) || (read_off_picture && (misread_item_name(item.name) || count_lost(item))) ||
           (item.quantity && item.unit_price && item.amount &&
            std::llround(*item.quantity * static_cast<double>(*item.unit_price)) != *item.amount);
  });
}

std::vector<std::string_view> unread_or_cut_fields(const records::ExtractedFields& f, std::string_view compact) {
  std::vector<std::string_view> missing;
  const auto add = [&](std::string_view key) {
    if (std::find(missing.begin(), missing.end(), key) == missing.end()) missing.push_back(key);
  };
  const bool tax = f.doc_type == records::doc_type::kTaxInvoice;
  if (tax || f.doc_type == records::doc_type::kInvoice) {
    // Either amount missing leaves the other without the check that bears it out.
    if (!f.supply_amount || (tax && !f.vat_amount)) {
      add("supply_amount");
      if (tax) add("vat_amount");
    }
    if (f.items.empty()) add("items");
    if (f.buyer_name.empty()) add("buyer_name");
    if (f.buyer_biz_no.empty()) add("buyer_biz_no");
  }
  if (!f.supply_amount && contains_any(compact, kSupplyKeywords)) add("supply_amount");
  if (!f.vat_amount && contains_any(compact, kVatKeywords)) add("vat_amount");
  if (f.biz_no.empty() && contains_any(compact, kBizNoLabels)) add("biz_no");
  // An e-tax form always prints its approval number, also where its label was not read.
  const bool electronic = contains(compact, "전자세금계산서") || contains(compact, "전자계산서");
  if (f.approval_no.empty() && (tax || f.doc_type == records::doc_type::kInvoice) &&
      (contains(compact, "승인번호") || electronic)) {
    add("approval_no");
  }
  // An e-tax approval number has 24 digits; fewer are a number cut or misread.
  if (!f.approval_no.empty() && f.approval_no.size() != kTaxApprovalDigits) add("approval_no");
  return missing;
}

bool name_in_doubt(std::string_view name, bool read_off_picture) {
  if (odd_name(name)) return true;
  if (!read_off_picture || name.find('(') != std::string_view::npos) return false;
  std::size_t pos = 0;
  const auto first = text::next_code_point(name, pos);
  return first && std::find(kCompanyMarkMisreads.begin(), kCompanyMarkMisreads.end(), *first) != kCompanyMarkMisreads.end() &&
         name_letters(name.substr(pos)) >= kMinVendorChars;
}

}  // namespace velmora::extract
