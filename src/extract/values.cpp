// The amounts of a document: an amount after its label, as printed or bare, with its sign and
// cents; and the words and lines the readers of fields share (summary lines, addresses, digits
// a recogniser misread). The dates are in values_dates.cpp, the item lines in values_items.cpp.
#include "extract/values.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "extract/values_parts.hpp"
#include "util/ascii.hpp"
#include "util/numeric.hpp"
#include "util/regex.hpp"

namespace velmora::extract {

namespace {

constexpr std::int64_t kMaxAmountDigits = 13;

using detail::kDateDayMonthName;
using detail::kDateFull;
using detail::kDateMonthName;

// An amount as printed: grouped by "," or "." in threes, or bare; either may end in one or two
// digits of cents after a "." (5,083.80), which must then end the number.
// A grouped amount with one or two digits closed up on its last group.
const regex::Pattern kWonAsDigits(R"((?<![\d,.])(\d{1,3}(?:[,.]\d{3})+)\d{1,2}(?![\d,.]))");
const regex::Pattern kAmount(R"(\d{1,3}(?:,\d{3})+\.\d{1,2}(?!\d)|\d{1,3}(?:[,.]\d{3})+|\d+\.\d{1,2}(?!\d)|\d+)");
const regex::Pattern kBizNo(R"((\d{3})\s*-\s*(\d{2})\s*-\s*(\d{5}))");
// A road address: a city, county or district, then a road with its building number. Its number
// is no price.
const regex::Pattern kAddress(R"([가-힣]+(?:시|도|군|구)\s.*[가-힣0-9](?:로|길)\s*\d+(?:-\d+)?(?:[^\d,]|$))");
// A number grouped in thousands by commas, at the start of a text.
const regex::Pattern kGroupedStart(R"(^\d{1,3}(?:,\d{3})+)");

// 봉사료 is a service charge, an item line of its own.
constexpr std::array<std::string_view, 54> kSummaryWords = {"금액",
    "합계",  "소계",     "총액",     "총계",  "총금액", "공급가", "부가",  "세액",    "과세",     "면세",
    "결제",  "받은",     "받을",     "거스름", "카드",   "현금",   "승인",  "상호",    "사업자",   "대표",
    "전화",  "주소",     "일자",     "날짜",  "가맹점", "수신",   "귀하",  "TEL",     "VAT",      "주문",
    "할인",  "적립",     "쿠폰",     "포인트", "Total",  "TOTAL",  "Subtotal", "Tax", "TAX",      "Cash",
    "CASH",  "Change",   "CHANGE",   "VISA",  "MASTER", "Approval", "Auth", "AUTH", "Tel", "Tip", "TIP",
    "Server", "Guests"};

// How far after a label its amount may lie in `rest`: up to the next stop word, and for a label
// inside parentheses (`before` leaves one open) up to their close.
std::size_t end_of_label_reach(std::string_view before, std::string_view rest, std::span<const std::string_view> stops) {
  std::size_t end = rest.size();
  // A stop right after the label is part of it ("공급가액 합계"), no next label.
  for (const std::string_view stop : stops) end = std::min(end, rest.find(stop, rest.starts_with(stop) ? 1 : 0));
  const auto depth = std::count(before.begin(), before.end(), '(') - std::count(before.begin(), before.end(), ')');
  if (depth > 0) end = std::min(end, rest.find(')'));
  return end;
}

// An amount printed with a minus (or a triangle, as corrected invoices print it) just before it.
bool negative_before(std::string_view before) {
  // "-₩1,000": the currency sign stands between the minus and the digits.
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const std::string_view currency : {"₩", "￦", "\\"}) {
      if (before.ends_with(currency)) {
        before.remove_suffix(currency.size());
        stripped = true;
      }
    }
  }
  for (const std::string_view sign : {"-", "\u2212", "\u25B3", "\u25B2"}) {
    if (before.ends_with(sign)) return true;
  }
  return false;
}

// The value of an amount kAmount matched: cents after the last "." are rounded half up into the
// whole amount (5,083.80 is 5084, never 80 or 508380); any other "," or "." groups thousands.
std::optional<std::int64_t> amount_value(std::string_view matched) {
  const std::size_t dot = matched.rfind('.');
  if (dot != std::string_view::npos && matched.find('.') == dot) {
    const std::string_view cents = matched.substr(dot + 1);
    const bool fraction = !cents.empty() && cents.size() <= 2 &&
                          std::all_of(cents.begin(), cents.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (fraction) {
      const auto whole = parse_amount_digits(matched.substr(0, dot));
      if (!whole) return std::nullopt;
      const int hundredths = (cents[0] - '0') * 10 + (cents.size() == 2 ? cents[1] - '0' : 0);
      return *whole + (hundredths >= 50 ? 1 : 0);
    }
  }
  return parse_amount_digits(matched);
}

// The line with a grouped amount's "원" that a recogniser read as one or two more digits closed up
// on it ("43.50081", "3.9541") put back: the groups say where the amount ends.
std::string without_won_misread(std::string_view line) {
  std::string out;
  std::size_t from = 0;
  for (const regex::Match& m : kWonAsDigits.find_all(line)) {
    const std::string_view amount = *m.group(1);
    const std::size_t amount_at = static_cast<std::size_t>(amount.data() - line.data());
    out.append(line.substr(from, amount_at + amount.size() - from));
    out += "원";
    from = m.end();
  }
  out.append(line.substr(from));
  return out;
}

}  // namespace

LabelledAmount find_labelled_amount(std::span<const std::string> lines, std::span<const std::string_view> keywords,
                                    const AmountBounds& bounds, const std::function<bool(std::int64_t)>& fits) {
  std::vector<std::string> compact;
  compact.reserve(lines.size());
  for (const std::string& line : lines) compact.push_back(compact_amount_text(without_won_misread(line)));
  const auto is_id = [&](std::string_view number) {
    const std::string digits = digits_only(number);
    return std::find(bounds.not_amounts.begin(), bounds.not_amounts.end(), digits) != bounds.not_amounts.end();
  };
  for (const std::string_view keyword : keywords) {
    for (std::size_t i = lines.size(); i-- > 0;) {
      const std::string_view c = compact[i];
      const std::size_t at = c.find(keyword);
      if (at == std::string_view::npos) continue;
      std::string_view rest = c.substr(at + keyword.size());
      rest = rest.substr(0, end_of_label_reach(c.substr(0, at), rest, bounds.stop_words));
      const std::vector<regex::Match> found = kAmount.find_all(rest);
      // A rate ("10%") is no amount.
      const auto last = std::find_if(found.rbegin(), found.rend(), [&](const regex::Match& m) {
        return !is_id(m.text()) && !rest.substr(m.end()).starts_with('%');
      });
      if (last == found.rend()) continue;
      if (const auto v = amount_value(last->text())) {
        const std::int64_t amount = negative_before(rest.substr(0, last->start())) ? -*v : *v;
        if (!fits || fits(amount)) return {amount, i};
      }
    }
  }
  return {};
}

namespace {

// The line without its parenthesised remarks that give a rate ("(VAT 10%)") or, when `included`,
// say that something is included.
std::string drop_remarks(std::string_view line, bool included) {
  std::string out;
  std::size_t from = 0;
  while (from < line.size()) {
    const std::size_t open = line.find('(', from);
    if (open == std::string_view::npos) break;
    const std::size_t close = line.find(')', open);
    if (close == std::string_view::npos) break;
    const std::string_view inside = line.substr(open + 1, close - open - 1);
    const bool says = (included && inside.find("포함") != std::string_view::npos) || inside.find('%') != std::string_view::npos;
    const bool remark = says && inside.find('(') == std::string_view::npos;
    out.append(line.substr(from, (remark ? open : close + 1) - from));
    from = close + 1;
  }
  out.append(line.substr(std::min(from, line.size())));
  return out;
}

}  // namespace

std::string drop_included_remarks(std::string_view line) { return drop_remarks(line, true); }

std::string drop_rate_remarks(std::string_view line) { return drop_remarks(line, false); }

std::optional<std::int64_t> parse_whole_amount(std::string_view text) {
  static constexpr std::array<std::string_view, 3> kCurrencySigns = {"₩", "￦", "\\"};
  bool stripped = true;
  while (stripped) {
    stripped = false;
    for (const std::string_view sign : kCurrencySigns) {
      if (text.starts_with(sign)) {
        text.remove_prefix(sign.size());
        stripped = true;
      }
    }
  }
  static constexpr std::string_view kWon = "원";
  // "85,000 원": the unit may stand a blank after the digits.
  while (text.ends_with(kWon)) text = text::trim_end(text.substr(0, text.size() - kWon.size()));
  const auto m = kAmount.find(text);
  if (!m || m->start() != 0 || m->end() != text.size()) return std::nullopt;
  return amount_value(text);
}

std::optional<std::int64_t> parse_amount_digits(std::string_view text) {
  std::int64_t value = 0;
  std::int64_t count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') continue;
    if (++count > kMaxAmountDigits) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (count == 0) return std::nullopt;
  return value;
}

bool is_summary_line(std::string_view text) {
  if (contains_any(strip_spaces(text), kSummaryWords)) return true;
  return kDateFull.contains(text) || kBizNo.contains(text) || kDateMonthName.contains(text) ||
         kDateDayMonthName.contains(text);
}

std::string compact_amount_text(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = pos;
    const auto cp = text::next_code_point(line, pos);
    if (!cp || !text::is_white_space(*cp)) {
      out.append(line.substr(start, pos - start));
      continue;
    }
    // "3 27,000" is a count and an amount: a blank before a number grouped in thousands stays.
    std::size_t next = pos;
    while (next < line.size()) {
      std::size_t after = next;
      const auto more = text::next_code_point(line, after);
      if (!more || !text::is_white_space(*more)) break;
      next = after;
    }
    const bool digit_before = !out.empty() && out.back() >= '0' && out.back() <= '9';
    if (digit_before && kGroupedStart.contains(line.substr(next))) out += ' ';
    pos = next;
  }
  return out;
}

bool is_address_line(std::string_view text) { return kAddress.contains(text); }

std::string normalize_ocr_digits(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    switch (c) {
      case 'B': c = '8'; break;
      case 'D': case 'O': case 'Q': case 'o': c = '0'; break;
      case 'I': case 'i': case 'l': case '|': c = '1'; break;
      case 'S': case 's': c = '5'; break;
      case 'Z': case 'z': c = '2'; break;
      default: break;
    }
  }
  return out;
}

bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  for (const std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace velmora::extract
