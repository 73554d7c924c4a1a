// The number rules: resident numbers, cards, telephones, e-mail addresses, driver's licences,
// passports and accounts, each searched only where the clues say its digits may stand.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pii/rule_scan_parts.hpp"
#include "pii/rules.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::pii::detail {

namespace {

using regex::Dollar;
using regex::Pattern;

// "$" anchors at the end of the whole text in every rule, never before a final line feed.
const Pattern kResident(R"((\d{6})\s?[-–—~]?\s?([1-8]\d{6}))", Dollar::kTextEnd);
const Pattern kCardNumber(R"(\d{4}[-\s]?\d{4}[-\s]?\d{4}[-\s]?\d{3,4})", Dollar::kTextEnd);
const Pattern kLicenseNumber(R"(\d{2}-\d{2}-\d{6}-\d{2})", Dollar::kTextEnd);
const Pattern kPassportContext(R"((?i)여권|passport)", Dollar::kTextEnd);
const Pattern kPassportNumber(R"(\b[MSRODG][0-9]{8}\b|\b[MSRODG][0-9]{3}[A-Z][0-9]{4}\b)", Dollar::kTextEnd);
const Pattern kAccountNumber(R"(\d{2,6}-\d{2,6}-\d{2,8}(?:-\d{1,3})?|\d{10,14})", Dollar::kTextEnd);
const Pattern kBusinessNumber(R"(^\d{3}-\d{2}-\d{5}$)", Dollar::kTextEnd);
// A calendar date written year-month-day; the account pattern takes it for a 4-2-2 number.
const Pattern kIsoDate(R"(^(?:19|20)\d{2}-(?:0[1-9]|1[0-2])-(?:0[1-9]|[12]\d|3[01])$)", Dollar::kTextEnd);
// The fewest digits a match of each number pattern holds.
constexpr std::size_t kResidentDigits = 13;
constexpr std::size_t kCardDigits = 15;
constexpr std::size_t kPhoneDigits = 9;
constexpr std::size_t kLicenseDigits = 12;
constexpr std::size_t kPassportDigits = 7;
constexpr std::size_t kAccountDigits = 6;
constexpr std::size_t kResidentRun = 6;
constexpr std::size_t kLicenseRun = 6;

// The matches of a number pattern. Each starts with a digit (or the "+" of "+82") and ends with
// one, so where no digit of another script may stand only the text from the first ASCII digit to
// the last is searched.
std::vector<regex::Match> find_numbers(const Pattern& pattern, const Scan& scan) {
  const Clues& clues = scan.clues();
  std::string_view text = scan.text();
  std::size_t from = 0;
  if (!clues.other_digits) {
    if (clues.ascii_digits == 0) return {};
    from = clues.first_digit > 0 && text[clues.first_digit - 1] == '+' ? clues.first_digit - 1 : clues.first_digit;
    text = text.substr(0, clues.digits_end);
  }
  std::vector<regex::Match> out;
  while (from < text.size()) {
    auto m = pattern.find(text, from);
    if (!m || m->end() == m->start()) break;  // a number pattern matches no empty text
    from = m->end();
    out.push_back(std::move(*m));
  }
  return out;
}

int two_digits(std::string_view s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

}  // namespace

const regex::Pattern kMobile(R"((?:\+82[-.\s]?|0)(1[016789])([-.)\s]?)(\d{3,4})([-.\s]?)(\d{4}))", regex::Dollar::kTextEnd);
const regex::Pattern kLandline(R"((0(?:2|[3-6][1-5]|70|50\d))([-.)\s]?)(\d{3,4})([-.\s]?)(\d{4}))", regex::Dollar::kTextEnd);
const regex::Pattern kEmailAddress(R"([A-Za-z0-9._%+-]+\s?[@＠]\s?[A-Za-z0-9.-]+\.[A-Za-z]{2,})", regex::Dollar::kTextEnd);
void scan_rrn(Scan& scan) {
  if (!scan.clues().digits(kResidentDigits, kResidentRun)) return;
  for (const auto& m : find_numbers(kResident, scan)) {
    if (!scan.digit_boundary(m.start(), m.end())) continue;
    const std::string_view front = *m.group(1);
    if (front.size() != 6 || !std::all_of(front.begin(), front.end(), is_ascii_digit)) continue;
    const int month = two_digits(front, 2);
    const int day = two_digits(front, 4);
    if (month < 1 || month > 12 || day < 1 || day > 31) continue;
    if (scan.options().rrn_full) {
      scan.add(kRrn, m.start(), m.end(), false);
    } else {
      scan.add_view(kRrn, *m.group(2), false);
    }
  }
}

void scan_card(Scan& scan) {
  constexpr std::size_t kKeptDigits = 4;
  if (!scan.clues().digits(kCardDigits)) return;
  for (const auto& m : find_numbers(kCardNumber, scan)) {
    if (!scan.digit_boundary(m.start(), m.end())) continue;
    std::vector<std::size_t> at;  // byte offsets of the ASCII digits
    std::string digits;
    for (std::size_t i = m.start(); i < m.end(); ++i) {
      if (is_ascii_digit(scan.text()[i])) {
        at.push_back(i);
        digits.push_back(scan.text()[i]);
      }
    }
    if ((digits.size() != 15 && digits.size() != 16) || !text::luhn_ok(digits)) continue;
    if (scan.overlaps(scan.chars(m.start()), scan.chars(m.end()))) continue;
    if (scan.options().card_full) {
      scan.add(kCard, m.start(), m.end(), false);
    } else {
      scan.add(kCard, at[kKeptDigits], at[at.size() - kKeptDigits - 1] + 1, false);
    }
  }
}

void scan_phone(Scan& scan) {
  if (!scan.clues().digits(kPhoneDigits)) return;
  for (const Pattern* p : {&kMobile, &kLandline}) {
    if (!(p == &kMobile ? scan.clues().mobile : scan.clues().landline)) continue;
    for (const auto& m : find_numbers(*p, scan)) {
      if (!scan.digit_boundary(m.start(), m.end())) continue;
      if (scan.overlaps(scan.chars(m.start()), scan.chars(m.end()))) continue;
      if (scan.options().phone_full) {
        scan.add(kPhone, m.start(), m.end(), false);
      } else {
        scan.add_view(kPhone, *m.group(3), false);
      }
    }
  }
}

void scan_email(Scan& scan) {
  if (!scan.clues().at_sign) return;
  for (const auto& m : kEmailAddress.find_all(scan.text())) scan.add(kEmail, m.start(), m.end(), false);
}

void scan_license(Scan& scan) {
  if (!scan.clues().digits(kLicenseDigits, kLicenseRun)) return;
  for (const auto& m : find_numbers(kLicenseNumber, scan)) {
    if (scan.digit_boundary(m.start(), m.end())) scan.add(kLicense, m.start(), m.end(), true);
  }
}

void scan_passport(Scan& scan) {
  if (scan.clues().ascii_digits < kPassportDigits) return;  // "[0-9]": ASCII only
  if (!kPassportContext.contains(scan.text())) return;
  for (const auto& m : kPassportNumber.find_all(scan.text())) scan.add(kPassport, m.start(), m.end(), false);
}

void scan_account(Scan& scan) {
  if (!scan.clues().digits(kAccountDigits)) return;
  if (!scan.clues().has(kAccountClue) && !scan.clues().english_account) return;
  for (const auto& m : find_numbers(kAccountNumber, scan)) {
    if (!scan.digit_boundary(m.start(), m.end())) continue;
    if (kBusinessNumber.contains(m.text())) continue;  // 3-2-5 is a business number
    if (kIsoDate.contains(m.text())) continue;
    scan.add(kAccount, m.start(), m.end(), true);
  }
}

}  // namespace velmora::pii::detail
