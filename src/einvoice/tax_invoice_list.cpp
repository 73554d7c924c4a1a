/*
 * Turns a workbook into invoice records in three steps per sheet: find the header row, map its
 * texts to column positions, then read the rows below one cell at a time. The column map holds
 * positions for one sheet, so it is built anew for each sheet, and the columns may stand in a
 * different order from one to the next. Records from the sheets are appended to one shared vector,
 * which keeps workbook and row order. A missing column leaves its field without a value and does
 * not stop the row.
 */
#include "einvoice/einvoice.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "einvoice/form.hpp"
#include "einvoice/tax_invoice_xml.hpp"
#include "util/numeric.hpp"
#include "util/text.hpp"

namespace velmora::einvoice {

namespace {

constexpr std::size_t kHeaderSearchRows = 30;
// Serves both as the mark that identifies the header row and as the name of its own column, so a
// sheet accepted by header_row has an approval column in map_columns.
constexpr std::string_view kApprovalHeader = "승인번호";

// Column positions within the sheet's range; none when the header row has no such cell.
struct Columns {
  std::optional<std::size_t> approval, date, kind, total, supply, vat;
  std::optional<std::size_t> item_name, item_quantity, item_unit_price, item_amount;
  std::optional<std::size_t> supplier_biz_no, supplier_name, buyer_biz_no, buyer_name;
};

void take(std::optional<std::size_t>& column, std::size_t index) {
  if (!column) column = index;  // the leftmost fitting cell counts
}

// Party columns depend on the section the walk is in, because a bare "상호" can belong to either
// side. For the headers "공급자사업자등록번호", "상호", "공급받는자사업자등록번호", "상호" the result is supplier number 0,
// supplier name 1, buyer number 2, buyer name 3.
Columns map_columns(const std::vector<sheet::Cell>& header) {
  Columns c;
  bool buyer_section = false;  // the walk starts in the supplier's section
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string h = sheet::cell_string(header[i]);
    const std::string_view v = h;
    // The section switch stands apart from the chain below, so one header can open a section and
    // also claim its own column in it.
    if (v.find("공급받는자") != std::string_view::npos) {
      buyer_section = true;
    } else if (v.starts_with("공급자")) {
      buyer_section = false;
    }
    if (v == kApprovalHeader) {
      take(c.approval, i);
    } else if (v == "작성일자") {
      take(c.date, i);
    } else if (v.find("전자세금계산서종류") != std::string_view::npos ||
               v.find("전자세금계산서분류") != std::string_view::npos) {
      take(c.kind, i);
    } else if (v.find("사업자등록번호") != std::string_view::npos) {
      take(buyer_section ? c.buyer_biz_no : c.supplier_biz_no, i);
    } else if (v.ends_with("상호")) {
      take(buyer_section ? c.buyer_name : c.supplier_name, i);
    } else if (v == "세액") {
      take(c.vat, i);
    } else if (v == "품목명") {
      take(c.item_name, i);
    } else if (v == "합계금액") {
      // Whole-text comparison keeps the invoice's "공급가액" apart from the line item's "품목공급가액"; a
      // substring test here would let either one take the other's place.
      take(c.total, i);
    } else if (v == "공급가액") {
      take(c.supply, i);
    } else if (v == "품목수량") {
      take(c.item_quantity, i);
    } else if (v == "품목단가") {
      take(c.item_unit_price, i);
    } else if (v == "품목공급가액") {
      take(c.item_amount, i);
    }
  }
  return c;
}

// Only an exact match of a cell's text counts, so a title that merely mentions the word is passed
// over. The minimum keeps the search inside sheets shorter than the limit.
std::optional<std::size_t> header_row(const sheet::CellRange& range) {
  const std::size_t rows = std::min(range.height(), kHeaderSearchRows);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::vector<sheet::Cell> row = range.row(r);
    if (std::ranges::any_of(row, [](const sheet::Cell& c) { return sheet::cell_string(c) == kApprovalHeader; })) {
      return r;
    }
  }
  return std::nullopt;
}

// An absent amount stays absent and does not become 0, so a blank cell can be told from a real
// zero.
std::optional<std::int64_t> rounded(const std::optional<double>& amount) {
  if (!amount) return std::nullopt;
  return round_sat<std::int64_t>(*amount);
}

// "전자계산서" has "계산서" without "세금" and gives a plain invoice; "전자세금계산서" has both and gives a tax
// invoice. An empty kind, as when the column is missing, also gives a tax invoice.
std::string doc_type_of(std::string_view kind) {
  const bool plain_invoice = kind.find("계산서") != std::string_view::npos && kind.find("세금") == std::string_view::npos;
  return std::string(plain_invoice ? records::doc_type::kInvoice : records::doc_type::kTaxInvoice);
}

// The invoices of one sheet, in row order.
void read_sheet(const sheet::CellRange& range, std::vector<records::ExtractedFields>& out) {
  const auto header = header_row(range);
  if (!header) return;
  const Columns col = map_columns(range.row(*header));
  for (std::size_t r = *header + 1; r < range.height(); ++r) {
    // Cells are looked up one by one: a wide sheet is never copied row by row.
    auto cell = [&](const std::optional<std::size_t>& c) -> const sheet::Cell& { return range.at(r, c.value_or(range.width())); };
    // A missing column is looked up at index width(), one past the last, so range.at must answer
    // that index too, with a cell that outlives the call since the lambda returns a reference.
    const std::string approval = sheet::cell_text(cell(col.approval));
    if (approval.empty()) continue;
    records::ExtractedFields f;
    f.doc_type = doc_type_of(sheet::cell_text(cell(col.kind)));
    f.vendor = sheet::cell_text(cell(col.supplier_name));
    f.biz_no = normalize_biz_no(sheet::cell_text(cell(col.supplier_biz_no)));
    f.doc_date = normalize_date_text(sheet::cell_text(cell(col.date)));
    f.supply_amount = rounded(sheet::cell_amount(cell(col.supply)));
    f.vat_amount = rounded(sheet::cell_amount(cell(col.vat)));
    f.total_amount = rounded(sheet::cell_amount(cell(col.total)));
    // A row carries at most one item, and only when it has an item name. Rows are not merged by
    // approval number: each one becomes a record of its own.
    if (std::string name = sheet::cell_text(cell(col.item_name)); !name.empty()) {
      records::LineItem item;
      item.name = std::move(name);
      item.quantity = sheet::cell_amount(cell(col.item_quantity));
      item.unit_price = rounded(sheet::cell_amount(cell(col.item_unit_price)));
      item.amount = rounded(sheet::cell_amount(cell(col.item_amount)));
      f.items.push_back(std::move(item));
    }
    // Separators are dropped for storage: "1234-5678" becomes "12345678".
    f.approval_no = text::digits_only(approval);
    f.buyer_name = sheet::cell_text(cell(col.buyer_name));
    f.buyer_biz_no = normalize_biz_no(sheet::cell_text(cell(col.buyer_biz_no)));
    f.source = "hometax";
    out.push_back(std::move(f));
  }
}

}  // namespace

Result<std::vector<records::ExtractedFields>> read_tax_invoice_list(const std::filesystem::path& path,
                                                           sheet::SheetFormat format,
                                                           const sheet::ReadLimits& limits) {
  auto workbook = sheet::open_workbook(path, format, limits);
  if (!workbook) return fail(fmt::format("엑셀을 열지 못했습니다: {}", workbook.error()));
  std::vector<records::ExtractedFields> invoices;
  for (std::size_t i = 0; i < workbook->sheet_names().size(); ++i) {
    const auto range = workbook->range(i);
    // A sheet's range has three outcomes: it is read, it is too large and fails the whole file, or
    // it has another error and is skipped without a message.
    if (range) {
      read_sheet(*range, invoices);
    } else if (sheet::is_too_large(range.error())) {
      // A sheet over the reader's cap may hold the invoices: passing it over would import the
      // rest as if the list were whole.
      return fail(fmt::format("'{}' 시트를 읽지 못했습니다: {}", workbook->sheet_names()[i], range.error()));
    }
  }
  if (invoices.empty()) return fail("'승인번호' 머리글이 있는 홈택스 목록 엑셀이 아닙니다");
  return invoices;
}

}  // namespace velmora::einvoice
