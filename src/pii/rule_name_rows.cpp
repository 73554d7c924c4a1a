// The name rules of rows and signatures: a name leading a row that holds a contact, the name that
// closes a letter or stands before a seal, a pupil after the class and the dead a notice mourns.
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

// The name that signs a letter, right before the word that closes it at the end of the text ("홍길동
// 드림", "대표 이민호 배상 (인)"); a word of the sentence after it ("손해 배상 책임") makes it none.
const Pattern kNameBeforeClosing(R"((?<![가-힣])([가-힣]{2,4})\s?(?:드림|올림|배상)[^가-힣(]*(?:\([^)]{1,6}\)[^가-힣]*)?$)",
                                 Dollar::kTextEnd);
// A full name leading a row that holds a telephone number or an e-mail address: the first cell
// with Hangul in it, alone between "/", "|", tabs or commas, after codes or numbers at most, in a row
// of three cells or more ("2,윤아름,010-…,2024-01-03"), after a list number or a bullet ("1. 김하늘 /
// 010-…"), or with the number in parentheses after it ("이서연 (010-…)"). A place or a unit there
// ("장안동 / 010-…", "오시는 길 / 강남역 / 02-…") is none.
constexpr std::string_view kRowSeparators = "/|\t,";
constexpr auto kPlaceEnds = std::to_array<std::string_view>({"역", "점", "층", "관", "반", "팀", "과", "실"});

// Whether the text holds a telephone number or an e-mail address, found or, where those kinds are
// not looked for, matched.
bool holds_contact(const Scan& scan) {
  if (scan.holds(kPhone) || scan.holds(kEmail)) return true;
  const Clues& clues = scan.clues();
  if (!scan.enabled(kPhone) && ((clues.mobile && kMobile.find(scan.text())) || (clues.landline && kLandline.find(scan.text())))) {
    return true;
  }
  return !scan.enabled(kEmail) && clues.at_sign && kEmailAddress.find(scan.text());
}

// The list number ("1.", "2)") or the bullet a cell opens with, as bytes.
std::size_t list_mark(std::string_view cell) {
  std::size_t digits = 0;
  while (digits < cell.size() && is_ascii_digit(cell[digits])) ++digits;
  if (digits > 0 && digits < cell.size() && (cell[digits] == '.' || cell[digits] == ')')) return digits + 1;
  if (cell.starts_with("-") || cell.starts_with("*")) return 1;
  if (cell.starts_with("\u2022")) return std::string_view("\u2022").size();
  if (cell.starts_with("\u00B7")) return std::string_view("\u00B7").size();
  return 0;
}

// A pupil after the class ("3학년 2반 이서준") and the dead a notice mourns ("故 김철수", "고 이영호 님").
const Pattern kNameAfterClass(R"((?<![\d])\d{1,2}\s?반\s+([가-힣]{2,4})(?![가-힣]))", Dollar::kTextEnd);
const Pattern kNameMourned(R"((?:故|(?<![가-힣])고(?=\s[가-힣]{2,4}\s?님))\s?([가-힣]{2,4})(?![가-힣]))", Dollar::kTextEnd);

// A name signing beside its seal or signature mark ("김영수 (서명)", "박미정(인)"): only a full name, so
// "대표 (인)" and "신청인 (서명)" stay.
constexpr auto kSealMarks = std::to_array<std::string_view>({"(서명)", "(인)", "(날인)", "(사인)", "(印)"});

}  // namespace

void scan_row_name(Scan& scan) {
  if (!holds_contact(scan)) return;
  // The cell is found from the first syllable (a lead byte of U+AC00..U+D7A3), and only a short one
  // is read on: a sentence is no such row, whatever its length.
  constexpr std::size_t kLongestCell = 48;  // bytes: a name, blanks and a number in parentheses
  const std::string_view text = scan.text();
  const auto lead = std::find_if(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0xEA && static_cast<unsigned char>(c) <= 0xED;
  });
  if (lead == text.end()) return;
  const auto at = static_cast<std::size_t>(lead - text.begin());
  const std::size_t before = text.find_last_of(kRowSeparators, at);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  const std::size_t end = std::min(text.substr(at, kLongestCell).find_first_of(kRowSeparators), text.size() - at) + at;
  if (end - at >= kLongestCell) return;
  std::string_view cell = text::trim(text.substr(start, end - start));
  const std::size_t paren = cell.find('(');
  const std::string_view inside = paren == std::string_view::npos ? std::string_view() : text::trim(cell.substr(paren + 1));
  const bool contact_after = !inside.empty() && (is_ascii_digit(inside.front()) || inside.find('@') != std::string_view::npos);
  cell = text::trim(cell.substr(0, paren));
  const std::size_t mark = list_mark(cell);
  cell = text::trim(cell.substr(mark));
  const std::size_t n = cell.size() / kHangulBytes;
  if (n < 2 || n > 4 || cell.size() % kHangulBytes != 0) return;
  for (std::size_t k = 0; k < cell.size(); k += kHangulBytes) {
    if (!is_hangul_at(cell, k)) return;
  }
  if (std::any_of(kPlaceEnds.begin(), kPlaceEnds.end(), [&](std::string_view e) { return cell.ends_with(e); })) return;
  if (mark == 0 && !contact_after) {
    // Three cells at least: two separators.
    const std::size_t first = text.find_first_of(kRowSeparators);
    if (first == std::string_view::npos || text.find_first_of(kRowSeparators, first + 1) == std::string_view::npos) return;
  }
  if (titled_name_check(cell, true) && !is_region_word(cell)) scan.add_view(kName, cell, true);
}

// A letter's signature: only a full name signs, so "손해 배상", "안내 드림" stay.
void scan_closing_name(Scan& scan) {
  if (!scan.clues().has(kClosingClue)) return;
  if (const auto m = kNameBeforeClosing.find(scan.text()); m && titled_name_check(*m->group(1), true)) {
    scan.add_view(kName, *m->group(1), true);
  }
}

void scan_class_or_mourned_name(Scan& scan) {
  const std::string_view text = scan.text();
  if (scan.clues().has(kClassClue) && scan.clues().ascii_digits > 0) {
    for (const auto& m : kNameAfterClass.find_all(text)) {
      if (titled_name_check(*m.group(1), true)) scan.add_view(kName, *m.group(1), true);
    }
  }
  if (!scan.clues().has(kHonorificClue) && text.find("故") == std::string_view::npos) return;
  for (const auto& m : kNameMourned.find_all(text)) {
    if (titled_name_check(*m.group(1), true)) scan.add_view(kName, *m.group(1), true);
  }
}

void scan_sealed_name(Scan& scan) {
  const std::string_view text = scan.text();
  if (!scan.clues().paren) return;
  for (std::size_t at = text.find('('); at != std::string_view::npos; at = text.find('(', at + 1)) {
    const std::string_view rest = text.substr(at);
    if (std::none_of(kSealMarks.begin(), kSealMarks.end(), [&](std::string_view m) { return rest.starts_with(m); })) continue;
    const std::size_t end = at > 0 && text[at - 1] == ' ' ? at - 1 : at;
    std::size_t start = end;
    while (start >= kHangulBytes && is_hangul_at(text, start - kHangulBytes)) start -= kHangulBytes;
    if (start > 0 && std::string_view(" \t:)").find(text[start - 1]) == std::string_view::npos) continue;
    const std::string_view name = text.substr(start, end - start);
    if (titled_name_check(name, true)) scan.add_view(kName, name, true);
  }
}

}  // namespace velmora::pii::detail
