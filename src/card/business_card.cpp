/*
 * Decides whether recognised text lines come from a business card and reads the contact fields out
 * of them. Both tasks first merge the lines into rows, then work on the rows' text with word
 * tables and patterns. The reading goes in passes: contacts, address, company, and last title,
 * department and name. The passes share a list of claimed rows, and a row claimed by one is passed
 * over by the later ones, so their order decides which field a row ends up in.
 */
#include <algorithm>
#include <array>
#include <compare>

#include <fmt/format.h>

#include "card/card.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::card {

namespace {

// Both sides of a card in one picture stay below this; a page of a document does not.
constexpr std::size_t kMaxCardRows = 20;
// Eight digits is also the shortest number phone_form lays out, as 4-4.
constexpr std::size_t kMinPhoneDigits = 8;
constexpr std::size_t kLongTitleToken = 7;
// In code points: 영업팀 is long enough for a department, a two-syllable word with the same ending is
// not.
constexpr std::size_t kMinDeptToken = 3;
// Added to a row height, so it is in the same unit as the lines' coordinates.
constexpr float kTitleRowBonus = 1.0f;

// A card terminal's slip prints the shop's name, owner and telephone as a card does: its own words
// tell it apart even when its amounts were misread.
constexpr std::array<std::string_view, 18> kDocumentWords = {
    "합계",   "금액",     "공급가액", "부가세", "결제", "영수증", "계산서", "견적",   "명세",
    "승인번호", "단가", "수량", "매출전표", "카드번호", "가맹점", "일시불", "할부", "단말기"};

// Order matters to first_contained: 대표이사 stands before 대표 and 이사, so a long token holding it
// yields the whole word. The name search also compares whole tokens with this table.
constexpr std::array<std::string_view, 44> kTitleWords = {
    "대표이사", "대표",   "회장",   "사장",   "부사장", "전무",     "상무",     "이사",     "본부장",
    "센터장",   "원장",   "소장",   "실장",   "팀장",   "부장",     "차장",     "과장",     "대리",
    "주임",     "사원",   "연구원", "선임",   "책임",   "수석",     "교수",     "강사",     "변호사",
    "세무사",   "회계사", "노무사", "간호사", "의사",   "매니저",   "디자이너", "엔지니어", "CEO",
    "CTO",      "COO",    "CFO",    "Manager", "Director", "President", "Engineer", "Designer"};

constexpr std::array<std::string_view, 28> kCompanyWords = {
    "주식회사", "(주)", "㈜",     "유한회사", "Co.",    "Ltd",    "Inc",    "Corp",   "센터",   "협회",
    "재단",     "학교", "대학교", "병원",     "의원",   "사무소", "연구소", "법인",   "그룹",   "컴퍼니",
    "스튜디오", "복지관", "조합", "상사",     "산업",   "건설",   "테크",   "솔루션"};

// Compared with the end of a token, so 영업팀 fits and 팀장 does not.
constexpr std::array<std::string_view, 6> kDeptEndings = {"팀", "부", "본부", "실", "과", "센터"};

// The blank after a single syllable makes it count only at the end of a word that another word
// follows.
constexpr std::array<std::string_view, 8> kAddressWords = {"시 ", "도 ", "구 ", "군 ", "로 ", "길 ", "특별시", "광역시"};

// One blank is allowed on either side of the @, and read_contacts takes it out again.
const regex::Pattern kEmail(R"([A-Za-z0-9._%+-]+\s?@\s?[A-Za-z0-9.-]+\.[A-Za-z]{2,})");
const regex::Pattern kPhone(R"((?:\+82[\s.\-)]*)?\(?0?\d{1,3}\)?[\s.\-)]*\d{3,4}[\s.\-]*\d{4})");
// Like the mobile labels below, looked for only in the text before a number; a lone letter needs a
// word boundary or a colon to count as a label.
const regex::Pattern kFaxLabel(R"((?i)(fax|\bf\b|\bf\.|f\s*:|팩스))");
const regex::Pattern kMobileLabel(R"((?i)(mobile|cell|h\.?p\b|\bm\b|\bm\.|m\s*:|휴대|핸드폰|모바일))");
const regex::Pattern kWebAddress(
    R"((?i)\b((?:https?://)?(?:www\.)?[a-z0-9][a-z0-9\-]*(?:\.[a-z0-9\-]+)*\.(?:co\.kr|or\.kr|go\.kr|ac\.kr|com|net|org|kr|io))\b)");

// Plain substring search, case-sensitive for the Latin words.
template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

// The first word of `words`, in table order, that `text` contains.
template <std::size_t N>
std::optional<std::string_view> first_contained(std::string_view text, const std::array<std::string_view, N>& words) {
  for (const std::string_view w : words) {
    if (text.find(w) != std::string_view::npos) return w;
  }
  return std::nullopt;
}

// The line break counts as white space in the patterns, so a phone number split over two rows can
// still match in the joined text.
std::string join_rows(const std::vector<CardRow>& rows) {
  std::string full;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) full += '\n';
    full += rows[i].text;
  }
  return full;
}

// The written form of a phone number's digits.
std::string phone_form(std::string d, std::string_view matched) {
  // The country code gives way to a leading 0: 821012345678 becomes 01012345678 and is written
  // 010-1234-5678.
  if (d.starts_with("82") && d.size() >= 11) d = "0" + d.substr(2);
  const auto part = [&](std::size_t from, std::size_t n) { return std::string_view(d).substr(from, n); };
  const bool seoul = d.starts_with("02");
  switch (d.size()) {
    case 8: return fmt::format("{}-{}", part(0, 4), part(4, 4));
    case 9:
      if (seoul) return fmt::format("02-{}-{}", part(2, 3), part(5, 4));
      break;
    // The 02 area code has two digits, the others three: 0212345678 gives 02-1234-5678, 0311234567
    // gives 031-123-4567.
    case 10:
      if (seoul) return fmt::format("02-{}-{}", part(2, 4), part(6, 4));
      return fmt::format("{}-{}-{}", part(0, 3), part(3, 3), part(6, 4));
    case 11: return fmt::format("{}-{}-{}", part(0, 3), part(3, 4), part(7, 4));
    default: break;
  }
  // Any other length keeps the text as it was printed, trimmed.
  return std::string(text::trim(matched));
}

// The first value found stays; later ones are dropped.
void set_once(std::string& field, std::string value) {
  if (field.empty()) field = std::move(value);
}

// Reads one row into the card. The row is claimed when it holds an e-mail or a phone number even
// if that field was filled earlier, so a second number is not mistaken for an address or a name.
void read_contacts(const std::string& row, bool& claimed, records::BusinessCard& card) {
  const std::vector<regex::Match> emails = kEmail.find_all(row);
  if (!emails.empty()) {
    claimed = true;
    set_once(card.email, text::replace_all(emails.front().text(), " ", ""));
  }

  // End of the last number accepted, where the label text of the next one begins.
  std::size_t p = 0;
  for (const regex::Match& m : kPhone.find_all(row)) {
    std::string d = text::digits_only(m.text());
    if (d.size() < kMinPhoneDigits) continue;
    const bool inside_email = std::any_of(emails.begin(), emails.end(), [&](const regex::Match& e) {
      return e.start() <= m.start() && e.end() >= m.end();
    });
    if (inside_email) continue;
    // The label is what stands between two numbers: in "T 02-123-4567 F 02-123-4568" the second
    // prefix is " F ", which makes that number the fax. The min keeps the unsigned subtraction
    // from wrapping.
    const std::string_view prefix = std::string_view(row).substr(p, m.start() - std::min(p, m.start()));
    const std::string form = phone_form(std::move(d), m.text());
    // Fax is tested first, so a fax label wins even over a number that begins with 01; without a
    // label such a number is a mobile one.
    if (kFaxLabel.contains(prefix)) {
      set_once(card.fax, form);
    } else if (kMobileLabel.contains(prefix) || form.starts_with("01")) {
      set_once(card.mobile, form);
    } else {
      set_once(card.phone, form);
    }
    claimed = true;
    p = m.end();
  }

  if (card.website.empty()) {
    // The e-mails are cut out before the search, or the domain of an address would be read as the
    // website.
    std::string rest;
    std::size_t from = 0;
    for (const regex::Match& e : emails) {
      rest.append(row, from, e.start() - from);
      from = e.end();
    }
    rest.append(row, from);
    if (const auto web = kWebAddress.find(rest)) {
      card.website = std::string(web->group(1).value_or(web->text()));
      claimed = true;
    }
  }
}

// Drops the leading label and the marks after it: "주소: 서울시" gives "서울시". A label further into the
// row stays.
std::string address_text(std::string_view row) {
  constexpr std::string_view kAddress = "주소";
  while (row.starts_with(kAddress)) row.remove_prefix(kAddress.size());
  while (!row.empty() && (row.front() == ':' || row.front() == '.' || row.front() == ' ')) row.remove_prefix(1);
  return std::string(text::trim(row));
}

}  // namespace

// Sorts the lines by vertical centre, gathers neighbours into rows in one walk, then orders each
// row from left to right. The groups hold pointers into `lines`; the returned rows own their text.
std::vector<CardRow> card_rows(std::span<const records::OcrLine> lines) {
  std::vector<const records::OcrLine*> kept;
  for (const records::OcrLine& line : lines) {
    if (!text::trim(line.text).empty()) kept.push_back(&line);
  }
  const auto centre = [](const records::OcrLine* l) { return (l->y1 + l->y2) / 2.0f; };
  std::stable_sort(kept.begin(), kept.end(), [&](const records::OcrLine* a, const records::OcrLine* b) {
    // strong_order also ranks NaN, where a plain less-than would break the ordering the sort
    // requires.
    return std::strong_order(centre(a), centre(b)) < 0;
  });

  std::vector<std::vector<const records::OcrLine*>> groups;
  for (const records::OcrLine* line : kept) {
    if (!groups.empty()) {
      // Compared with the row's first line, not its latest, so a row cannot drift downwards line
      // by line. The centres are sorted, so looking at the last group is enough.
      const records::OcrLine* first = groups.back().front();
      const float h = line->y2 - line->y1;
      const float h0 = first->y2 - first->y1;
      // With heights 20 and 30 the limit is 15: centres 12 apart share a row, centres 15 apart do
      // not.
      if (std::fabs(centre(line) - centre(first)) < 0.5f * std::max(h, h0)) {
        groups.back().push_back(line);
        continue;
      }
    }
    groups.push_back({line});
  }

  std::vector<CardRow> rows;
  rows.reserve(groups.size());
  for (auto& group : groups) {
    std::stable_sort(group.begin(), group.end(), [](const records::OcrLine* a, const records::OcrLine* b) {
      return std::strong_order(a->x1, b->x1) < 0;
    });
    CardRow row;
    for (const records::OcrLine* line : group) {
      if (!row.text.empty()) row.text += ' ';
      row.text += text::trim(line->text);
      const float h = line->y2 - line->y1;
      if (h > row.height) row.height = h;  // NaN never compares greater
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool looks_like_business_card(std::span<const records::OcrLine> lines) {
  const std::vector<CardRow> rows = card_rows(lines);
  // 19 rows still pass, 20 do not.
  if (rows.size() >= kMaxCardRows) return false;
  const std::string full = join_rows(rows);
  // Blanks are removed first so that a word printed with spread syllables, such as "합 계", is found
  // too. This test comes before the e-mail test, since a receipt may carry an address as well.
  if (contains_any(text::strip_spaces(full), kDocumentWords)) return false;
  // An e-mail address is enough by itself; a phone number also needs a title or company word in
  // some row.
  if (kEmail.contains(full)) return true;
  const auto phones = kPhone.find_all(full);
  const bool phone = std::any_of(phones.begin(), phones.end(),
                                 [](const regex::Match& m) { return text::digits_only(m.text()).size() >= kMinPhoneDigits; });
  if (!phone) return false;
  return std::any_of(rows.begin(), rows.end(), [](const CardRow& r) {
    return contains_any(r.text, kTitleWords) || contains_any(r.text, kCompanyWords);
  });
}

records::BusinessCard parse_business_card(std::span<const records::OcrLine> lines) {
  const std::vector<CardRow> rows = card_rows(lines);
  std::vector<bool> claimed(rows.size(), false);
  records::BusinessCard card;

  for (std::size_t i = 0; i < rows.size(); ++i) {
    // An element of vector<bool> cannot bind to a bool reference, hence the copy in and out.
    bool c = claimed[i];
    read_contacts(rows[i].text, c, card);
    claimed[i] = c;
  }

  std::optional<std::size_t> address;
  std::size_t longest = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!is_address_line(claimed, i, rows[i].text)) continue;
    const std::size_t length = text::code_point_count(rows[i].text);
    // The longest address row wins, and of equal ones the lowest. Only the winner is claimed; the
    // others stay open to the passes below.
    if (!address || length >= longest) {
      address = i;
      longest = length;
    }
  }
  if (address) {
    card.address = address_text(rows[*address].text);
    claimed[*address] = true;
  }

  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The topmost unclaimed row with a company word becomes the company as a whole, and the search
    // ends there.
    if (claimed[i] || !contains_any(rows[i].text, kCompanyWords)) continue;
    card.company = std::string(text::trim(rows[i].text));
    claimed[i] = true;
    break;
  }

  std::optional<std::string> best;
  float best_score = 0.0f;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (claimed[i]) continue;
    const std::vector<std::string_view> tokens = text::split_white_space(rows[i].text);
    if (tokens.empty()) continue;
    for (const std::string_view token : tokens) {
      if (card.title.empty()) {
        if (const auto word = first_contained(token, kTitleWords)) {
          // A short token is kept whole, while one of seven or more code points is cut to the
          // title word: 홍길동대표이사 gives 대표이사. The continue keeps the token from serving as
          // department too.
          card.title = std::string(text::code_point_count(token) < kLongTitleToken ? token : *word);
          continue;
        }
      }
      if (card.dept.empty() && text::code_point_count(token) >= kMinDeptToken &&
          std::any_of(kDeptEndings.begin(), kDeptEndings.end(), [&](std::string_view e) { return token.ends_with(e); })) {
        card.dept = std::string(token);
      }
    }

    std::vector<std::string> candidates;
    // A name printed with wide spacing, "홍 길 동", arrives as single syllables and is joined before
    // the test.
    const bool spaced = std::all_of(tokens.begin(), tokens.end(),
                                    [](std::string_view t) { return text::code_point_count(t) == 1; });
    if (spaced) {
      std::string joined;
      for (const std::string_view t : tokens) joined += t;
      if (is_hangul_name(joined)) candidates.push_back(std::move(joined));
    } else {
      for (const std::string_view t : tokens) {
        // Titles such as 대리 and departments such as 영업팀 have the shape of a name, so both are
        // excluded; the department was set by the loop above, before this test.
        const bool title_word = std::find(kTitleWords.begin(), kTitleWords.end(), t) != kTitleWords.end();
        if (is_hangul_name(t) && !title_word && t != card.dept) candidates.emplace_back(t);
      }
    }
    // The largest type wins, with a small lead for a row that has a title: height 29.5 with a
    // title scores 30.5 and beats a bare 30.
    const float score = rows[i].height + (contains_any(rows[i].text, kTitleWords) ? kTitleRowBonus : 0.0f);
    for (std::string& candidate : candidates) {
      // Strictly greater, so on a tie the upper row stays, and within a row the leftmost
      // candidate.
      if (!best || score > best_score) {
        best = std::move(candidate);
        best_score = score;
      }
    }
  }
  if (best) card.name = std::move(*best);
  return card;
}

bool is_address_line(const std::vector<bool>& claimed, std::size_t i, std::string_view text) {
  if (i < claimed.size() && claimed[i]) return false;
  if (text.find("주소") != std::string_view::npos) return true;
  // Counts different words, not occurrences: "서울시 강남구 12" has 시 and 구, and with its digit reads as
  // an address.
  const auto count = std::count_if(kAddressWords.begin(), kAddressWords.end(),
                                   [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
  const bool digit = std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  return count >= 2 && digit;
}

bool is_hangul_name(std::string_view text) {
  // Counts code points, not bytes; text that cannot be decoded is no name, and neither is empty
  // text, whose count is 0.
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto cp = text::next_code_point(text, pos);
    if (!cp || !text::is_hangul_syllable(*cp)) return false;
    ++count;
  }
  return count >= 2 && count <= 4;
}

std::optional<records::BusinessCard> clone_business_card(const std::optional<records::BusinessCard>& card) {
  return card;
}

}  // namespace velmora::card
