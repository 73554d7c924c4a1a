// The vendor of a receipt or invoice: the name after its label, else by a company mark, as the
// addressee or from the top rows, cut where its row goes on with other values.
#include "extract/fields_parts.hpp"

#include <algorithm>

#include "extract/field_tables.hpp"
#include "extract/fields.hpp"
#include "extract/items.hpp"
#include "extract/layout.hpp"
#include "extract/parties.hpp"
#include "extract/values.hpp"
#include "util/ascii.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::extract {

namespace {

using namespace detail;

constexpr std::size_t kTopRows = 3;
constexpr std::ptrdiff_t kNameDigits = 2;  // digits a shop's name may carry
constexpr std::size_t kSpacedLetters = 3;
constexpr std::string_view kCorporateName = "(법인명)";
constexpr std::array<std::string_view, 11> kPartyLabels = {"성명", "대표", "상호",   "등록번호", "사업장",    "주소",
                                                           "업태", "종목", "(인)", "사업자",   "공급받는자"};
// Where a vendor's name ends when its row goes on: a separator, or a label of the next value.
constexpr std::array<std::string_view, 12> kVendorTails = {"·",  "|",   "사업자", "등록번호", "대표", "TEL",
                                                           "전화", "주소", "BIZ", "Business", "(공급", "보관용"};

// A page's number line ("- 2 / 3 -", "2/3 쪽", "Page 1 of 2"), never a name.
const regex::Pattern kPageLine(R"((?i)^\s*[-–(\[]?\s*(?:page\s*)?\d{1,3}\s*(?:/|of)\s*\d{1,3}\s*(?:쪽|페이지|page)?\s*[-–)\]]?\s*$)");
// A note wholly in brackets ("[회원용]", "(고객용)").
const regex::Pattern kBracketNote(R"(^\s*[\[(<【].*[\])>】]\s*$)");
// A business number on the vendor's row ("이안식당/295-08-02470"), never part of the name.
const regex::Pattern kBizNoInRow(R"(\d{3}\s*-\s*\d{2}\s*-\s*\d{5})");
// An amount with its thousands grouped, as an item's row prints it.
const regex::Pattern kGroupedAmountInRow(R"(\d{1,3}(?:,\d{3})+(?!\d))");
// A registration number as a recogniser may leave it, its hyphens perhaps lost.
const regex::Pattern kRegistration(R"((?:^|\D)\d{3}-?\d{2}-?\d{5}(?:\D|$))");
// A telephone number, its area code perhaps in brackets ("(043)841-1234").
const regex::Pattern kPhoneNumber(R"((?:^|\s)(?:\+82[\s-]?)?\(?0?\d{1,3}[-.)\s]\s?\d{3,4}[-.\s]\d{4}(?:\s|$))");
// A value that begins with a number (a registration or telephone number): what a label's row holds
// when the name itself stands on another line.
const regex::Pattern kLeadingNumber(R"(^[\s(]*\d{2,}[-.)\s]*\d)");
// What a card terminal prints at the top of its slip, never a shop's name.
constexpr std::array<std::string_view, 10> kTerminalWords = {"일시불", "정상승인", "IC승인", "신용승인", "EASYCHECK",
                                                             "KICC",   "KSNET",    "SMARTRO", "NICEPAY", "단말기"};
// A piece of an address: a block or road number ("성수동1가", "금남로 88", "12번지").
const regex::Pattern kAddressPiece(R"([가-힣]\s*\d+\s*(?:가|번지|번길)(?:\s|$)|[가-힣](?:로|길)\s*\d+(?:\s|$))");
// Labels that begin with a vendor label and name something else.
constexpr std::array<std::string_view, 5> kLongerLabels = {"번호", "주소", "코드", "No", "ID"};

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
  // The close of a label printed in brackets ("[매장명] 가나식당").
  for (const std::string_view close : {"]", "】"}) {
    if (rest.starts_with(close)) rest = text::trim(rest.substr(close.size()));
  }
  if (rest.starts_with(kCorporateName)) rest.remove_prefix(kCorporateName.size());
  std::size_t end = rest.size();
  for (const std::string_view label : kPartyLabels) end = std::min(end, rest.find(label));
  return rest.substr(0, end);
}

// The name without what its row goes on with: "(주)가나 · 사업자등록번호 …", "가나 (공급자 보관용)",
// "가나약국 02-555-0142", "가나식당/123-45-67890".
std::string vendor_name(std::string v) {
  std::size_t end = v.size();
  for (const std::string_view tail : kVendorTails) {
    const std::size_t at = v.find(tail);
    if (at != std::string::npos && at > 0) end = std::min(end, at);
  }
  if (const auto phone = kPhoneNumber.find(v); phone && phone->start() > 0) end = std::min(end, phone->start());
  if (const auto biz = kBizNoInRow.find(v); biz && biz->start() > 0) {
    end = std::min(end, biz->start());
    while (end > 0 && (v[end - 1] == '/' || v[end - 1] == ',' || v[end - 1] == ' ')) --end;
  }
  v.resize(end);
  return strip_label_punct(v);
}

// The row without a label printed in brackets before its value ("[매장명] 가나식당").
std::string without_bracketed_label(std::string_view row) {
  const std::string_view t = text::trim(row);
  if (!t.starts_with("[")) return std::string(t);
  const std::size_t close = t.find(']');
  if (close == std::string_view::npos || text::trim(t.substr(close + 1)).empty()) return std::string(t);
  return std::string(text::trim(t.substr(close + 1)));
}

// Whether a vendor label found at `at` names the vendor: not inside brackets ("(공급자 보관용)"),
// not the start of a longer label ("가맹점번호", "상호 주소") and not one of a list of labels (a
// terminal's notice "가맹점명, 가맹점주소가 실제와 다른 경우").
bool names_vendor_at(std::string_view row, std::size_t at, std::size_t length) {
  const std::string_view before = row.substr(0, at);
  if (std::count(before.begin(), before.end(), '(') > std::count(before.begin(), before.end(), ')')) return false;
  const std::string after = strip_spaces(row.substr(at + length));
  if (after.starts_with(",")) return false;
  return std::none_of(kLongerLabels.begin(), kLongerLabels.end(), [&](std::string_view l) { return after.starts_with(l); });
}

// A table's heading word standing alone, as a recogniser may cut a heading row ("단가").
bool lone_heading(std::string_view compact) {
  static constexpr std::array<std::string_view, 5> kOtherHeadings = {"규격", "단위", "비고", "공급가액", "세액"};
  const auto is = [&](std::span<const std::string_view> words) {
    return std::find(words.begin(), words.end(), compact) != words.end();
  };
  return is(kItemHeaderNames) || is(kItemHeaderNumbers) || is(kOtherHeadings);
}

// The name a top row or one of its cells reads as, or nothing: a shop's name may carry a digit or
// two ("GS25 가나점"), a number of something never stands there alone.
std::string top_row_name(std::string_view text) {
  std::string v = vendor_name(join_spaced_letters(strip_label_punct(without_bracketed_label(text))));
  const auto digits = std::count_if(v.begin(), v.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  if (digits > kNameDigits || name_letters(v) < kMinVendorChars || text::code_point_count(strip_spaces(v)) < kMinVendorChars ||
      is_summary_line(v)) {
    return {};
  }
  return v;
}

}  // namespace

namespace detail {

// The letters a shop's name is written in: Hangul syllables and Latin letters (a recogniser's
// ideographs and stray marks are none).
std::size_t name_letters(std::string_view v) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < v.size()) {
    const auto cp = text::next_code_point(v, pos);
    if (cp && (text::is_hangul_syllable(*cp) || (*cp < 0x80 && std::isalpha(static_cast<int>(*cp)) != 0))) ++n;
  }
  return n;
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
      const std::string_view row = rows[i].text;
      std::size_t length = 0;
      for (std::size_t from = 0; from < row.size(); from += length) {
        const std::size_t found = find_label(row.substr(from), label, length);
        if (found == std::string::npos) break;
        const std::size_t at = from + found;
        if (!names_vendor_at(row, at, length)) continue;
        const std::string_view value = up_to_next_label(row.substr(at + length));
        if (kLeadingNumber.contains(value)) break;
        std::string v = vendor_name(join_spaced_letters(strip_label_punct(value)));
        if (text::code_point_count(v) >= kMinVendorChars && text::has_alphabetic(v)) return {std::move(v), i};
        break;
      }
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& t = rows[i].text;
    if (contains_any(t, kCompanyMarks) && !contains(t, "귀하") && !contains(t, "수신")) {
      std::string v = vendor_name(join_spaced_letters(strip_label_punct(t)));
      if (text::code_point_count(v) >= kMinVendorChars) return {std::move(v), i, VendorRule::Company};
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string& t = rows[i].text;
    if (!contains(t, "귀하") && !contains(t, "수신")) continue;
    std::string v = strip_label_punct(replace_all(t, "수신", ""));
    if (text::code_point_count(v) >= kMinVendorChars) return {std::move(v), i, VendorRule::Addressee};
  }
  // A name on top, perhaps followed by its number ("가나약국 · 사업자등록번호 …"); a shop's name may
  // carry a digit or two ("GS25 가나점"), a number of something never stands there alone.
  // A top row that is a page line, a carried-forward line ("이월 2/3"), a note in brackets, a table's
  // heading, a label with its value ("대표 …", a date), a card terminal's notice or a piece of an
  // address names no shop; a label in brackets before a name ("[매장명] 가나식당") is no part of it.
  for (std::size_t i = 0; i < std::min(rows.size(), kTopRows); ++i) {
    if (contains_any(compact[i], kTitleWords) || kPageLine.contains(rows[i].text) || kBracketNote.contains(rows[i].text) ||
        (contains_any(compact[i], kItemHeaderNames) && contains_any(compact[i], kItemHeaderNumbers)) ||
        contains_any(text::ascii_upper(compact[i]), kTerminalWords) || kAddressPiece.contains(rows[i].text) ||
        lone_heading(compact[i]) || detail::carried_forward(compact[i])) {
      continue;
    }
    // The row as a whole, else each of its cells: a name joined to the line printed beside it (its
    // number and telephone, a logo's reading) is one cell of the row.
    if (std::string v = top_row_name(rows[i].text); !v.empty()) return {std::move(v), i, VendorRule::TopRow};
    // Only a picture's reading joins lines printed apart; a row with an amount is an item's.
    if (rows[i].cells.size() < 2 || rows[i].confidence >= 1.0f || kGroupedAmountInRow.contains(rows[i].text)) continue;
    for (const Cell& cell : rows[i].cells) {
      // A name printed beside a registration number is its owner's ("김가나 123-45-67890"); a line
      // that only joined the number's row stands over or under it.
      const bool beside_number = std::any_of(rows[i].cells.begin(), rows[i].cells.end(), [&](const Cell& other) {
        return &other != &cell && kRegistration.contains(strip_spaces(other.text)) && (other.x2 <= cell.x1 || cell.x2 <= other.x1);
      });
      if (beside_number) continue;
      const std::string compact_cell = strip_spaces(cell.text);
      // A cell holding a label and its value ("POS:01") is no name.
      if (contains(compact_cell, ":") || contains_any(compact_cell, kTitleWords) || kBracketNote.contains(cell.text) ||
          lone_heading(compact_cell) || contains_any(text::ascii_upper(compact_cell), kTerminalWords) ||
          kAddressPiece.contains(cell.text)) {
        continue;
      }
      if (std::string v = top_row_name(cell.text); !v.empty()) return {std::move(v), i, VendorRule::TopRow};
    }
  }
  return {};
}

}  // namespace detail

}  // namespace velmora::extract
