/*
 * Reads an edited ledger workbook back into records without saving anything. import_ledger_xlsx
 * picks the document sheet, maps its header names to columns, groups the item sheet's rows by
 * document id, and then builds one result per non-blank row. A row whose id names a stored record
 * starts as a copy of it and is overlaid with the columns present, so whatever the sheet doesn't
 * carry survives; other rows start empty. Corrected values then lose their doubt marks before the
 * checks run again. same_ledger_content is the separate test of whether two records differ in
 * content.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_map>

#include "ledger/ledger.hpp"
#include "util/text.hpp"

namespace velmora::ledger {

namespace {

using HeaderMap = std::map<std::string, std::size_t>;
using records::LineItem;
using sheet::Cell;
using sheet::CellRange;

constexpr std::string_view kDocSheet = "문서";
constexpr std::string_view kItemSheet = "품목";

// Halves away from zero; clamped to the 64-bit range.
std::int64_t rounded(double value) {
  // std::round takes 2.5 to 3 and -2.5 to -3. NaN would slip through both comparisons below into
  // an undefined cast, so callers pass values that number_of has filtered.
  const double r = std::round(value);
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  // 2^63 is exact as a double but one above the largest int64, hence >= here; -2^63 is itself a
  // valid int64, hence the strict < below.
  if (r >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (r < -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::optional<double> number_of(const Cell& cell) {
  auto n = sheet::cell_amount(cell);
  if (n && std::isnan(*n)) return std::nullopt;
  return n;
}

std::optional<std::int64_t> rounded_number(const Cell& cell) {
  const auto n = number_of(cell);
  if (!n) return std::nullopt;
  return rounded(*n);
}

// The cell of a row under a header; an empty cell when the header or the cell is missing.
const Cell& cell_under(const CellRange& range, std::size_t row, const HeaderMap& map, std::string_view header) {
  // Static, because the function returns a reference that must outlive the call. References to
  // real cells point to the range's own, so the range must stay alive while they are used.
  static const Cell kEmpty;
  const auto it = map.find(std::string(header));
  if (it == map.end()) return kEmpty;
  return range.at(row, it->second);
}

// Raises ASCII letters only, leaving the bytes of Korean text alone: " yes " becomes "YES" and
// counts. Any other text, including an empty cell, means not verified.
bool verified_mark(std::string text) {
  std::string t(text::trim(text));
  for (char& c : t) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 7> kYes = {"Y", "O", "1", "YES", "TRUE", "예", "검증"};
  return std::find(kYes.begin(), kYes.end(), t) != kYes.end();
}

// Accepts just the two known directions; any other text gives an empty one, which clears the
// stored value when the column is present.
std::string direction_of(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t == "매입" || t == "매출") return std::string(t);
  return {};
}

bool row_blank(const CellRange& range, std::size_t row) {
  for (std::size_t c = 0; c < range.width(); ++c) {
    if (!sheet::cell_text(range.at(row, c)).empty()) return false;
  }
  return true;
}

using ItemLists = std::unordered_map<std::int64_t, std::vector<LineItem>>;

// Groups the item rows by document id, keeping sheet order within each list. An id without usable
// rows gets no entry, which the importer reads as an empty list.
ItemLists read_item_lists(const CellRange& range) {
  const HeaderMap map = sheet_header_map(range);
  ItemLists lists;
  for (std::size_t r = 1; r < range.height(); ++r) {
    std::string name = sheet::cell_text(cell_under(range, r, map, "품목"));
    const auto id = number_of(cell_under(range, r, map, "문서ID"));
    // A row without a name or a numeric id is dropped, since it couldn't be shown or assigned.
    // Missing numbers don't drop it; they stay unset.
    if (!id || name.empty()) continue;
    LineItem item;
    item.name = std::move(name);
    item.quantity = number_of(cell_under(range, r, map, "수량"));
    item.unit_price = rounded_number(cell_under(range, r, map, "단가"));
    item.amount = rounded_number(cell_under(range, r, map, "금액"));
    // The id is rounded just as the document sheet's is, so a cell holding 12.0 files the item
    // under 12 and both sheets agree.
    lists[rounded(*id)].push_back(std::move(item));
  }
  return lists;
}

// Reads the columns the map holds into the record; the others stay as they are.
void read_row_fields(const CellRange& range, std::size_t row, const HeaderMap& map, LedgerRecord& record) {
  records::ExtractedFields& f = record.fields;
  // Tells a missing column from an empty cell. cell_under returns an empty cell for both, but only
  // a column that is present may overwrite, so clearing a cell clears the field while removing the
  // column keeps it.
  const auto has = [&](std::string_view header) { return map.contains(std::string(header)); };
  const auto cell = [&](std::string_view header) -> const Cell& { return cell_under(range, row, map, header); };
  const std::array<std::pair<std::string_view, std::string*>, 13> texts = {{
      {"문서종류", &f.doc_type},
      {"거래처", &f.vendor},
      {"사업자번호", &f.biz_no},
      {"결제수단", &f.payment_method},
      {"메모", &record.memo},
      {"원본파일", &record.file_name},
      {"승인번호", &f.approval_no},
      {"공급받는자", &f.buyer_name},
      {"카드사", &f.card_company},
      {"카드번호", &f.card_no},
      {"카드승인번호", &f.card_approval},
      {"할부", &f.installment},
      {"날짜", &f.doc_date},
  }};
  // The date goes through cell_date_text and the rest through cell_text, so the date header has to
  // stay spelled alike in the table and in the test below.
  for (const auto& [header, field] : texts) {
    if (!has(header)) continue;
    *field = header == "날짜" ? sheet::cell_date_text(cell(header)) : sheet::cell_text(cell(header));
  }
  const std::array<std::pair<std::string_view, std::optional<std::int64_t>*>, 3> amounts = {{
      {"공급가액", &f.supply_amount},
      {"부가세", &f.vat_amount},
      {"합계", &f.total_amount},
  }};
  // An empty cell, or one that gives no number, leaves the amount unset rather than 0.
  for (const auto& [header, field] : amounts) {
    if (has(header)) *field = rounded_number(cell(header));
  }
  if (has("검증")) record.is_verified = verified_mark(sheet::cell_text(cell("검증")));
  if (has("구분")) f.direction = direction_of(sheet::cell_text(cell("구분")));
}

// A value the user corrected is no longer a doubtful reading.
void forget_corrected(records::ExtractedFields& f, const records::ExtractedFields& stored) {
  // The keys must be spelled as low_confidence holds them. If the total goes from 11000 to 12000,
  // only "total_amount" is erased and a doubtful vendor stays doubtful. Clearing a value counts as
  // a change too.
  const std::array<std::pair<std::string_view, bool>, 6> changed = {{
      {"vendor", f.vendor != stored.vendor},
      {"biz_no", f.biz_no != stored.biz_no},
      {"doc_date", f.doc_date != stored.doc_date},
      {"supply_amount", f.supply_amount != stored.supply_amount},
      {"vat_amount", f.vat_amount != stored.vat_amount},
      {"total_amount", f.total_amount != stored.total_amount},
  }};
  for (const auto& [key, differs] : changed) {
    if (!differs) continue;
    std::erase(f.low_confidence, std::string(key));
  }
}

// Both end iterators are passed, so lists of different length compare unequal instead of reading
// past the shorter one. Order matters: the same items rearranged are a change.
bool same_items(const std::vector<LineItem>& a, const std::vector<LineItem>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const LineItem& x, const LineItem& y) {
    return x.name == y.name && x.quantity == y.quantity && x.unit_price == y.unit_price && x.amount == y.amount;
  });
}

bool same_card(const std::optional<records::BusinessCard>& a, const std::optional<records::BusinessCard>& b) {
  // Two absent cards are equal, and one present against one absent is not; past this line both can
  // be dereferenced.
  if (!a || !b) return a.has_value() == b.has_value();
  const auto tie = [](const records::BusinessCard& c) {
    return std::tie(c.name, c.company, c.title, c.dept, c.phone, c.mobile, c.fax, c.email, c.address, c.website);
  };
  return tie(*a) == tie(*b);
}

}  // namespace

HeaderMap sheet_header_map(const CellRange& range) {
  HeaderMap map;
  if (range.empty()) return map;
  for (std::size_t c = 0; c < range.width(); ++c) {
    std::string name = sheet::cell_text(range.at(0, c));
    // Lets "사업자 번호" match the lookup for "사업자번호". Only the plain space is removed, so other
    // characters in a header still count.
    std::erase(name, ' ');
    map[name] = c;  // a later column of the same name wins
  }
  return map;
}

// Ids and both times are left out, so a fresh time stamp alone is no change. A field added to the
// record needs a place here, or an edit to it would go unnoticed.
bool same_ledger_content(const LedgerRecord& a, const LedgerRecord& b) {
  const records::ExtractedFields& x = a.fields;
  const records::ExtractedFields& y = b.fields;
  const auto plain = [](const records::ExtractedFields& f) {
    return std::tie(f.doc_type, f.vendor, f.biz_no, f.doc_date, f.supply_amount, f.vat_amount, f.total_amount,
                    f.payment_method, f.low_confidence, f.approval_no, f.direction, f.buyer_name, f.buyer_biz_no,
                    f.source, f.evidence_path, f.quality, f.card_company, f.card_no, f.card_approval,
                    f.installment);
  };
  return plain(x) == plain(y) && same_items(x.items, y.items) && same_card(x.card, y.card) && a.memo == b.memo &&
         a.is_verified == b.is_verified && a.file_name == b.file_name;
}

json::Json import_summary_to_json(const LedgerImportSummary& summary) {
  json::Json out = json::Json::object();
  out["inserted"] = summary.inserted;
  out["updated"] = summary.updated;
  out["unchanged"] = summary.unchanged;
  return out;
}

Result<std::vector<LedgerImportRow>> import_ledger_xlsx(const std::filesystem::path& path,
                                                        std::span<const LedgerRecord> stored,
                                                        const timeutil::Clock& clock) {
  auto book = sheet::open_workbook(path);
  if (!book) return fail(fmt::format("Excel 열기 실패: {}", book.error()));
  const std::vector<std::string>& names = book->sheet_names();
  if (names.empty()) return fail("시트가 없는 파일입니다.");
  // Without the named sheet the first one is tried, so a renamed sheet can still be imported if
  // its headers fit.
  const bool has_docs = std::find(names.begin(), names.end(), kDocSheet) != names.end();
  const std::string sheet_name = has_docs ? std::string(kDocSheet) : names.front();
  auto range = has_docs ? book->range(sheet_name) : book->range(std::size_t{0});
  if (!range) return fail(fmt::format("'{}' 시트 읽기 실패: {}", sheet_name, range.error()));
  const HeaderMap map = sheet_header_map(*range);
  // Either header is enough to take the first row for a header row. Without this test, a foreign
  // sheet would turn into nearly empty new records.
  if (!map.contains("거래처") && !map.contains("합계")) {
    return fail(fmt::format(
        "'{}' 시트에서 머리글(거래처, 합계 …)을 찾지 못했습니다. 앱에서 내보낸 Excel 형식인지 확인하세요.",
        sheet_name));
  }

  // Unset means the workbook has no item sheet, and stored items are then kept. A sheet that is
  // there but has no rows for a record means its items were removed.
  std::optional<ItemLists> item_lists;
  if (std::find(names.begin(), names.end(), kItemSheet) != names.end()) {
    auto items = book->range(std::string(kItemSheet));
    if (!items) return fail(fmt::format("'품목' 시트 읽기 실패: {}", items.error()));
    item_lists = read_item_lists(*items);
  }

  // Holds pointers into `stored`, which must outlive the loop. If an id occurred twice, emplace
  // would keep the first.
  std::unordered_map<std::int64_t, const LedgerRecord*> by_id;
  for (const LedgerRecord& r : stored) by_id.emplace(r.id, &r);

  std::vector<LedgerImportRow> rows;
  // Row 0 is the header. Blank rows are skipped so that gaps in the sheet do not become records.
  for (std::size_t r = 1; r < range->height(); ++r) {
    if (row_blank(*range, r)) continue;
    const LedgerRecord* match = nullptr;
    // An id that is missing, not a number or not among the stored records leaves match null, and
    // the row is taken as a new record.
    if (const auto id = rounded_number(cell_under(*range, r, map, "ID"))) {
      const auto it = by_id.find(*id);
      if (it != by_id.end()) match = it->second;
    }
    LedgerImportRow row;
    row.matched = match != nullptr;
    // The copy comes before the overlay, so fields without a column, such as the evidence path and
    // the business card, keep their stored values.
    if (match != nullptr) row.record = *match;
    read_row_fields(*range, r, map, row.record);
    // Only matched rows take items. With item rows for 12 alone, record 12 gets that list and
    // record 13 an empty one; a new row keeps none, even if its unknown id appears on the item
    // sheet.
    if (match != nullptr && item_lists) {
      const auto it = item_lists->find(match->id);
      row.record.fields.items = it != item_lists->end() ? it->second : std::vector<LineItem>{};
    }
    if (row.record.fields.doc_type.empty()) row.record.fields.doc_type = records::doc_type::kOther;
    // Compares against match, which still holds the values from before the edit, since the overlay
    // changed only the copy.
    if (match != nullptr) forget_corrected(row.record.fields, match->fields);
    recheck_fields(row.record.fields, clock);  // a stored record's notes stay
    // Taken from the match, never from the cell: an unknown id such as 99 becomes 0, which
    // save_record stores as a fresh row.
    row.record.id = match != nullptr ? match->id : 0;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace velmora::ledger
