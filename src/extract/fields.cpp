#include "extract/fields.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "extract/checks.hpp"
#include "extract/field_tables.hpp"
#include "extract/values.hpp"
#include "util/ascii.hpp"
#include "util/numeric.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::extract {

namespace {

using records::ExtractedFields;
using namespace detail;

constexpr float kLowConfidence = 0.9f;
// An item row read below kUnreadRow needs a name of kLeastUnsureName letters to count.
constexpr float kUnreadRow = 0.5f;
constexpr std::size_t kLeastUnsureName = 3;
constexpr std::size_t kTopRows = 3;
constexpr std::size_t kMinVendorChars = 2;
constexpr std::ptrdiff_t kNameDigits = 2;  // digits a shop's name may carry
constexpr std::string_view kUnconfirmedWarning =
    "합계가 공급가액 + 부가세나 품목 금액의 합으로 확인되지 않습니다. 원본과 비교해 주세요.";
constexpr std::size_t kSpacedLetters = 3;
// × line height: digits in neighbouring boxes of one number (a text layer's glyph boxes are tight)
constexpr float kBoxedGap = 2.5f;
constexpr std::size_t kHeadingReach = 3;
constexpr std::size_t kLeastBoxedRun = 3;  // boxed characters a text layer gives as one spaced line  // rows below a form's amount heading where its value may stand
constexpr std::string_view kCorporateName = "(법인명)";
constexpr std::array<std::string_view, 11> kPartyLabels = {"성명", "대표", "상호",   "등록번호", "사업장",    "주소",
                                                           "업태", "종목", "(인)", "사업자",   "공급받는자"};
// Where a vendor's name ends when its row goes on: a separator, or a label of the next value.
constexpr std::array<std::string_view, 12> kVendorTails = {"·",  "|",   "사업자", "등록번호", "대표", "TEL",
                                                           "전화", "주소", "BIZ", "Business", "(공급", "보관용"};

const regex::Pattern kStrictBizNo(R"((\d{3})\s*-\s*(\d{2})\s*-\s*(\d{5}))");
const regex::Pattern kLooseBizNo(
    R"((?:^|[^\d])([1-9]\d{2})[\s\-–—_.~·:]{0,3}(\d{2})[\s\-–—_.~·:]{0,3}(\d{5})(?:[^\d]|$))");
const regex::Pattern kApproval(R"(승인\s*번?\s*호?\s*[:：]?\s*([0-9]{6,12}))");
const regex::Pattern kInstallment(R"(할부\s*[:：]?\s*([0-9]{1,2})\s*개?월?)");

struct Row {
  std::string text;
  float confidence = 1.0f;
};

bool has_ascii_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One character of a number printed in a box of its own: a digit or a minus/hyphen.
bool is_boxed_char(std::string_view text) {
  text = text::trim(text);
  return text.size() == 1 && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-');
}

// A run of boxed digits a text layer gave as one line, blank between each ("1 2 4 - 8 1"), as
// the one number it is.
std::string join_boxed_run(std::string_view text) {
  const auto tokens = text::split_white_space(text);
  if (tokens.size() < kLeastBoxedRun ||
      !std::all_of(tokens.begin(), tokens.end(), [](std::string_view t) { return is_boxed_char(t); })) {
    return std::string(text::trim(text));
  }
  std::string out;
  for (const std::string_view t : tokens) out += t;
  return out;
}

// A text cell of the page with its box; digits boxed one per cell already joined.
struct Cell {
  std::string text;
  float x1 = 0, x2 = 0, yc = 0, h = 0;
};

// The lines as cells, rows top down and cells left to right, a boxed number one cell.
std::vector<std::vector<Cell>> page_cells(std::span<const records::OcrLine> lines) {
  std::vector<Cell> cells;
  for (const records::OcrLine& l : lines) {
    if (text::trim(l.text).empty() || std::isnan(l.y1) || std::isnan(l.y2) || std::isnan(l.x1) || std::isnan(l.x2)) continue;
    cells.push_back({join_boxed_run(l.text), l.x1, l.x2, (l.y1 + l.y2) / 2, l.y2 - l.y1});
  }
  std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.yc < b.yc; });
  std::vector<std::vector<Cell>> rows;
  for (Cell& c : cells) {
    if (!rows.empty() && std::fabs(c.yc - rows.back().front().yc) < 0.5f * std::fmax(c.h, rows.back().front().h)) {
      rows.back().push_back(std::move(c));
    } else {
      rows.push_back({std::move(c)});
    }
  }
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(), [](const Cell& a, const Cell& b) { return a.x1 < b.x1; });
    std::vector<Cell> joined;
    for (Cell& c : row) {
      if (!joined.empty() && is_boxed_char(joined.back().text.substr(joined.back().text.size() - 1)) &&
          is_boxed_char(c.text) && c.x1 - joined.back().x2 < kBoxedGap * std::fmax(c.h, joined.back().h)) {
        joined.back().text += c.text;
        joined.back().x2 = c.x2;
      } else {
        joined.push_back(std::move(c));
      }
    }
    row = std::move(joined);
  }
  return rows;
}

// A signed amount filling the whole cell ("-1,234,000", "5750000").
std::optional<std::int64_t> cell_amount(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const auto v = parse_whole_amount(text);
  if (!v) return std::nullopt;
  return negative ? -*v : *v;
}

// The amount printed under a heading of a form's amount row ("공급가액", "세액" over boxes of
// digits a row or two below): the longest amount in the heading's column, in the first row below
// that has one there. Item tables' headings are left alone.
std::optional<std::int64_t> amount_under_heading(const std::vector<std::vector<Cell>>& rows, std::string_view heading) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& row = rows[r];
    std::string joined;
    for (const Cell& c : row) joined += strip_spaces(c.text);
    if (contains_any(joined, kItemHeaderNames) || has_ascii_digit(joined)) continue;
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (strip_spaces(row[k].text) != heading) continue;
      const float left = row[k].x1 - row[k].h;
      const float right = k + 1 < row.size() ? row[k + 1].x1 : 1.0f;
      for (std::size_t below = r + 1; below < rows.size() && below <= r + kHeadingReach; ++below) {
        std::optional<std::int64_t> best;
        std::size_t best_digits = 0;
        for (const Cell& c : rows[below]) {
          if (c.x2 < left || c.x1 > right) continue;
          const auto v = cell_amount(c.text);
          const std::size_t digits = digits_only(c.text).size();
          if (v && digits > best_digits) best = v, best_digits = digits;
        }
        if (best) return best;
      }
    }
  }
  return std::nullopt;
}

// A. Lines in input order; a line joins the last row when its centre is close to that of the line
// added last.
std::vector<Row> document_rows(std::span<const records::OcrLine> lines) {
  std::vector<std::vector<const records::OcrLine*>> groups;
  const records::OcrLine* last = nullptr;
  for (const records::OcrLine& line : lines) {
    if (text::trim(line.text).empty()) continue;
    if (last != nullptr) {
      const float c = (line.y1 + line.y2) / 2.0f;
      const float c0 = (last->y1 + last->y2) / 2.0f;
      const float h = std::fmax(line.y2 - line.y1, last->y2 - last->y1);  // a NaN height is ignored
      if (std::fabs(c - c0) < 0.5f * h) {
        groups.back().push_back(&line);
        last = &line;
        continue;
      }
    }
    groups.push_back({&line});
    last = &line;
  }
  std::vector<Row> rows;
  rows.reserve(groups.size());
  for (auto& group : groups) {
    std::stable_sort(group.begin(), group.end(), [](const records::OcrLine* a, const records::OcrLine* b) {
      return std::strong_order(a->x1, b->x1) < 0;
    });
    Row row;
    const records::OcrLine* previous = nullptr;
    for (const records::OcrLine* line : group) {
      // Digits printed one to a cell (a paper form's business number and amounts) are one number.
      const bool boxed = previous != nullptr && is_boxed_char(previous->text) && is_boxed_char(line->text) &&
                         line->x1 - previous->x2 < kBoxedGap * std::fmax(line->y2 - line->y1, previous->y2 - previous->y1);
      if (!row.text.empty() && !boxed) row.text += ' ';
      row.text += join_boxed_run(line->text);
      row.confidence = std::fmin(row.confidence, line->confidence);
      previous = line;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

struct Found {
  std::string value;
  std::optional<std::size_t> row;
};

// A name printed letter by letter ("카 페 소 나 무") as one word; any other text as it is.
std::string join_spaced_letters(std::string text) {
  const auto words = text::split_white_space(text);
  if (words.size() < kSpacedLetters) return text;
  std::string joined;
  for (const std::string_view w : words) {
    std::size_t pos = 0;
    const auto cp = text::next_code_point(w, pos);
    // Brackets of a company form ("( 주 )") go with the letters.
    if (!cp || pos != w.size() || (!text::is_hangul_syllable(*cp) && *cp != U'(' && *cp != U')')) return text;
    joined += w;
  }
  return joined;
}

// What follows a trade-name label up to the next label of the same block: the buyer's block
// printed beside the supplier's, or the representative, is no part of the name.
std::string_view up_to_next_label(std::string_view rest) {
  rest = text::trim(rest);
  if (rest.starts_with(kCorporateName)) rest.remove_prefix(kCorporateName.size());
  std::size_t end = rest.size();
  for (const std::string_view label : kPartyLabels) end = std::min(end, rest.find(label));
  return rest.substr(0, end);
}

// The name without what its row goes on with: "(주)가나 · 사업자등록번호 …", "가나 (공급자 보관용)".
std::string vendor_name(std::string v) {
  std::size_t end = v.size();
  for (const std::string_view tail : kVendorTails) {
    const std::size_t at = v.find(tail);
    if (at != std::string::npos && at > 0) end = std::min(end, at);
  }
  v.resize(end);
  return strip_label_punct(v);
}

// Where a label first stands in the row: as printed, or letter-spaced ("상 호").
std::size_t find_label(std::string_view row, std::string_view label, std::size_t& length) {
  length = label.size();
  const std::size_t at = row.find(label);
  std::string spaced;
  std::size_t pos = 0;
  while (pos < label.size()) {
    const std::size_t start = pos;
    text::next_code_point(label, pos);
    if (!spaced.empty()) spaced += ' ';
    spaced.append(label.substr(start, pos - start));
  }
  const std::size_t spaced_at = row.find(spaced);
  if (spaced_at == std::string_view::npos || (at != std::string_view::npos && at < spaced_at)) return at;
  length = spaced.size();
  return spaced_at;
}

// B. The supplier's name.
Found find_vendor(const std::vector<Row>& rows, const std::vector<std::string>& compact) {
  for (const std::string_view label : kVendorLabels) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::size_t length = 0;
      const std::size_t at = find_label(rows[i].text, label, length);
      if (at == std::string::npos) continue;
      std::string v = vendor_name(join_spaced_letters(
          strip_label_punct(up_to_next_label(std::string_view(rows[i].text).substr(at + length)))));
      if (text::code_point_count(v) >= kMinVendorChars) return {std::move(v), i};
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& t = rows[i].text;
    if (contains_any(t, kCompanyMarks) && !contains(t, "귀하") && !contains(t, "수신")) {
      std::string v = vendor_name(join_spaced_letters(strip_label_punct(t)));
      if (text::code_point_count(v) >= kMinVendorChars) return {std::move(v), i};
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& t = rows[i].text;
    if (!contains(t, "귀하") && !contains(t, "수신")) continue;
    std::string v = strip_label_punct(replace_all(t, "수신", ""));
    if (text::code_point_count(v) >= kMinVendorChars) return {std::move(v), i};
  }
  // A name on top, perhaps followed by its number ("가나약국 · 사업자등록번호 …"); a shop's name may
  // carry a digit or two ("GS25 가나점"), a number of something never stands there alone.
  for (std::size_t i = 0; i < std::min(rows.size(), kTopRows); ++i) {
    if (contains_any(compact[i], kTitleWords)) continue;
    std::string v = vendor_name(join_spaced_letters(strip_label_punct(rows[i].text)));
    const auto digits = std::count_if(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (digits > kNameDigits || !text::has_alphabetic(v) || text::code_point_count(strip_spaces(v)) < kMinVendorChars) {
      continue;
    }
    return {std::move(v), i};
  }
  return {};
}

struct BizNoCandidate {
  std::string number;
  std::size_t row = 0;
};

void loose_candidates(std::string_view text, std::size_t row, std::vector<BizNoCandidate>& out) {
  for (const regex::Match& m : kLooseBizNo.find_all(text)) {
    out.push_back({fmt::format("{}-{}-{}", *m.group(1), *m.group(2), *m.group(3)), row});
  }
}

// C. The business registration number.
Found find_biz_no(const std::vector<Row>& rows, const std::vector<std::string>& compact) {
  std::vector<BizNoCandidate> strict, loose, labelled;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& t = rows[i].text;
    for (const regex::Match& m : kStrictBizNo.find_all(t)) {
      strict.push_back({fmt::format("{}-{}-{}", *m.group(1), *m.group(2), *m.group(3)), i});
    }
    const bool label = contains_any(text::ascii_upper(compact[i]), kBizNoLabels);
    if (label) {
      loose_candidates(normalize_ocr_digits(t), i, labelled);
      if (i + 1 < rows.size()) loose_candidates(normalize_ocr_digits(rows[i + 1].text), i + 1, labelled);
    } else {
      loose_candidates(t, i, loose);
    }
  }
  const auto first_valid = [](const std::vector<BizNoCandidate>& list) -> const BizNoCandidate* {
    const auto it = std::find_if(list.begin(), list.end(), [](const BizNoCandidate& c) { return check_biz_no(c.number); });
    return it == list.end() ? nullptr : &*it;
  };
  const BizNoCandidate* chosen = first_valid(strict);
  if (chosen == nullptr) chosen = first_valid(labelled);
  if (chosen == nullptr) chosen = first_valid(loose);
  if (chosen == nullptr && !strict.empty()) chosen = &strict.front();
  if (chosen == nullptr && !labelled.empty()) chosen = &labelled.front();
  if (chosen == nullptr) return {};
  return {chosen->number, chosen->row};
}

// The digits of every number on the document that names something rather than counts money:
// approval numbers, card numbers and registration numbers.
std::vector<std::string> document_numbers(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& t = rows[i].text;
    for (const regex::Match& m : kApproval.find_all(t)) out.push_back(std::string(*m.group(1)));
    if (contains(t, "승인번호") && i + 1 < rows.size()) {
      const std::string next = digits_only(rows[i + 1].text);
      if (next.size() >= 6 && next.size() <= 12) out.push_back(next);
    }
    for (const regex::Match& m : kStrictBizNo.find_all(t)) out.push_back(digits_only(m.text()));
    for (const regex::Match& m : kCardNumber.find_all(t)) out.push_back(digits_only(m.text()));
  }
  return out;
}

constexpr std::array<std::string_view, 8> kReceiptWords = {"현금", "판매", "거스름", "받은금액",
                                                           "Total", "TOTAL", "Cash", "Receipt"};

std::string doc_type_of(std::string_view compact) {
  if (contains(compact, "세금계산서")) return std::string(records::doc_type::kTaxInvoice);
  if (contains(compact, "계산서")) return std::string(records::doc_type::kInvoice);
  if (contains(compact, "견적")) return std::string(records::doc_type::kEstimate);
  if (contains(compact, "거래명세")) return std::string(records::doc_type::kStatement);
  // A till's slip names itself by how it was paid or sold, in Korean or in English.
  if (contains(compact, "영수증") || contains(compact, "승인번호") || contains(compact, "카드") ||
      contains_any(compact, kReceiptWords)) {
    return std::string(records::doc_type::kReceipt);
  }
  return std::string(records::doc_type::kOther);
}

// Cash was paid unless the document prints its cash column as nothing ("현금 0") or leaves the sum
// on credit ("외상미수금 1,375,000") without a cash amount above zero.
bool paid_in_cash(std::string_view compact) {
  constexpr std::string_view kCash = "현금";
  bool paid = false;
  bool zero = false;
  for (std::size_t at = compact.find(kCash); at != std::string_view::npos; at = compact.find(kCash, at + 1)) {
    std::string_view rest = compact.substr(at + kCash.size());
    while (rest.starts_with(':')) rest.remove_prefix(1);
    const std::size_t end = rest.find_first_not_of("0123456789,");
    const std::string digits = digits_only(rest.substr(0, end));
    if (digits.empty()) continue;
    if (digits.find_first_not_of('0') == std::string::npos) {
      zero = true;
    } else {
      paid = true;
    }
  }
  if (paid) return true;
  return !zero && !contains(compact, "외상");
}

// Paid in cash by what the document says: money handed over and change given, or a cash receipt,
// with nothing that names a card.
constexpr std::array<std::string_view, 6> kCashWords = {"거스름", "받은금액", "현금영수증", "현금(소득공제)", "Cash",
                                                        "CASH"};
constexpr std::array<std::string_view, 13> kCardWords = {"카드번호", "신용카드", "체크카드", "카드종류", "카드사", "매입사",
                                                         "할부",     "일시불",   "카드결제", "VISA",   "MASTER", "Card",
                                                         "결제방법:카드"};

bool cash_by_its_words(std::string_view compact) {
  if (!contains_any(compact, kCashWords) || contains_any(compact, kCardWords)) return false;
  return std::none_of(kCardIssuers.begin(), kCardIssuers.end(),
                      [&](const auto& issuer) { return contains(compact, fmt::format("{}카드", issuer.first)); });
}

std::string payment_method_of(std::string_view compact) {
  if (cash_by_its_words(compact)) return "현금";
  if (contains(compact, "카드") || contains(compact, "VISA") || contains(compact, "MASTER")) return "카드";
  if (contains(compact, "계좌") || contains(compact, "이체")) return "계좌이체";
  if (contains(compact, "현금") && paid_in_cash(compact)) return "현금";
  return "";
}

bool is_number_token(std::string_view token) { return parse_whole_amount(token) || is_quantity_token(token); }

// A header whose last number column is the tax after an amount: "공급가액 세액" or "금액 부가세",
// remarks aside.
bool ends_in_tax_column(std::string_view compact_header) {
  std::string_view c = compact_header;
  if (c.ends_with("비고")) c.remove_suffix(std::string_view("비고").size());
  return (c.ends_with("세액") || c.ends_with("부가세")) && (contains(c, "금액") || contains(c, "가액"));
}

// The line without its last number when at least two numbers end it.
std::string without_last_number(std::string_view line) {
  const auto tokens = text::split_white_space(line);
  if (tokens.size() < 3 || !is_number_token(tokens.back()) || !is_number_token(tokens[tokens.size() - 2])) {
    return std::string(line);
  }
  const std::string_view last = tokens.back();
  return std::string(text::trim(line.substr(0, static_cast<std::size_t>(last.data() - line.data()))));
}

// An item line whose numbers may carry a minus (a return, a corrected invoice's line): read
// without the signs, then its quantity and amount negative.
std::optional<records::LineItem> parse_signed_item(std::string_view line, bool tax_column) {
  std::string unsigned_line;
  bool negative = false;
  for (const std::string_view token : text::split_white_space(line)) {
    std::string_view t = token;
    for (const std::string_view sign : {"-", "\u2212", "\u25B3"}) {
      if (t.size() > sign.size() && t.starts_with(sign) && t[sign.size()] >= '0' && t[sign.size()] <= '9') {
        t.remove_prefix(sign.size());
        negative = true;
      }
    }
    if (!unsigned_line.empty()) unsigned_line += ' ';
    unsigned_line += t;
  }
  auto item = parse_line_item(tax_column ? without_last_number(unsigned_line) : negative ? unsigned_line : std::string(line));
  if (item && negative) {
    if (item->amount) item->amount = -*item->amount;
    if (item->quantity) item->quantity = -*item->quantity;
  }
  return item;
}

// A row whose label the recogniser did not read is no item: a summary line whose label came out as
// ideographs or a stray syllable ("四 제 26,000" for "합 계 26,000") would add the total to itself.
// An ideograph is never right on a Korean receipt; a name of one or two characters is read only
// when its row was read with some confidence.
bool unread_label(std::string_view name, float confidence) {
  std::size_t letters = 0;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const auto cp = text::next_code_point(name, pos);
    if (!cp) continue;
    if (text::is_cjk_ideograph(*cp)) return true;
    if (text::is_alphabetic(*cp)) ++letters;
  }
  return letters == 0 || (confidence < kUnreadRow && letters < kLeastUnsureName);
}

// H. Item lines: a name row followed by a row of numbers is one line; a header starts the list and
// the first summary line after it ends it.
std::vector<records::LineItem> find_items(const std::vector<Row>& rows) {
  std::vector<std::string> item_lines;
  std::vector<float> confidences;  // of each item line's rows, the least
  for (std::size_t i = 0; i < rows.size();) {
    const std::string& t = rows[i].text;
    if (!has_ascii_digit(t) && !is_summary_line(t) && i + 1 < rows.size()) {
      const std::string_view next = text::trim(rows[i + 1].text);
      const auto tokens = text::split_white_space(next);
      if (!next.empty() && std::all_of(tokens.begin(), tokens.end(), is_number_token)) {
        item_lines.push_back(fmt::format("{} {}", text::trim(t), next));
        confidences.push_back(std::fmin(rows[i].confidence, rows[i + 1].confidence));
        i += 2;
        continue;
      }
    }
    item_lines.push_back(t);
    confidences.push_back(rows[i].confidence);
    ++i;
  }
  const auto header = std::find_if(item_lines.begin(), item_lines.end(), [](const std::string& line) {
    const std::string c = strip_spaces(line);
    return contains_any(c, kItemHeaderNames) && contains_any(c, kItemHeaderNumbers);
  });
  std::vector<records::LineItem> items;
  // A tax invoice's item lines end in a tax column after the supply amount: the amount is the
  // number before it.
  const bool tax_column = header != item_lines.end() && ends_in_tax_column(strip_spaces(*header));
  const auto add_item = [&](const std::string& line) {
    if (is_address_line(line)) return;
    auto item = parse_signed_item(line, tax_column);
    if (!item || unread_label(item->name, confidences[static_cast<std::size_t>(&line - item_lines.data())])) return;
    items.push_back(std::move(*item));
  };
  if (header != item_lines.end()) {
    for (auto it = header + 1; it != item_lines.end(); ++it) {
      // A discount among the items is one of them, taken off their sum.
      if (auto discount = parse_discount_line(*it)) {
        items.push_back(std::move(*discount));
        continue;
      }
      if (is_summary_line(*it)) break;
      add_item(*it);
    }
  } else {
    for (const std::string& line : item_lines) {
      if (auto discount = parse_discount_line(line)) {
        items.push_back(std::move(*discount));
        continue;
      }
      if (is_summary_line(line)) continue;
      add_item(line);
    }
  }
  return items;
}

void read_card_payment(const std::vector<Row>& rows, const std::vector<std::string>& texts, const std::string& full,
                       const std::string& compact, records::ExtractedFields& f) {
  if (f.payment_method != "카드" && !contains(compact, "승인번호")) return;
  if (cash_by_its_words(compact)) return;  // a cash receipt's 승인번호 and 거래번호 name no card
  if (!contains(full, "카드") && !contains(full, "승인")) return;

  for (const Row& row : rows) {
    if (!contains_any(row.text, kCardCompanyLabels)) continue;
    const auto issuer = std::find_if(kCardIssuers.begin(), kCardIssuers.end(),
                                     [&](const auto& entry) { return contains(row.text, entry.first); });
    if (issuer == kCardIssuers.end()) continue;
    f.card_company = std::string(issuer->second);
    break;
  }

  f.card_no = find_card_number(texts);

  // A card number printed but not read is one to check; a slip that prints none asks for none.
  if (f.card_no.empty() && contains(compact, "카드번호")) f.low_confidence.emplace_back("card_no");

  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (const auto m = kApproval.find(rows[i].text)) {
      f.card_approval = std::string(*m->group(1));
      break;
    }
    if (contains(rows[i].text, "승인번호") && i + 1 < rows.size()) {
      const std::string digits = digits_only(rows[i + 1].text);
      if (digits.size() >= 6 && digits.size() <= 12) {
        f.card_approval = digits;
        break;
      }
    }
  }

  if (contains(full, "일시불")) {
    f.installment = "일시불";
  } else if (const auto m = kInstallment.find(full)) {
    std::string_view months = *m->group(1);
    while (months.starts_with('0')) months.remove_prefix(1);
    f.installment = months.empty() ? "일시불" : fmt::format("{}개월", months);
  }

  if (!f.card_company.empty() || !f.card_no.empty() || !f.card_approval.empty()) f.payment_method = "카드";
}

// K. The total from other amounts when no total was printed; none when the sum does not fit.
std::optional<std::int64_t> fallback_total(const records::ExtractedFields& f) {
  __extension__ typedef __int128 I128;
  const auto fits = [](I128 v) -> std::optional<std::int64_t> {
    if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return static_cast<std::int64_t>(v);
  };
  if (f.supply_amount && f.vat_amount) return fits(I128{*f.supply_amount} + *f.vat_amount);
  I128 sum = 0;
  for (const records::LineItem& item : f.items) sum += item.amount.value_or(0);
  if (sum >= 1) return fits(sum);
  return std::nullopt;
}

bool has(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The total differs from supply + VAT, or from the item lines when they do not make up the supply.
bool total_disagrees(const records::ExtractedFields& f) {
  if (!f.total_amount) return false;
  if (f.supply_amount && f.vat_amount && fallback_total(f) != f.total_amount) return true;
  std::int64_t items = 0;
  for (const records::LineItem& item : f.items) {
    if (__builtin_add_overflow(items, item.amount.value_or(0), &items)) return true;
  }
  return items > 0 && items != *f.total_amount && f.supply_amount != items;
}

// A total is borne out by its label on a line of the document's own text (confidence 1.0, as a
// PDF's text layer gives it), by supply + VAT, or by the sum of the item lines.
bool total_confirmed(const records::ExtractedFields& f, float label_confidence) {
  if (!f.total_amount || label_confidence >= 1.0f) return true;
  if (f.supply_amount && f.vat_amount && fallback_total(f) == f.total_amount) return true;
  std::int64_t items = 0;
  for (const records::LineItem& item : f.items) {
    if (__builtin_add_overflow(items, item.amount.value_or(0), &items)) return false;
  }
  return !f.items.empty() && items == *f.total_amount;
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
  const LabelledAmount vat = find_labelled_amount(rate_free, kVatKeywords, bounds);
  const LabelledAmount total = find_labelled_amount(total_texts, kTotalKeywords, bounds);
  f.supply_amount = supply.amount;
  f.vat_amount = vat.amount;
  if (!f.supply_amount || !f.vat_amount) {
    const auto cells = page_cells(lines);
    if (!f.supply_amount) f.supply_amount = amount_under_heading(cells, "공급가액");
    if (!f.vat_amount) f.vat_amount = amount_under_heading(cells, "세액");
  }
  // A card slip prints the supply as plain 금액 over its 부가세 and 합계: taken when the three agree.
  if (!f.supply_amount && vat.amount && total.amount) {
    constexpr std::array<std::string_view, 1> kPlainAmount = {"금액"};
    const LabelledAmount plain = find_labelled_amount(rate_free, kPlainAmount, bounds);
    if (plain.amount && *plain.amount + *vat.amount == *total.amount) f.supply_amount = plain.amount;
  }
  f.total_amount = total.amount;
  f.doc_type = doc_type_of(compact);
  f.payment_method = payment_method_of(compact);
  f.items = find_items(rows);
  std::erase_if(f.items, [&](const records::LineItem& item) {
    return item.amount && std::find(numbers.begin(), numbers.end(), std::to_string(*item.amount)) != numbers.end();
  });
  read_card_payment(rows, texts, full, compact, f);

  const std::pair<const char*, std::optional<std::size_t>> sources[] = {
      {"vendor", vendor.row},        {"biz_no", biz_no.row},    {"doc_date", date.line},
      {"supply_amount", supply.line}, {"vat_amount", vat.line}, {"total_amount", total.line}};
  for (const auto& [key, row] : sources) {
    if (row && rows[*row].confidence < kLowConfidence) f.low_confidence.emplace_back(key);
  }

  bool fallback = false;
  bool unconfirmed = false;
  if (!f.total_amount) {
    f.total_amount = fallback_total(f);
    fallback = f.total_amount.has_value();
    if (fallback) f.low_confidence.emplace_back("total_amount");
  } else if (total_disagrees(f) && !has(f.low_confidence, "total_amount")) {
    // A printed total that other printed amounts contradict stays marked for the user to check.
    f.low_confidence.emplace_back("total_amount");
  } else if (!total_confirmed(f, rows[*total.line].confidence)) {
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
