// The item lines of a receipt or invoice: a name, a count, a unit price and an amount by the line's
// pattern or its tokens, a count printed before the name, discounts, and the name cleaned.
#include "extract/values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "extract/values_parts.hpp"
#include "util/ascii.hpp"
#include "util/numeric.hpp"
#include "util/regex.hpp"

namespace velmora::extract {

namespace {

using detail::trim_view;

const regex::Pattern kItemLine(
    R"(^(?P<name>.*?[가-힣A-Za-z)\]])\s*[*xX×＊]?\s*(?P<qty>\d{1,3})(?:\s*(?:개|잔|병|박스|건|매|장|인분|인|식|대|EA|ea|Ea)\s*|\s+)(?:(?P<unit>\d{1,3}(?:[,.]\d{3})+)\s*원?\s+)?(?P<amt>\d{1,3}(?:[,.]\d{3})+|\d{1,7})\s*원?$)");
// A count before the name, as English receipts print it: "2 x Caffe Latte (R) 10,000".
const regex::Pattern kQuantityFirst(
    R"(^(?P<qty>\d{1,3})\s*[xX×]\s+(?P<name>\S.*?)\s+(?P<amt>\d{1,3}(?:[,.]\d{3})+|\d{1,7})\s*원?$)");
const regex::Pattern kQuantityToken(R"(^(\d+(?:\.\d+)?)(?:잔|개|병|박스|건|매|장|인|식|대|EA|ea|Ea)?$)");
// A discount taken off the items: its name, a minus sign and the amount.
const regex::Pattern kDiscount(
    R"(^(?P<name>[^\d\-−△]*?)\s*[-−△]\s*(?P<amt>\d{1,3}(?:,\d{3})+|\d{1,7})\s*원?$)");
// Words of a line that sums or settles the bill: a minus there is a refund's total, no discount.
constexpr std::array<std::string_view, 16> kSettleWords = {"합계", "소계", "총", "공급가", "부가", "세액",
                                                           "과세", "면세", "결제", "받은", "받을", "거스름",
                                                           "금액", "잔액", "Total", "VAT"};
// Ways to pay besides money.
constexpr std::array<std::string_view, 5> kPaidWith = {"포인트", "상품권", "마일리지", "적립금", "기프티콘"};
const regex::Pattern kNameWithQuantity(R"(^(.*?\D)\s*(\d{1,3})(잔|개|병|박스|건|매|장|인분|인|식|대|EA|ea|Ea)$)");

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

bool is_quantity_token(std::string_view token) { return kQuantityToken.contains(token); }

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

}  // namespace velmora::extract
