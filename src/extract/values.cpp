#include "extract/values.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <vector>

#include <fmt/format.h>

#include "util/ascii.hpp"
#include "util/numeric.hpp"
#include "util/regex.hpp"
#include "util/time.hpp"

namespace velmora::extract {

namespace {

constexpr std::int64_t kMaxAmountDigits = 13;
constexpr std::uint64_t kFirstYear = 2000;

const regex::Pattern kDateFull(R"((20\d{2})\s*[.\-/년]\s*(\d{1,2})\s*[.\-/월]\s*(\d{1,2}))");
const regex::Pattern kDateCompact(R"((?:^|[^\d])(20\d{2})(\d{2})(\d{2})(?:\d{0,6})(?:[^\d]|$))");
// A two-digit year; the time may follow the day without a blank ("25/09/0219:04").
const regex::Pattern kDateShortYear(
    R"((?:^|[^\d])(\d{2})\s*[./\-]\s*(\d{1,2})\s*[./\-]\s*(\d{1,2})(?:[^\d]|$|(?=\d{1,2}:\d{2}(?!\d))))");
// A date as American slips print it, month first: "12/24/2025" (a first number above 12 is a day).
const regex::Pattern kDateMonthFirst(R"((?:^|[^\d])(\d{1,2})/(\d{1,2})/(20\d{2})(?:[^\d]|$))");
const regex::Pattern kDateMonthDay(R"((\d{1,2})\s*월\s*(\d{1,2})\s*일)");
// English month names: "Sep 10, 2025", "September 10, 2025", "10 Sep 2025". A reading of a photo
// may lose the blanks: "17Sep 202310:31" is the 17th with the time glued to the year.
const regex::Pattern kDateMonthName(
    R"((?i)(?:^|[^a-z])(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?\s*(\d{1,2})(?:st|nd|rd|th)?,?\s*(20\d{2})(?=\d{1,2}:\d{2}(?!\d)|(?!\d)))");
const regex::Pattern kDateDayMonthName(
    R"((?i)(?:^|[^\d])(\d{1,2})\s*(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?,?\s*(20\d{2})(?=\d{1,2}:\d{2}(?!\d)|(?!\d)))");
// A date in boxes under 년 월 일: the year, month and day side by side.
const regex::Pattern kDateBoxed(R"(^\s*(20\d{2})\s+(\d{1,2})\s+(\d{1,2})(?:\s|$))");
constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
// An amount as printed: grouped by "," or "." in threes, or bare; either may end in one or two
// digits of cents after a "." (5,083.80), which must then end the number.
const regex::Pattern kAmount(R"(\d{1,3}(?:,\d{3})+\.\d{1,2}(?!\d)|\d{1,3}(?:[,.]\d{3})+|\d+\.\d{1,2}(?!\d)|\d+)");
const regex::Pattern kBizNo(R"((\d{3})\s*-\s*(\d{2})\s*-\s*(\d{5}))");
const regex::Pattern kItemLine(
    R"(^(?P<name>.*?[가-힣A-Za-z)\]])\s*[*xX×＊]?\s*(?P<qty>\d{1,3})(?:\s*(?:개|잔|병|박스|건|매|장|인분|인|식|대|EA|ea|Ea)\s*|\s+)(?:(?P<unit>\d{1,3}(?:[,.]\d{3})+)\s*원?\s+)?(?P<amt>\d{1,3}(?:[,.]\d{3})+|\d{1,7})\s*원?$)");
// A count before the name, as English receipts print it: "2 x Caffe Latte (R) 10,000".
const regex::Pattern kQuantityFirst(
    R"(^(?P<qty>\d{1,3})\s*[xX×]\s+(?P<name>\S.*?)\s+(?P<amt>\d{1,3}(?:[,.]\d{3})+|\d{1,7})\s*원?$)");
const regex::Pattern kQuantityToken(R"(^(\d+(?:\.\d+)?)(?:잔|개|병|박스|건|매|장|인|식|대|EA|ea|Ea)?$)");
// A road address: a city, county or district, then a road with its building number. Its number
// is no price.
const regex::Pattern kAddress(R"([가-힣]+(?:시|도|군|구)\s.*[가-힣0-9](?:로|길)\s*\d+(?:-\d+)?(?:[^\d,]|$))");
// A discount taken off the items: its name, a minus sign and the amount.
const regex::Pattern kDiscount(
    R"(^(?P<name>[^\d\-−△]*?)\s*[-−△]\s*(?P<amt>\d{1,3}(?:,\d{3})+|\d{1,7})\s*원?$)");
// Words of a line that sums or settles the bill: a minus there is a refund's total, no discount.
constexpr std::array<std::string_view, 16> kSettleWords = {"합계", "소계", "총", "공급가", "부가", "세액",
                                                           "과세", "면세", "결제", "받은", "받을", "거스름",
                                                           "금액", "잔액", "Total", "VAT"};
// Ways to pay besides money.
constexpr std::array<std::string_view, 5> kPaidWith = {"포인트", "상품권", "마일리지", "적립금", "기프티콘"};
// A number grouped in thousands by commas, at the start of a text.
const regex::Pattern kGroupedStart(R"(^\d{1,3}(?:,\d{3})+)");
const regex::Pattern kNameWithQuantity(R"(^(.*?\D)\s*(\d{1,3})(잔|개|병|박스|건|매|장|인분|인|식|대|EA|ea|Ea)$)");

constexpr std::array<std::string_view, 9> kDateKeywords = {"거래일", "승인일", "판매일", "결제일", "발행일",
                                                           "작성일", "일자",   "날짜",   "일시"};

// 봉사료 is a service charge, an item line of its own.
constexpr std::array<std::string_view, 54> kSummaryWords = {"금액",
    "합계",  "소계",     "총액",     "총계",  "총금액", "공급가", "부가",  "세액",    "과세",     "면세",
    "결제",  "받은",     "받을",     "거스름", "카드",   "현금",   "승인",  "상호",    "사업자",   "대표",
    "전화",  "주소",     "일자",     "날짜",  "가맹점", "수신",   "귀하",  "TEL",     "VAT",      "주문",
    "할인",  "적립",     "쿠폰",     "포인트", "Total",  "TOTAL",  "Subtotal", "Tax", "TAX",      "Cash",
    "CASH",  "Change",   "CHANGE",   "VISA",  "MASTER", "Approval", "Auth", "AUTH", "Tel", "Tip", "TIP",
    "Server", "Guests"};

// ASCII decimal digits only; anything else (full-width digits from OCR included) cannot be read.
std::optional<std::uint64_t> read_unsigned(std::optional<std::string_view> s) {
  if (!s || s->empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
  if (ec != std::errc() || end != s->data() + s->size()) return std::nullopt;
  return v;
}

std::optional<double> read_decimal(std::optional<std::string_view> s) {
  if (!s || s->empty()) return std::nullopt;
  for (const char c : *s) {
    if ((c < '0' || c > '9') && c != '.') return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), v);
  if (ec != std::errc() || end != s->data() + s->size()) return std::nullopt;
  return v;
}

int local_year(const timeutil::Clock& clock) {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock.now());
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm.tm_year + 1900;
}

struct Ymd {
  std::uint64_t year = 0;
  std::uint64_t month = 0;
  std::uint64_t day = 0;
};

std::optional<std::string> valid_date(const Ymd& d, std::uint64_t max_year) {
  if (d.day < 1 || d.day > 31 || d.month < 1 || d.month > 12) return std::nullopt;
  if (d.year < kFirstYear || d.year > max_year) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
}

// The date of one line, by the four patterns in order.
std::optional<std::string> date_in_line(std::string_view line, std::uint64_t this_year) {
  const std::uint64_t max_year = this_year + 1;
  const auto g = [](const regex::Match& m, std::size_t n) { return read_unsigned(m.group(n)).value_or(0); };
  if (const auto m = kDateFull.find(line)) {
    if (auto d = valid_date({g(*m, 1), g(*m, 2), g(*m, 3)}, max_year)) return d;
  }
  for (const regex::Match& m : kDateCompact.find_all(line)) {
    if (auto d = valid_date({g(m, 1), g(m, 2), g(m, 3)}, max_year)) return d;
  }
  for (const regex::Match& m : kDateShortYear.find_all(line)) {
    const std::uint64_t year = kFirstYear + g(m, 1);
    if (auto d = valid_date({year, g(m, 2), g(m, 3)}, max_year)) return d;
  }
  if (const auto m = kDateMonthFirst.find(line)) {
    const std::uint64_t a = g(*m, 1);
    const std::uint64_t b = g(*m, 2);
    if (auto d = valid_date({g(*m, 3), a <= 12 ? a : b, a <= 12 ? b : a}, max_year)) return d;
  }
  if (const auto m = kDateMonthDay.find(line)) {
    if (auto d = valid_date({this_year, g(*m, 1), g(*m, 2)}, max_year)) return d;
  }
  const auto month_of = [](std::string_view name) -> std::uint64_t {
    const std::string lower = text::ascii_lower(name);
    const auto at = std::find(kMonthNames.begin(), kMonthNames.end(), lower);
    return at == kMonthNames.end() ? 0 : static_cast<std::uint64_t>(at - kMonthNames.begin() + 1);
  };
  if (const auto m = kDateMonthName.find(line)) {
    if (auto d = valid_date({g(*m, 3), month_of(m->group(1).value_or("")), g(*m, 2)}, max_year)) return d;
  }
  if (const auto m = kDateDayMonthName.find(line)) {
    if (auto d = valid_date({g(*m, 3), month_of(m->group(2).value_or("")), g(*m, 1)}, max_year)) return d;
  }
  return std::nullopt;
}

// The line without the original date of a corrected invoice ("당초 작성일자 2025-08-01"): the
// label and its first date go, so that the issue date printed on the same line is read.
std::string without_original_date(std::string_view line) {
  constexpr std::string_view kOriginal = "당초";
  std::string out(line);
  for (std::size_t at = out.find(kOriginal); at != std::string::npos; at = out.find(kOriginal, at)) {
    const std::string_view rest = std::string_view(out).substr(at);
    std::optional<regex::Match> m = kDateFull.find(rest);
    const auto compact = kDateCompact.find(rest);
    if (!m || (compact && compact->start() < m->start())) m = compact;
    if (!m) {
      at += kOriginal.size();
      continue;
    }
    out.erase(at, m->end());
  }
  return out;
}

bool boxed_date_heading(std::string_view line) { return strip_spaces(line).find("년월일") != std::string::npos; }

std::string_view trim_view(std::string_view s) { return text::trim(s); }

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

bool is_times_mark(std::string_view token) {
  return token == "x" || token == "X" || token == "×" || token == "*" || token == "＊" || token == "@";
}

std::optional<records::LineItem> item_by_pattern(std::string_view trimmed) {
  const auto m = kItemLine.find(trimmed);
  if (!m) return std::nullopt;
  records::LineItem item;
  item.name = clean_item_name(m->group("name").value_or(""));
  if (!text::has_alphabetic(item.name)) return std::nullopt;
  // "5,000 x 2 10,000": the x multiplies a price, it ends no name.
  if (const auto words = text::split_white_space(item.name); words.size() >= 2 && is_times_mark(words.back())) {
    return std::nullopt;
  }
  const auto q = read_decimal(m->group("qty"));
  const auto a = parse_amount_digits(m->group("amt").value_or(""));
  if (!q || !a) return std::nullopt;
  item.quantity = *q;
  item.amount = *a;
  if (const auto unit = m->group("unit"); unit && parse_amount_digits(*unit)) {
    item.unit_price = parse_amount_digits(*unit);
  } else if (*q >= 1) {
    const auto n = sat_cast<std::int64_t>(*q);
    if (*a % n == 0) item.unit_price = *a / n;
  }
  return item;
}

struct Number {
  double value = 0;
  bool quantity_like = false;
};

// A bare run of eight or more digits is a number of something (an approval, a card, a
// registration), never a price: prices that long are printed grouped.
bool is_long_bare_number(std::string_view token) {
  while (token.ends_with("원")) token.remove_suffix(std::string_view("원").size());
  return token.size() >= 8 && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<Number> classify_token(std::string_view token) {
  if (is_long_bare_number(token)) return std::nullopt;
  if (const auto m = kQuantityToken.find(token)) {
    const auto v = read_decimal(m->group(1));
    if (!v) return std::nullopt;  // digits the reader cannot take: the walk stops here
    const bool has_unit = m->group(1)->size() != token.size();
    return Number{*v, has_unit || *v < 1000};
  }
  if (const auto a = parse_whole_amount(token)) return Number{static_cast<double>(*a), false};
  return std::nullopt;
}


std::optional<records::LineItem> item_by_tokens(std::string_view text) {
  const std::vector<std::string_view> tokens = text::split_white_space(text);
  std::size_t first_number = tokens.size();
  std::vector<Number> numbers;
  std::optional<std::size_t> times;  // numbers left of a times mark: it stands between [*times - 1] and [*times]
  while (first_number > 0) {
    const std::string_view token = tokens[first_number - 1];
    if (!numbers.empty() && !times && first_number >= 2 && is_times_mark(token) &&
        classify_token(tokens[first_number - 2])) {
      times = 0;
      --first_number;
      continue;
    }
    const auto n = classify_token(token);
    if (!n) break;
    numbers.insert(numbers.begin(), *n);
    if (times) ++*times;
    --first_number;
  }
  if (numbers.empty() || first_number == 0) return std::nullopt;
  // A tax column after the amount: "품목 2 4,500 9,000 900", the tax a tenth of the amount before it
  // and that amount the count times the price.
  if (numbers.size() >= 4) {
    const double t = numbers.back().value;
    const double a = numbers[numbers.size() - 2].value;
    const double product = numbers[numbers.size() - 4].value * numbers[numbers.size() - 3].value;
    if (a > 0 && t > 0 && std::fabs(t * 10 - a) < 10 && product == a) numbers.pop_back();
  }
  // A count with its unit word ("외 1건") ends no item line: an amount never carries one.
  if (const auto last = kQuantityToken.find(tokens.back()); last && last->group(1)->size() != tokens.back().size()) {
    return std::nullopt;
  }

  std::string name;
  for (std::size_t i = 0; i < first_number; ++i) {
    if (i > 0) name += ' ';
    name += tokens[i];
  }
  if (!text::has_alphabetic(name)) return std::nullopt;

  const double s = numbers.back().value;
  std::optional<double> q;
  std::optional<std::int64_t> r;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i].quantity_like && !q) q = numbers[i].value;
    if (!numbers[i].quantity_like && !r) r = sat_cast<std::int64_t>(numbers[i].value);
  }
  // "볼펜 500 10 5,000": two bare numbers whose product is the amount are a price and a quantity,
  // the price the larger, as lists print them.
  if (q && !r && numbers.size() == 3 && numbers[0].quantity_like && numbers[1].quantity_like &&
      numbers[0].value * numbers[1].value == s) {
    q = std::min(numbers[0].value, numbers[1].value);
    r = sat_cast<std::int64_t>(std::max(numbers[0].value, numbers[1].value));
  }
  // "5,000 x 2 10,000": a price times a count makes the amount; the price is the one grouped in
  // thousands or the larger.
  if (times && *times >= 1 && *times < numbers.size() && numbers.back().value ==
                                                             numbers[*times - 1].value * numbers[*times].value) {
    const Number& a = numbers[*times - 1];
    const Number& b = numbers[*times];
    const bool a_price = !a.quantity_like || a.value > b.value;
    q = a_price ? b.value : a.value;
    r = sat_cast<std::int64_t>(a_price ? a.value : b.value);
  }
  if (!q) {
    if (const auto m = kNameWithQuantity.find(name)) {
      if (const auto own = read_decimal(m->group(2))) {
        q = *own;
        name = std::string(trim_view(m->group(1).value_or("")));
      }
    }
  }

  records::LineItem item;
  const std::int64_t whole = sat_cast<std::int64_t>(s);
  if (q) {
    item.quantity = *q;
    if (r) {
      item.unit_price = *r;
    } else if (*q >= 1 && std::trunc(*q) == *q) {
      const auto n = sat_cast<std::int64_t>(*q);
      if (whole % n == 0) item.unit_price = whole / n;
    }
  } else if (r) {
    item.unit_price = *r;
    if (*r >= 1 && whole % *r == 0 && whole / *r > 0) item.quantity = static_cast<double>(whole / *r);
  }
  item.amount = whole;
  item.name = clean_item_name(name);
  return item;
}

}  // namespace

DocDate find_doc_date(std::span<const std::string> lines, const timeutil::Clock& clock) {
  const auto this_year = static_cast<std::uint64_t>(std::max(local_year(clock), 0));
  std::vector<bool> keyword_line(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!contains_any(strip_spaces(lines[i]), kDateKeywords)) continue;
    keyword_line[i] = true;
    if (auto d = date_in_line(without_original_date(lines[i]), this_year)) return {std::move(*d), i};
  }
  // A keyword line that gave nothing would give nothing again.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (keyword_line[i]) continue;
    if (auto d = date_in_line(without_original_date(lines[i]), this_year)) return {std::move(*d), i};
    if (i > 0 && boxed_date_heading(lines[i - 1])) {
      if (const auto m = kDateBoxed.find(lines[i])) {
        const auto g = [&](std::size_t n) { return read_unsigned(m->group(n)).value_or(0); };
        if (auto d = valid_date({g(1), g(2), g(3)}, this_year + 1)) return {std::move(*d), i};
      }
    }
  }
  return {};
}

LabelledAmount find_labelled_amount(std::span<const std::string> lines, std::span<const std::string_view> keywords,
                                    const AmountBounds& bounds) {
  std::vector<std::string> compact;
  compact.reserve(lines.size());
  for (const std::string& line : lines) compact.push_back(compact_amount_text(line));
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
      if (const auto v = amount_value(last->text())) return {negative_before(rest.substr(0, last->start())) ? -*v : *v, i};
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

bool is_quantity_token(std::string_view token) { return kQuantityToken.contains(token); }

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

std::optional<records::LineItem> parse_discount_line(std::string_view text) {
  const auto m = kDiscount.find(trim_view(text));
  if (!m) return std::nullopt;
  const auto amount = parse_amount_digits(m->group("amt").value_or(""));
  if (!amount) return std::nullopt;
  records::LineItem item;
  item.name = clean_item_name(m->group("name").value_or(""));
  if (!text::has_alphabetic(item.name)) return std::nullopt;
  const std::string name = strip_spaces(item.name);
  const bool discount = name.find("할인") != std::string::npos || name.find("에누리") != std::string::npos;
  if (!discount && contains_any(name, kSettleWords)) return std::nullopt;
  // Points or a voucher paid part of the bill: a payment, not a discount among the items.
  if (contains_any(name, kPaidWith)) return std::nullopt;
  item.amount = -*amount;
  return item;
}

namespace {

std::optional<records::LineItem> item_count_first(std::string_view trimmed) {
  const auto m = kQuantityFirst.find(trimmed);
  if (!m) return std::nullopt;
  records::LineItem item;
  item.name = clean_item_name(m->group("name").value_or(""));
  const auto q = read_decimal(m->group("qty"));
  const auto a = parse_amount_digits(m->group("amt").value_or(""));
  if (!text::has_alphabetic(item.name) || !q || !a || *q < 1) return std::nullopt;
  item.quantity = *q;
  item.amount = *a;
  const auto n = sat_cast<std::int64_t>(*q);
  if (*a % n == 0) item.unit_price = *a / n;
  return item;
}

}  // namespace

std::optional<records::LineItem> parse_line_item(std::string_view text) {
  if (auto item = item_count_first(trim_view(text))) return item;
  if (auto item = item_by_pattern(trim_view(text))) return item;
  return item_by_tokens(text);
}

std::string clean_item_name(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrailingMarks = {"*", "＊", "×", "_", "·", ":"};
  // A mark before the name flags a tax-free good ("*두부 300g"); it is no part of the name.
  static constexpr std::array<std::string_view, 3> kLeadingMarks = {"*", "＊", "#"};
  std::string_view s = trim_view(text);
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const std::string_view mark : kLeadingMarks) {
      if (s.starts_with(mark)) {
        s.remove_prefix(mark.size());
        stripped = true;
      }
    }
  }
  s = trim_view(s);
  bool stripped = true;
  while (stripped) {
    stripped = false;
    for (const std::string_view mark : kTrailingMarks) {
      if (s.ends_with(mark)) {
        s.remove_suffix(mark.size());
        stripped = true;
      }
    }
  }
  return std::string(trim_view(s));
}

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
