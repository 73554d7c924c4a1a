// The address rules: a labelled address, a parcel, a road with the region words before it, and the
// pieces the page rules use to carry an address on to the next line.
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

// The label as a word: "주소는", "주소록" are no labels, nor "주 소" across two words ("매주 소방");
// compounds such as "자택주소" are. Group 2 is the colon, when there is one.
const Pattern kAddressLabelWord(
    R"(((?<![가-힣])주\s+소|주소지|거주지|소재지|주소)(?![가-힣])\s*([:：])?\s*(\S.*)$)", Dollar::kTextEnd);
const Pattern kParcelAddress(
    R"((?:[가-힣]+(?:특별시|광역시|특별자치시|특별자치도|도|시|군|구|읍|면)\s+)+[가-힣0-9]+(?:리|동|가)\s?\d{1,4}(?:-\d{1,4})?(?:\s?번지)?)",
    Dollar::kTextEnd);
// No building has a number of six digits or more: "…로 20220212" is a date after the road.
const Pattern kRoadName(R"([가-힣0-9]+(?:로|길)\s?\d{1,5}(?!\d)(?:-\d+)?)", Dollar::kTextEnd);
// A date written with dots, slashes or hyphens ("22.02.12", "2022-02-12"), or a number with a
// date or time word after it ("3월", "10시"): never the number of a road or a parcel.
const Pattern kDateAfterNumber(R"(^(?:[./-]\d|\s?(?:년|월|일|시|분)))", Dollar::kTextEnd);
// A date with separators, or eight digits that read as one ("20220212").
const Pattern kDate(
    R"((?<!\d)(?:\d{2,4}[./-]\d{1,2}[./-]\d{1,2}|(?:19|20)\d{2}(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\d|3[01]))(?!\d))",
    Dollar::kTextEnd);
const Pattern kRegionWordsAtEnd(
    R"((?:[가-힣]+(?:특별시|광역시|특별자치시|특별자치도|도|시|군|구|읍|면)\s+)+$)", Dollar::kTextEnd);
const Pattern kUnitSuffix(R"(^(?:,?\s*\d+(?:동|호|층)|\s*\([^)\n]{1,20}\))*)", Dollar::kTextEnd);
// What starts a line that carries on an address: a road and building number ("수영로 309",
// "중앙로 1275번길 38-10"), a parcel ("인계동 123-4"), a unit ("101동", "5층") or a note ("(궁동)").
const Pattern kAddressGoesOn(
    R"(^\s*(?:[가-힣0-9]+(?:로|길)\s?\d{1,5}(?!\d)(?:-\d+)?(?:\s?번길\s?\d{1,5}(?:-\d+)?)?|)"
    R"([가-힣][가-힣0-9]*(?:동|리|가)\s?\d{1,4}(?:-\d{1,4})?(?:\s?번지)?|\d{1,5}(?:동|호|층)|\([^)\n]{1,20}\)))",
    Dollar::kTextEnd);
// The words of Hangul syllables of `s` that stand before a white space or the end, with their
// byte offsets: the words a region word may be.
std::vector<std::pair<std::size_t, std::string_view>> hangul_words(std::string_view s) {
  std::vector<std::pair<std::size_t, std::string_view>> words;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (!is_hangul_at(s, pos)) {
      text::next_code_point(s, pos);
      continue;
    }
    const std::size_t start = pos;
    while (pos < s.size() && is_hangul_at(s, pos)) text::next_code_point(s, pos);
    std::size_t after = pos;
    const auto next = text::next_code_point(s, after);
    if (!next || text::is_white_space(*next)) words.emplace_back(start, s.substr(start, pos - start));
  }
  return words;
}

// The byte offset of the first real region word of `s`; with `towns` also of a town or township
// ("양서면", too many to list).
std::optional<std::size_t> first_region_word(std::string_view s, bool towns = false) {
  for (const auto& [at, word] : hangul_words(s)) {
    if (is_region_word(word)) return at;
    if (towns && text::code_point_count(word) >= 3 && (word.ends_with("읍") || word.ends_with("면"))) return at;
  }
  return std::nullopt;
}

// The span of a labelled address: after a colon, or without one when what follows reads as a
// place (a real region word with a number after it, or a number first), so that "이메일 주소
// 형식이… 다시 입력해" is left alone.
std::optional<std::size_t> labelled_address(std::string_view text) {
  for (auto m = kAddressLabelWord.find(text); m;
       m = kAddressLabelWord.find(text, offset_in(text, *m->group(1)) + m->group(1)->size())) {
    const std::string_view value = *m->group(3);
    if (m->group(2) || is_ascii_digit(value.front())) return offset_in(text, value);
    const auto region = first_region_word(value);
    if (region && has_digit(value.substr(*region))) return offset_in(text, value);
  }
  return std::nullopt;
}

// Where a labelled address that would run to `end` stops: before a date ("… 1, 22.02.12 입고"),
// without the blanks and commas before it.
std::size_t address_end(std::string_view text, std::size_t start, std::size_t end) {
  const auto date = kDate.find(text.substr(0, end), start);
  if (!date) return end;
  std::size_t cut = date->start();
  while (cut > start && (text[cut - 1] == ' ' || text[cut - 1] == ',' || text[cut - 1] == '\t')) --cut;
  return cut > start ? cut : end;
}

// A number that a date continues is no building or parcel number.
bool date_follows(std::string_view text, std::size_t number_end) {
  return kDateAfterNumber.contains(text.substr(number_end));
}

// Every address of the text: a labelled one runs to the end of the text; parcel-number and road
// addresses are taken wherever they do not overlap one already taken.
// Region words ("서울특별시 강남구") stand right before their road; more than this many bytes of
// them before one is no address.
constexpr std::size_t kRegionWordsReach = 512;

// Where to look for the region words before `end`: from `from`, or from the first blank within the
// last kRegionWordsReach bytes (so no word is cut) when `from` is further back.
std::size_t near_start(std::string_view text, std::size_t from, std::size_t end) {
  if (end - from <= kRegionWordsReach) return from;
  const std::size_t blank = text.find_first_of(" \t", end - kRegionWordsReach);
  return blank == std::string_view::npos || blank >= end ? end : blank + 1;
}

}  // namespace

void scan_address(Scan& scan) {
  const std::string_view text = scan.text();
  std::vector<std::pair<std::size_t, std::size_t>> taken;  // byte ranges
  const auto add = [&](std::size_t s, std::size_t e) {
    for (const auto& [ts, te] : taken) {
      if (s < te && ts < e) return;
    }
    taken.emplace_back(s, e);
    scan.add(kAddress, s, e, false);
  };
  const Clues& clues = scan.clues();
  if (clues.has(kAddressLabelClue) || clues.spaced_address_label) {
    if (const auto value = labelled_address(text)) add(*value, address_end(text, *value, text.size()));
  }
  // The region words before the place must hold a real unit; the address starts at the first one.
  if (clues.parcel()) {
    for (const auto& m : kParcelAddress.find_all(text)) {
      if (date_follows(text, m.end())) continue;
      if (const auto region = first_region_word(m.text(), true)) add(m.start() + *region, m.end());
    }
  }
  if (!clues.road()) return;
  const std::vector<regex::Match> roads = kRoadName.find_all(text);
  if (roads.empty()) return;
  // Where the real region words of the text start, found once for every road name.
  std::vector<std::size_t> regions;
  for (const auto& [at, word] : hangul_words(text)) {
    if (is_region_word(word)) regions.push_back(at);
  }
  // Roads come in order: the start of the line is carried from one to the next, and the region
  // words before a road are looked for near it, so a long line costs once, not once per road.
  std::size_t line_start = 0;
  std::size_t scanned = 0;
  for (const auto& road : roads) {
    if (date_follows(text, road.end())) continue;
    if (const std::size_t newline = text.substr(scanned, road.start() - scanned).rfind('\n');
        newline != std::string_view::npos) {
      line_start = scanned + newline + 1;
    }
    scanned = road.start();
    const auto region_on_line = std::lower_bound(regions.begin(), regions.end(), line_start);
    if (region_on_line == regions.end() || *region_on_line >= road.start()) continue;
    const std::size_t near = near_start(text, std::max(line_start, *region_on_line), road.start());
    const std::string_view before = text.substr(near, road.start() - near);
    std::size_t start = road.start();
    if (const auto region = kRegionWordsAtEnd.find(before)) {
      if (const auto real = first_region_word(region->text())) start = near + region->start() + *real;
    }
    const auto unit = kUnitSuffix.find(text.substr(road.end()));
    add(start, road.end() + (unit ? unit->end() : 0));
  }
}

}  // namespace velmora::pii::detail

namespace velmora::pii {

std::optional<std::pair<std::size_t, std::size_t>> address_goes_on(std::string_view line) {
  const auto m = detail::kAddressGoesOn.find(line);
  if (!m) return std::nullopt;
  std::size_t start = m->start();
  while (start < m->end() && (line[start] == ' ' || line[start] == '\t')) ++start;
  const auto unit = detail::kUnitSuffix.find(line.substr(m->end()));
  const std::size_t end = m->end() + (unit ? unit->end() : 0);
  const std::size_t a = text::code_point_count(line.substr(0, start));
  return std::pair{a, a + text::code_point_count(line.substr(start, end - start))};
}

std::optional<std::size_t> region_words_ending(std::string_view line) {
  std::string_view t = line;
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == ',')) t.remove_suffix(1);
  const std::string padded = std::string(t) + ' ';
  const auto region = detail::kRegionWordsAtEnd.find(padded);
  if (!region) return std::nullopt;
  const auto real = detail::first_region_word(region->text(), true);
  if (!real) return std::nullopt;
  return text::code_point_count(line.substr(0, region->start() + *real));
}

}  // namespace velmora::pii
