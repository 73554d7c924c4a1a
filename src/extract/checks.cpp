/*
 * Looks for doubtful values among the fields read from a document and reports them without
 * correcting any. Each check appends issues, a message for the user plus the keys of the fields it
 * concerns. finalize_fields picks the business card checks or the document checks by type, then
 * turns the issues into the record's warnings and suspects. Sums of amounts are taken in 128 bits,
 * so extreme misread values cannot overflow them.
 */
#include "extract/checks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "util/json_writer.hpp"
#include "util/numeric.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace velmora::extract {

namespace {

// A GCC and Clang extension; the __extension__ mark keeps pedantic builds from warning about it.
__extension__ typedef __int128 I128;

constexpr std::string_view kBlurred = "흐림";
constexpr std::string_view kBusinessCard = "명함";
constexpr std::int64_t kVatTolerance = 2;
constexpr int kFutureDays = 1;
// Counted in days, so the limit falls two or three days short of ten calendar years.
constexpr int kPastDays = 3650;
constexpr std::array<int, 9> kBizNoWeights = {1, 3, 7, 1, 3, 7, 1, 3, 5};
constexpr std::uint32_t kMinInstallments = 2;
constexpr std::uint32_t kMaxInstallments = 36;
constexpr std::size_t kMinApprovalDigits = 6;
constexpr std::size_t kMaxApprovalDigits = 10;

struct Issue {
  std::string message;
  // Views that own nothing, so they must point at string literals, as all those below do.
  std::vector<std::string_view> keys;
};

std::string decimal(I128 v) {
  if (v >= 0) return json::u128_decimal(static_cast<json::U128>(v));
  // Adding one before negating keeps the lowest value from overflowing: -5 becomes -4, then 4,
  // then 5.
  return "-" + json::u128_decimal(static_cast<json::U128>(-(v + 1)) + 1);
}

// Three runs of ASCII digits joined by "-", nothing else, naming a real day.
std::optional<std::chrono::year_month_day> read_date(std::string_view s) {
  int parts[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    // The last run takes all that is left, so "2024-1-2-3" fails on the hyphen inside "2-3".
    const std::size_t dash = i < 2 ? s.find('-') : s.size();
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view run = s.substr(0, dash);
    if (run.empty() || !std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), parts[i]);
    // A run too long for an int is refused here.
    if (ec != std::errc() || end != run.data() + run.size()) return std::nullopt;
    // After the last run dash + 1 is one past the end, and removing more than the view holds is
    // undefined.
    s.remove_prefix(std::min(dash + 1, s.size()));
  }
  // The calendar types keep small fields; out-of-range parts must not wrap into valid ones.
  constexpr int kMaxYear = 32767;
  // Month 257, for example, could be kept as 1 in an eight-bit field.
  if (parts[0] > kMaxYear || parts[1] > 12 || parts[2] > 31) return std::nullopt;
  const std::chrono::year_month_day d{std::chrono::year(parts[0]), std::chrono::month(static_cast<unsigned>(parts[1])),
                                      std::chrono::day(static_cast<unsigned>(parts[2]))};
  // Refuses month 0, day 0 and days such as 2023-02-29. Single digits pass, so "2024-1-5" is a
  // date.
  if (!d.ok()) return std::nullopt;
  return d;
}

// Today's date by the local time zone, held as a plain day number so it can be compared with a
// printed date that carries no zone.
std::chrono::sys_days local_today(const timeutil::Clock& clock) {
  const std::time_t t = std::chrono::system_clock::to_time_t(clock.now());
  std::tm tm{};
  localtime_r(&t, &tm);
  return std::chrono::year_month_day{std::chrono::year(tm.tm_year + 1900),
                                     std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                                     std::chrono::day(static_cast<unsigned>(tm.tm_mday))};
}

void check_date(const std::string& doc_date, const timeutil::Clock& clock, std::vector<Issue>& issues) {
  if (doc_date.empty()) {
    issues.push_back({"날짜를 찾지 못했습니다.", {"doc_date"}});
    return;
  }
  const auto date = read_date(doc_date);
  if (!date) {
    issues.push_back({fmt::format("없는 날짜입니다 ({}). 잘못 읽었을 수 있습니다.", doc_date), {"doc_date"}});
    return;
  }
  const std::chrono::sys_days day(*date);
  const std::chrono::sys_days today = local_today(clock);
  // Tomorrow still passes; the day after is reported.
  if (day > today + std::chrono::days(kFutureDays)) {
    issues.push_back({fmt::format("미래 날짜입니다 ({}).", doc_date), {"doc_date"}});
  } else if (day < today - std::chrono::days(kPastDays)) {
    issues.push_back({fmt::format("10년 넘은 날짜입니다 ({}). 잘못 읽었을 수 있습니다.", doc_date), {"doc_date"}});
  }
}

// `printed`: the document prints a card number (the parser marks one it could not read as
// low-confidence); a slip or receipt that prints none is not asked for one.
void check_card_no(const std::string& card_no, bool printed, std::vector<Issue>& issues) {
  // Stars count as digits, so "5123-45**-****-1234" gives 16 characters.
  std::string d;
  for (const char c : card_no) {
    if ((c >= '0' && c <= '9') || c == '*') d += c;
  }
  if (d.empty()) {
    if (printed) issues.push_back({"카드번호를 못 읽었습니다. 영수증의 카드번호를 확인해 주세요.", {"card_no"}});
    return;
  }
  constexpr std::string_view kFirstDigits = "234569";
  // A number whose first character is masked fails too, as a star is not among the first digits.
  if ((d.size() != 15 && d.size() != 16) || kFirstDigits.find(d.front()) == std::string_view::npos) {
    issues.push_back(
        {fmt::format("카드번호 {} 의 자리 수나 앞자리가 카드번호 꼴이 아닙니다. 잘못 읽었을 수 있습니다.", card_no),
         {"card_no"}});
    return;
  }
  // The check digit can only be tested when no digit is masked.
  if (d.find('*') == std::string::npos && !text::luhn_ok(d)) {
    issues.push_back({fmt::format("카드번호 {} 의 검증숫자가 맞지 않습니다. 잘못 읽었을 수 있습니다.", card_no),
                      {"card_no"}});
  }
}

void check_approval(const std::string& card_approval, std::vector<Issue>& issues) {
  const std::string_view a = text::trim(card_approval);
  if (a.empty()) {
    issues.push_back({"카드 승인번호를 못 읽었습니다.", {"card_approval"}});
    return;
  }
  const bool digits = std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || a.size() < kMinApprovalDigits || a.size() > kMaxApprovalDigits) {
    issues.push_back(
        {fmt::format("승인번호 {} 는 보통 숫자 6~10자리입니다. 잘못 읽었을 수 있습니다.", a), {"card_approval"}});
  }
}

void check_installment(const std::string& installment, std::vector<Issue>& issues) {
  const std::string_view trimmed = text::trim(installment);
  // Blank and lump-sum payments have no months to check.
  if (trimmed.empty() || trimmed == "일시불") return;
  constexpr std::string_view kMonths = "개월";
  std::string_view rest = trimmed;
  while (rest.ends_with(kMonths)) rest.remove_suffix(kMonths.size());
  rest = text::trim(rest);
  // std::from_chars takes no plus sign, so one is dropped first and "+3개월" reads as 3.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  std::uint32_t months = 0;
  const bool digits = !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), months);
  // Text, an empty rest and a number too large for 32 bits all count as unread and get the same
  // warning as a count out of range.
  const bool read = digits && ec == std::errc() && end == rest.data() + rest.size();
  if (!read || months < kMinInstallments || months > kMaxInstallments) {
    issues.push_back({fmt::format("할부 '{}' 가 이상합니다 (일시불 또는 2~36개월).", trimmed), {"installment"}});
  }
}

std::vector<Issue> business_card_issues(const std::optional<records::BusinessCard>& card) {
  const records::BusinessCard none;
  // A missing card is checked as an empty one and so gets both warnings.
  const records::BusinessCard& c = card ? *card : none;
  std::vector<Issue> issues;
  // Card issues carry no keys, so they add warnings but no suspects.
  if (c.name.empty()) issues.push_back({"이름을 찾지 못했습니다.", {}});
  // One way of reaching the person is enough.
  if (c.phone.empty() && c.mobile.empty() && c.email.empty()) {
    issues.push_back({"전화·휴대폰·이메일을 찾지 못했습니다.", {}});
  }
  return issues;
}

std::vector<Issue> document_issues(const records::ExtractedFields& f, const timeutil::Clock& clock) {
  std::vector<Issue> issues;
  if (f.quality == kBlurred) {
    issues.push_back({"사진이 많이 흐립니다 — 잘못 읽었을 수 있으니 모든 칸을 원본과 비교하거나 다시 찍어 주세요.",
                      {"vendor", "biz_no", "doc_date", "supply_amount", "vat_amount", "total_amount"}});
  }
  if (!f.total_amount) issues.push_back({"합계 금액을 찾지 못했습니다.", {"total_amount"}});
  check_date(f.doc_date, clock, issues);
  if (f.vendor.empty()) issues.push_back({"거래처를 찾지 못했습니다.", {"vendor"}});
  // An absent number is not reported, only one that fails its check digit.
  if (!f.biz_no.empty() && !check_biz_no(f.biz_no)) {
    issues.push_back(
        {fmt::format("사업자번호 {} 의 검증숫자가 맞지 않습니다. 잘못 읽었을 수 있습니다.", f.biz_no), {"biz_no"}});
  }
  if (f.supply_amount && f.vat_amount && f.total_amount) {
    // Compared exactly: 10000 + 1000 must print a total of 11000.
    const I128 sum = I128{*f.supply_amount} + *f.vat_amount;
    if (sum != *f.total_amount) {
      issues.push_back({fmt::format("공급가액 + 부가세({})가 합계({})와 다릅니다.", decimal(sum), *f.total_amount),
                        {"supply_amount", "vat_amount", "total_amount"}});
    }
  }
  // A printed VAT of zero is accepted without the ten percent test.
  if (f.supply_amount && f.vat_amount && *f.vat_amount != 0) {
    // Halves round away from zero: a supply of 12345 expects 1235, and with the tolerance 1233 to
    // 1237 pass.
    const std::int64_t expected = sat_cast<std::int64_t>(std::round(static_cast<double>(*f.supply_amount) * 0.1));
    const I128 diff = I128{*f.vat_amount} - expected;
    if (diff > kVatTolerance || diff < -kVatTolerance) {
      issues.push_back({fmt::format("부가세({})가 공급가액의 10%({})와 다릅니다.", *f.vat_amount, expected),
                        {"supply_amount", "vat_amount"}});
    }
  }
  // Any trace of a card payment is enough to ask for the card's details, even when the payment
  // method was not read.
  if (f.payment_method == "카드" || !f.card_company.empty() || !f.card_no.empty() || !f.card_approval.empty()) {
    const bool printed = std::find(f.low_confidence.begin(), f.low_confidence.end(), "card_no") != f.low_confidence.end();
    check_card_no(f.card_no, printed, issues);
    check_approval(f.card_approval, issues);
    if (f.card_company.empty()) issues.push_back({"카드사를 못 읽었습니다.", {"card_company"}});
    check_installment(f.installment, issues);
  }
  I128 items = 0;
  // An item without an amount adds nothing.
  for (const records::LineItem& item : f.items) items += item.amount.value_or(0);
  // Items may add up to the total or to the supply amount. With supply 10000, VAT 1000 and total
  // 11000, items of 10000 or 11000 pass and 9000 is reported. A sum of zero or less is not
  // compared.
  if (f.total_amount && items > 0 && items != *f.total_amount && !(f.supply_amount && *f.supply_amount == items)) {
    issues.push_back(
        {fmt::format("품목 금액의 합({})이 합계({})와 다릅니다.", decimal(items), *f.total_amount), {"total_amount"}});
  }
  return issues;
}

}  // namespace

void finalize_fields(records::ExtractedFields& fields, const timeutil::Clock& clock) {
  const std::vector<Issue> issues =
      fields.doc_type == kBusinessCard ? business_card_issues(fields.card) : document_issues(fields, clock);
  // Starts from the parser's own doubts, which stay in low_confidence untouched, so running this
  // again does not pile up keys.
  std::vector<std::string> suspects = fields.low_confidence;
  std::vector<std::string> warnings;
  for (const Issue& issue : issues) {
    warnings.push_back(issue.message);
    for (const std::string_view key : issue.keys) {
      // Several issues can name the same field, which is listed once.
      if (std::find(suspects.begin(), suspects.end(), key) == suspects.end()) suspects.emplace_back(key);
    }
  }
  // Replaces earlier warnings, so a corrected field loses its old one on the next run.
  fields.warnings = std::move(warnings);
  fields.suspects = std::move(suspects);
}

bool check_biz_no(std::string_view text) {
  const std::string d = text::digits_only(text);
  if (d.size() != 10) return false;
  int s = 0;
  // For 123-45-67891 the nine products add up to 165.
  for (std::size_t i = 0; i < kBizNoWeights.size(); ++i) s += (d[i] - '0') * kBizNoWeights[i];
  // The ninth digit counts once more by the tens of its product, and multiplying must come before
  // the integer division: 9 * 5 / 10 is 4, making 169.
  s += (d[8] - '0') * 5 / 10;
  const int c = s % 10;
  // The check digit fills the sum up to the next ten: 169 needs 1, the last digit of the example.
  // A sum already ending in 0 needs 0, not 10.
  const int check = c == 0 ? 0 : 10 - c;
  return check == d[9] - '0';
}

}  // namespace velmora::extract
