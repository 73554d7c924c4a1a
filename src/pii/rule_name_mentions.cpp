// The name rules of running text: a name set off in parentheses or after a dash, a foreign name
// after a label, chat speakers, a mail's display name, the parties of a contract, a writer who gives
// their name or the person a letter greets, a name called by an honorific or "@", and the agent
// after "by".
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

// A name in Latin letters, or one of several words in Hangul ("응우옌 반 안"), after a label and a
// colon: a name label, a title word, "영문" or an English label ("Name", "Customer", "Contact",
// "Recipient", "Employee", "Present", "Bill To"…), which no word of a longer label stands before
// ("Product Name" is none). Group 1 is an English label, group 2 a Latin name or a list of them
// (notes in parentheses between), group 3 words in Hangul.
const Pattern kForeignNameAfterLabel(
    R"((?:((?<!\p{L})(?<!\p{L}\s)(?i:(?:(?:full|first|last|customer|client|contact|employee|patient|applicant|student|)"
    R"(guardian|print(?:ed)?)\s+)?name|customer|client|contact(?:\s+person)?|recipient|receiver|employee|applicant|guardian|)"
    R"(representative|patient|account\s+holder|person\s+in\s+charge|(?:prepared|written|reviewed|approved)\s+by|)"
    R"(attn\.?|attendees|participants|present|absent|apologies|note\s*taker|minutes\s+by|owner|assignee|)"
    R"(chair(?:person)?|bill\s+to|ship\s+to|signed\s+by|beneficiary|emergency\s+contact|from|to|cc|bcc|sender|)"
    R"(witness|party\s+[ab12]|landlord|tenant|lessor|lessee|buyer|seller|guarantor|signatory|)"
    R"((?:minutes\s+)?(?:taken|recorded|chaired)\s+by|by))|(?:)" +
    std::string(kNameLabels) + "|영문(?:\\s*(?:성명|이름))?|" + title_group() + R"()(?:\s*\([^)\n]{1,6}\))?)\s*[:：]\s*"?)"
    R"((?:(\p{Lu}[\p{L}'\x{2019}.\-]*(?:(?:\s*\([^)\n]{1,20}\))?(?:\s*[,;]\s*|\s+)\p{Lu}[\p{L}'\x{2019}.\-]*)*)|)"
    R"(([가-힣]{2,5}(?:\s[가-힣]{1,4}){0,3})(?=\s*$|\s*[^가-힣\s])))",
    Dollar::kTextEnd);
// A name set off after a word: in parentheses ("담당자(홍길동)", "검토 (정민수, 010-…)"), or after a
// dash ("발표 - 이준호", "회계 — 박서연") where the text ends or a sign or number follows it.
const Pattern kNameInParens(R"(\(\s*([가-힣]{2,4})\s*(?=[),/\x{00B7}]))", Dollar::kTextEnd);
const Pattern kNameAfterDash(R"((?<=\S)(?:\s+-\s+|\s*[–—]\s*)([가-힣]{2,4})(?=\s*$|\s*[^가-힣\s]))", Dollar::kTextEnd);

// The names of a value in Latin letters: names one after another when each of the pieces between
// commas is one ("Sarah Connor, Tomás Rivera"), else the family name, its comma and the given name
// ("Lee, Min-ji"). Pieces after the names are left ("Kevin Lee, CEO"), and notes in parentheses.
std::vector<std::string_view> latin_names(std::string_view value) {
  std::vector<std::string_view> pieces;
  for (std::size_t pos = 0; pos <= value.size();) {
    const std::size_t end = std::min(value.find_first_of(",;", pos), value.size());
    // A note after a name is none of it ("Julia Roberts (Chair)").
    std::string_view piece = value.substr(pos, end - pos);
    piece = piece.substr(0, piece.find('('));
    pieces.push_back(text::trim(piece));
    pos = end + 1;
  }
  std::vector<std::string_view> names;
  if (pieces.size() >= 2 && text::split_white_space(pieces[0]).size() == 1) {
    const std::string_view both = value.substr(0, offset_in(value, pieces[1]) + pieces[1].size());
    if (latin_name_check(both)) names.push_back(both);
    return names;
  }
  for (const std::string_view piece : pieces) {
    if (!latin_name_check(piece)) break;
    names.push_back(piece);
  }
  return names;
}

// The speaker of a line of a chat export: in brackets before the time in brackets ("[홍길동] [오후
// 3:02] …"), or after a time a chat writes (in brackets, after a date, or after 오전/오후) and before
// a colon ("2024. 3. 1. 오후 3:02, 이영희 : …", "12/03/2024, 21:14 - Anna Kowalski: …").
// A name in Hangul with a title after it at most, or one to four words in Latin letters.
constexpr std::string_view kHangulSpeaker = R"([가-힣]{2,5}(?:\s[가-힣]{1,4})?)";
constexpr std::string_view kLatinSpeaker = R"(\p{Lu}[\p{L}'\x{2019}.\-]*(?:\s+\p{Lu}[\p{L}'\x{2019}.\-]*){0,3})";
const std::string kSpeaker = "(" + std::string(kHangulSpeaker) + "|" + std::string(kLatinSpeaker) + ")";
constexpr std::string_view kClockTime = R"((?:(?:오전|오후)\s?)?\d{1,2}:\d{2}(?::\d{2})?(?:\s?[AaPp]\.?[Mm]\.?)?)";
const Pattern kBracketSpeaker(R"(^\s*\[)" + kSpeaker + R"(\]\s*\[\s*)" + std::string(kClockTime) + R"(\s*\])",
                              Dollar::kTextEnd);
const Pattern kTimedSpeaker(R"((?:\[\s*)" + std::string(kClockTime) + R"(\s*\]|\d[\d./\-]*\d\.?,?\s+)" +
                                std::string(kClockTime) + R"(|(?:오전|오후)\s?\d{1,2}:\d{2})\s*[,\-\x{2013}]?\s*)" +
                                kSpeaker + R"(\s?:(?:\s|$))",
                            Dollar::kTextEnd);
// A line that starts with a full name and a colon ("홍길동: 내일 봐요").
// A list's bullet may stand before it, as minutes write who said what ("- 박미정: …").
const Pattern kLineSpeaker(R"(^(?:[-*\x{2022}\x{00B7}]\s?)?([가-힣]{3,4})\s?:(?:\s|$))", Dollar::kTextEnd);
// Last syllables of the labels a form line starts with ("신청일:", "은행명:", "신청자:", "문의처:"); a
// word ending in a label is one too ("현주소:").
constexpr std::array kFormLabelEnds = std::to_array<std::string_view>({"일", "명", "자", "처"});

// The name of a speaker or of a mail's sender, without a title after it ("김민수 대리"): a full name
// in Hangul or two syllables that start with a surname and are no office, label or title word; or
// a name in Latin letters.
std::optional<std::string_view> speaker_name(std::string_view speaker) {
  const auto words = text::split_white_space(speaker);
  if (words.empty()) return std::nullopt;
  if (!is_hangul_at(words.front(), 0)) return latin_name_check(speaker) ? std::optional(speaker) : std::nullopt;
  const std::string_view name = words.front();
  if (words.size() > 1 && !is_title_word(words[1])) return std::nullopt;
  const bool two = text::code_point_count(name) == 2;
  if (two ? !surname_check(name) || is_ordinary_word(name) || is_label_word(name) || is_title_word(name)
          : !titled_name_check(name, true)) {
    return std::nullopt;
  }
  return name;
}

// The name a mail shows before an address in angle brackets ("From: 홍길동 <hong@example.com>",
// "\"Lee, Min-ji\" <mj@example.com>").
const Pattern kMailDisplayName(R"re((?<![^\s:,;"])"?()re" + std::string(kHangulSpeaker) +
                                   R"(|\p{Lu}[\p{L}'\x{2019}.\-]*,\s+\p{Lu}[\p{L}'\x{2019}.\-]*|)" +
                                   std::string(kLatinSpeaker) + R"re()"?\s*<\s*[A-Za-z0-9._%+-]+\s?[@＠])re",
                               Dollar::kTextEnd);

// A party of a contract, named and then called by a defined word: "홍길동(이하 "임차인"이라 한다)", or
// in Latin letters at the start of a text or after "between", "and" or a comma: "John Doe (the
// "Tenant")".
const Pattern kDefinedParty(R"((?<![가-힣])([가-힣]{2,4})\s?\(\s*이하\s)", Dollar::kTextEnd);
const Pattern kDefinedLatinParty(R"re((?:^|(?i:\bbetween|\band)\s+|,\s*)()re" + std::string(kLatinSpeaker) +
                                     R"re()\s*\(\s*(?i:the\s+)?["\x{201C}'\x{2018}])re",
                                 Dollar::kTextEnd);

// A party of a contract written at the start of a line by its letter and a colon ("을: 박서윤",
// "갑(임대인): 이정훈"); a company there ("갑: 주식회사 …") is none.
const Pattern kLetteredParty(R"(^\s*[갑을병정]\s*(?:\([^)\n]{1,8}\))?\s*[:：]\s*([가-힣]{2,4})(?![가-힣]))", Dollar::kTextEnd);

// A writer who gives their name: after a greeting, "저는" or a team ("안녕하세요, 영업팀 김민수입니다",
// "저는 이서연입니다"); and the person a letter greets in Latin letters ("Hi Jisoo,", "Dear Mr.
// Thompson,").
constexpr std::string_view kIntroEnd = "입니다";
constexpr auto kTeamEnds = std::to_array<std::string_view>({"팀", "부", "과", "실", "센터", "본부"});
const Pattern kNameGreeted(R"(^\s*(?:Hi|Hello|Hey|Dear)\s+(?:(?:Mr|Ms|Mrs|Miss|Dr|Prof)\.?\s+)?()" +
                               std::string(kLatinSpeaker) + R"()\s*[,!:])",
                           Dollar::kTextEnd);

// Whether the text before a name introduces it: a greeting, "저는" or a team, then blanks.
bool introduces(std::string_view before) {
  const std::size_t words_end = before.find_last_not_of(' ');
  if (words_end == std::string_view::npos || words_end + 1 == before.size()) return false;
  std::string_view word = before.substr(0, words_end + 1);
  word = word.substr(word.find_last_of(' ') == std::string_view::npos ? 0 : word.find_last_of(' ') + 1);
  if (word == "저는") return true;
  const std::string_view greeting = word.substr(0, word.find_last_not_of(",.!") + 1);
  if (greeting == "안녕하세요" || greeting == "안녕하십니까") return true;
  return std::any_of(kTeamEnds.begin(), kTeamEnds.end(),
                     [&](std::string_view end) { return word.size() > end.size() && word.ends_with(end); });
}

// Looked for from each "입니다" back, so a text that holds it often costs no pattern search.
void scan_introduced_name(Scan& scan) {
  const std::string_view text = scan.text();
  for (std::size_t at = text.find(kIntroEnd); at != std::string_view::npos; at = text.find(kIntroEnd, at + 1)) {
    const std::size_t end = at > 0 && text[at - 1] == ' ' ? at - 1 : at;
    std::size_t start = end;
    while (start >= kHangulBytes && is_hangul_at(text, start - kHangulBytes)) start -= kHangulBytes;
    const std::string_view name = text.substr(start, end - start);
    if (name.size() < 2 * kHangulBytes) continue;
    if (introduces(text.substr(0, start)) && titled_name_check(name, true)) scan.add_view(kName, name, true);
  }
}

// A name in Latin letters with a Korean honorific after it ("Carlos Silva 님의"), and one a chat
// message calls with "@" ("@Jenny").
const Pattern kLatinNameHonorific(R"((?<![\p{L}])()" + std::string(kLatinSpeaker) +
                                      R"()\s?(?:님|씨)(?=[^가-힣]|께|에게|의|은|는|이|가|을|를|과|와|도|$))",
                                  Dollar::kTextEnd);
const Pattern kNameMentioned(R"((?<![\w.@])@(\p{Lu}[\p{L}'\x{2019}\-]*[\p{L}](?:\s\p{Lu}[\p{L}'\x{2019}\-]*[\p{L}])?|[가-힣]{2,4})(?![\w@.]))",
                             Dollar::kTextEnd);

// A name in Latin letters after a verb of what people do at meetings and with papers and "by"
// ("chaired by Daniel Okafor", "presented by Priya Nair"): two words at least, so "by Friday"
// stays; carriers and services ("delivered by DHL Express") follow other verbs.
const Pattern kNameAfterBy(R"((?<![\p{L}])(?i:chaired|presented|prepared|written|reviewed|approved|signed|led|)"
                           R"(hosted|facilitated|moderated|recorded|taken|submitted|requested|proposed|raised|)"
                           R"(reported|seconded)\s+by\s+()" + std::string(kLatinSpeaker) + ")",
                           Dollar::kTextEnd);

}  // namespace

// Only a full name is set off so; a place ("(신사동)" after a unit number, "- 강남구") is none.
void scan_set_off_name(Scan& scan) {
  const std::string_view text = scan.text();
  const auto take = [&](const regex::Match& m) {
    const std::string_view name = *m.group(1);
    if (titled_name_check(name, true) && !is_region_word(name)) scan.add_view(kName, name, true);
  };
  if (scan.clues().paren) {
    for (const auto& m : kNameInParens.find_all(text)) {
      // Right after a word of Hangul, or one blank after it.
      const std::string_view before = word_before(text, m.start());
      const std::size_t gap = m.start() - (offset_in(text, before) + before.size());
      if (gap <= 1 && before.size() >= kHangulBytes && is_hangul_at(before, before.size() - kHangulBytes) && !has_digit(before)) {
        take(m);
      }
    }
  }
  if (scan.clues().set_off_dash) {
    for (const auto& m : kNameAfterDash.find_all(text)) take(m);
  }
}

// Names after a label that the Hangul rules do not read: in Latin letters, and after an English
// label in Hangul (a full name, or a foreign name of several words).
void scan_foreign_name(Scan& scan) {
  const Clues& clues = scan.clues();
  if (!clues.latin_colon && !clues.capital_after_colon) return;
  for (const auto& m : kForeignNameAfterLabel.find_all(scan.text())) {
    if (const auto latin = m.group(2)) {
      for (const std::string_view name : latin_names(*latin)) scan.add_view(kName, name, true);
      continue;
    }
    if (!m.group(1)) continue;  // a Korean label's Hangul value is the name rules' own
    const std::string_view value = *m.group(3);
    if (const auto name = foreign_name_words(value)) {
      scan.add_view(kName, *name, true);
    } else if (const std::string_view first = text::split_white_space(value).front(); titled_name_check(first, true)) {
      scan.add_view(kName, first, true);
    }
  }
}

// The speakers of chat lines. Without a time only a full name is taken, and no word that ends as
// a form's labels do.
void scan_chat_speaker(Scan& scan) {
  const std::string_view text = scan.text();
  const Clues& clues = scan.clues();
  if (clues.clock) {
    for (const Pattern* p : {&kBracketSpeaker, &kTimedSpeaker}) {
      if (p == &kBracketSpeaker && !clues.bracket) continue;
      for (const auto& m : p->find_all(text)) {
        if (const auto name = speaker_name(*m.group(1))) scan.add_view(kName, *name, true);
      }
    }
  }
  // The colon stands within the first four syllables and a blank.
  constexpr std::size_t kSpeakerHead = 4 * kHangulBytes + 1 + 4;  // and a bullet
  if (!clues.colon || clues.first_colon > kSpeakerHead) return;
  if (const auto m = kLineSpeaker.find(text)) {
    const std::string_view name = *m->group(1);
    const bool form_label = std::any_of(kFormLabelEnds.begin(), kFormLabelEnds.end(),
                                        [&](std::string_view end) { return name.ends_with(end); }) ||
                            is_label_word(name.substr(name.size() - 2 * kHangulBytes));  // "현주소"
    // "추천인: 정우성": a name after the colon makes a word ending as a person's label one.
    const std::size_t value = text.find_first_not_of(' ', m->end());
    const bool labelled = (name.ends_with("인") || name.ends_with("자")) && value != std::string_view::npos &&
                          scan.overlaps(scan.chars(value), scan.chars(value) + 1);
    if (!form_label && !labelled && !is_label_word(name) && titled_name_check(name, true)) scan.add_view(kName, name, true);
  }
}

void scan_mail_name(Scan& scan) {
  if (!scan.clues().at_sign || !scan.clues().angle) return;
  for (const auto& m : kMailDisplayName.find_all(scan.text())) {
    if (const auto name = speaker_name(*m.group(1))) scan.add_view(kName, *name, true);
  }
}

void scan_defined_party(Scan& scan) {
  if (scan.clues().colon && scan.clues().first_colon <= 4 * kHangulBytes + 24) {
    if (const auto m = kLetteredParty.find(scan.text()); m && titled_name_check(*m->group(1), true)) {
      scan.add_view(kName, *m->group(1), true);
    }
  }
  if (!scan.clues().paren) return;
  if (scan.clues().has(kPartyClue)) {
    for (const auto& m : kDefinedParty.find_all(scan.text())) {
      if (titled_name_check(*m.group(1), true)) scan.add_view(kName, *m.group(1), true);
    }
  }
  if (!scan.clues().latin_capital || !scan.clues().quote) return;
  for (const auto& m : kDefinedLatinParty.find_all(scan.text())) {
    if (latin_name_check(*m.group(1))) scan.add_view(kName, *m.group(1), true);
  }
}

void scan_called_name(Scan& scan) {
  const Clues& clues = scan.clues();
  if (clues.latin_capital && clues.has(kHonorificClue)) {
    for (const auto& m : kLatinNameHonorific.find_all(scan.text())) {
      if (latin_name_check(*m.group(1), 1)) scan.add_view(kName, *m.group(1), true);
    }
  }
  if (!clues.at_sign) return;
  for (const auto& m : kNameMentioned.find_all(scan.text())) {
    const std::string_view name = *m.group(1);
    if (is_hangul_at(name, 0) ? titled_name_check(name, true) : latin_name_check(name, 1)) scan.add_view(kName, name, true);
  }
}

void scan_agent_name(Scan& scan) {
  if (!scan.clues().latin_capital || scan.text().find(" by ") == std::string_view::npos) return;
  for (const auto& m : kNameAfterBy.find_all(scan.text())) {
    std::string_view name = *m.group(1);
    if (name.ends_with('.') && !name.ends_with(" Jr.")) name.remove_suffix(1);  // the sentence's full stop
    if (latin_name_check(name, 2)) scan.add_view(kName, name, true);
  }
}

void scan_letter_name(Scan& scan) {
  if (scan.clues().has(kIntroClue)) scan_introduced_name(scan);
  const std::size_t first = scan.text().find_first_not_of(" \t");
  if (first == std::string_view::npos || (scan.text()[first] != 'H' && scan.text()[first] != 'D')) return;
  if (const auto m = kNameGreeted.find(scan.text()); m && latin_name_check(*m->group(1), 1)) {
    scan.add_view(kName, *m->group(1), true);
  }
}

}  // namespace velmora::pii::detail
