/*
 * Checks the rule-based search for personal data in Korean and English text: single texts, whole
 * documents, and the helpers for labels, cells, previews and options. Table-driven cases go
 * through run_cases, which calls scan and compares the complete list of spans, so an extra,
 * missing or reordered span fails the case. Spans are half-open and count characters, not bytes.
 * Document cases call find_rule_spans instead and reduce each finding to kind, paragraph and
 * offsets. The last test repeats one document search on several threads and expects the
 * single-threaded answer each time.
 */
#include "pii/pii.hpp"
#include "pii/rules.hpp"

#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "util/json.hpp"
#include "util/text.hpp"

namespace velmora::pii {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// PiiSpan. With it a failed comparison prints spans such as rrn[7,14) in place of a dump of raw
// bytes.
void PrintTo(const PiiSpan& s, std::ostream* os) { *os << s.kind << "[" << s.start << "," << s.end << ")"; }
}  // namespace velmora::pii

namespace velmora {
namespace {

using pii::DocFinding;
using pii::MaskOptions;
using pii::PiiSpan;

// Leaving out the options means an empty list of kinds, which turns every rule on, so a case with
// default options also proves that no other kind reports anything.
std::vector<PiiSpan> scan(const std::string& text, const MaskOptions& options = {}) {
  return pii::pii_rule_scan(text, options);
}

// Limits a scan to one kind. Cases for names or addresses use it so that findings of other kinds
// in the same text can't disturb the expected list.
MaskOptions only(std::string kind) {
  MaskOptions o;
  o.kinds = {std::move(kind)};
  return o;
}

// Appends whole byte strings, so Hangul stays intact, and gives an empty string when n is zero or
// less.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

struct ScanCase {
  const char* name;
  std::string text;
  MaskOptions options;
  std::vector<PiiSpan> expected;
};

// EXPECT_EQ lets the loop go on after a failure, and the trace adds the case's name to the
// message, so one run shows all the failing rows of a table.
void run_cases(const std::vector<ScanCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan(c.text, c.options), c.expected);
  }
}

// Takes a pointer to member, so one helper serves each of the flags that widen a span from its
// masked part to the whole number. The list of kinds stays empty, so all the rules still run.
MaskOptions full(bool MaskOptions::*flag) {
  MaskOptions o;
  o.*flag = true;
  return o;
}

TEST(PiiRules, NumberKinds) {
  // By default only part of a number is covered. A card keeps four digits at each end: sixteen
  // digits in fours give [5,14), while "3782 8224 6310 005" ends at 13, inside the third group,
  // because its last four digits are 0005. Spans of different kinds may overlap, as the phone
  // inside an e-mail address shows. A digit directly before a number stops the match, and accounts
  // and passports also need a context word nearby.
  run_cases({
      {"rrn back digits", "900101-1234567", {}, {{"rrn", 7, 14}}},
      {"rrn whole with rrnFull", "900101-1234567", full(&MaskOptions::rrn_full), {{"rrn", 0, 14}}},
      {"rrn month 13", "901301-1234567", {}, {}},
      {"rrn 30 February is not checked", "900230-1234567", {}, {{"rrn", 7, 14}}},
      {"rrn without hyphen", "9001011234567", {}, {{"rrn", 6, 13}}},
      {"rrn digit before", "19001011234567", {}, {}},
      {"card middle digits and blanks", "4111 1111 1111 1111", {}, {{"card", 5, 14}}},
      {"card whole with cardFull", "4111 1111 1111 1111", full(&MaskOptions::card_full), {{"card", 0, 19}}},
      {"card failing Luhn", "4111 1111 1111 1112", {}, {}},
      {"card of 15 digits", "3782-822463-10005", {}, {}},  // 4-6-5 grouping is no card pattern
      {"card 15 digits in 4-4-4-3", "3782 8224 6310 005", {}, {{"card", 5, 13}}},
      {"mobile middle group", "010-1234-5678", {}, {{"phone", 4, 8}}},
      {"mobile whole with phoneFull", "010-1234-5678", full(&MaskOptions::phone_full), {{"phone", 0, 13}}},
      {"mobile with +82 and a blank", "+82 10-1234-5678", {}, {{"phone", 7, 11}}},
      {"mobile after a digit", "1010-1234-5678", {}, {}},
      {"landline Seoul", "02-345-6789", {}, {{"phone", 3, 6}}},
      {"landline area 031", "tel 031.123.4567", {}, {{"phone", 8, 11}}},
      {"email glued to Hangul", "메일kim.a@example.com입니다", {}, {{"email", 2, 19}}},
      {"email with a phone inside", "a01012345678@x.com", {}, {{"email", 0, 18}, {"phone", 4, 8}}},
      {"license", "면허 12-34-567890-12", {}, {{"license", 3, 18}}},
      {"license after a digit", "112-34-567890-12", {}, {}},
      {"passport with context", "여권 M12345678", {}, {{"passport", 3, 12}}},
      {"passport context any case", "PassPort: S123A4567", {}, {{"passport", 10, 19}}},
      {"passport glued to the word misses", "여권M12345678", {}, {}},
      {"passport without context", "번호 M12345678", {}, {}},
      {"account 3-3-6", "입금 123-456-789012", {}, {{"account", 3, 17}}},
      {"account 3-2-5 is a business number", "입금 123-45-67890", {}, {}},
      {"account without context", "번호 123-456-789012", {}, {}},
      {"account plain digits", "국민 12345678901234", {}, {{"account", 3, 17}}},
      {"account after an English word", "Account No. 110-234-567890", {}, {{"account", 12, 26}}},
      {"account after an English bank", "Shinhan BANK 110-234-567890", {}, {{"account", 13, 27}}},
      {"an English word inside another is no context", "Bankruptcy case 110-234-567890", {}, {}},
      {"order number in English", "Order No. 110-234-567890", {}, {}},
  });
}

TEST(PiiRules, NameSubRules) {
  // Only a strong label such as 성명 with its colon accepts a name without a known surname, as 흥부놀
  // shows; an age in brackets does not. A spaced name is one span with its inner blanks: in "성 명 :
  // 홍 길 동" it runs from 6 to 11. When a label and an honorific both point at one name, a single
  // span comes out.
  const MaskOptions names = only("name");
  run_cases({
      {"label without surname check", "성명: 흥부놀", names, {{"name", 4, 7}}},
      {"label with pipe", "대표자 | 김영희 (인)", names, {{"name", 6, 9}}},
      {"age", "김철수(45세) 참석", names, {{"name", 0, 3}}},
      {"age needs a surname", "앞뒤말(45세)", names, {}},
      {"title", "대표이사 박영희, 이사 최민", names, {{"name", 5, 8}}},
      {"list with comma and slash", "참석자: 김철수, 이영희/박민수", names,
       {{"name", 5, 8}, {"name", 10, 13}, {"name", 14, 17}}},
      {"spaced name", "성 명 : 홍 길 동", names, {{"name", 6, 11}}},
      {"petition role", "민원인 정하늘 씨가 방문", names, {{"name", 4, 7}}},
      {"honorific", "윤서연님께 드립니다", names, {{"name", 0, 3}}},
      {"honorific title", "담당은 한지민 주무관이 맡음", names, {{"name", 4, 7}}},
      {"role word then honorific", "고객님 안녕하세요", names, {}},
      {"no overlap with earlier name", "성명: 김철수 님", names, {{"name", 4, 7}}},
  });
}

TEST(PiiRules, AddressSubRules) {
  const MaskOptions addresses = only("address");
  // The number ends at 18, the building 101동 at 23 and the unit 1001호 at 29. The expected span is
  // [0,29), so the units belong to the address and the words after them don't.
  const std::string road = "서울특별시 강남구 테헤란로 123 101동 1001호 방문 예정";
  // A road needs a region word before it on the same line. A note in brackets after the number is
  // part of the address. An unlabelled address must stop before a later label: in the last case
  // the first span ends at 15, and the labelled one starts at 23, after "자택주소: ".
  run_cases({
      {"label runs to the end", "주소: 부산광역시 해운대구 우동 1", addresses, {{"address", 4, 19}}},
      {"parcel number", "경기도 수원시 팔달구 인계동 123-4번지 소재", addresses, {{"address", 0, 23}}},
      {"road with units", road, addresses, {{"address", 0, 29}}},
      {"road without a region word", "테헤란로 123에서", addresses, {}},
      {"region on another line", "서울특별시 강남구\n테헤란로 12", addresses, {}},
      {"road with a parenthesised note", "대전광역시 유성구 대학로 99 (궁동)", addresses, {{"address", 0, 21}}},
      {"every address of a text", "서울특별시 종로구 세종로 1 그리고 부산광역시 중구 중앙대로 2", addresses,
       {{"address", 0, 15}, {"address", 20, 35}}},
      {"parcel and road addresses", "본사 경기도 수원시 팔달구 인계동 123-4 지점 대전광역시 유성구 대학로 99", addresses,
       {{"address", 3, 24}, {"address", 28, 44}}},
      {"label after another address", "서울특별시 종로구 세종로 1, 자택주소: 부산 중구 2", addresses,
       {{"address", 0, 15}, {"address", 23, 30}}},
  });
}

// Words that only look like a label or a value are left alone, while every finding the rules made
// before stays as it was.
TEST(PiiRules, LabelWordsDatesAndAddressLabels) {
  // These run with all kinds on, so an empty list means that no rule fired at all. A date is told
  // from an account by its value, not its shape: 2025-03-14 beside a bank word is left alone, but
  // 2025-13-14 has no valid month and is taken as an account, [3,13).
  run_cases({
      {"label word after a label", "신청인 성명: 김민수", {}, {{"name", 8, 11}}},
      {"contact word after a label", "담당자 연락처는 010-1234-5678", {}, {{"phone", 13, 17}}},
      {"manager is no name", "작성자: 관리자", {}, {}},
      {"placeholder is no name", "담당자: 미정", {}, {}},
      {"spreadsheet header row", "[명단] 이름 | 전화 | 주소", {}, {}},
      {"label with a name still", "성명: 홍길동, 연락처 010-1234-5678", {}, {{"name", 4, 7}, {"phone", 17, 21}}},
      {"ISO date beside a bank word", "신한 2025-03-14 이체", {}, {}},
      {"account beside a date", "우리 1002-123-456789 (2025-03-14)", {}, {{"account", 3, 18}}},
      {"date-like but no date", "국민 2025-13-14", {}, {{"account", 3, 13}}},
      {"address word in a sentence", "이메일 주소 형식이 올바르지 않아요", {}, {}},
      {"address word with a particle", "저장소 주소는 사내 서버예요", {}, {}},
      {"two words that spell the label", "매주 소방 점검", {}, {}},
      {"compound label", "자택주소: 서울 마포구 1", {}, {{"address", 6, 14}}},
      {"label without colon before a place", "주소 서울특별시 중구 세종대로 110", {}, {{"address", 3, 20}}},
      {"label with a colon", "주소: 부산광역시 해운대구 우동 1", {}, {{"address", 4, 19}}},
      {"label with its suffix", "주소지: 대구 중구 1", {}, {{"address", 5, 12}}},
  });
}

// A name with a job title or honorific glued on or after a blank, or right after a short label;
// ordinary words before a title and header words stay, and other kinds are found as before.
TEST(PiiRules, NamesWithJobTitles) {
  // The span stops before the title, so "작성자:홍길동과장" gives [4,7) and 과장 stays readable. The
  // negative cases hold words that start with a surname syllable, such as 이것을 or 인사팀's neighbours
  // in office text, or titles inside longer words, such as 이사 in 이사회 and 대리 in 대리점.
  run_cases({
      {"title glued after a label", "작성자:홍길동과장", {}, {{"name", 4, 7}}},
      {"title after a blank", "이영희 대리", {}, {{"name", 0, 3}}},
      {"title with an honorific", "정우성 부장님께 보고", {}, {{"name", 0, 3}}},
      {"title then a particle", "한지민 사원이 작성", {}, {{"name", 0, 3}}},
      {"two-syllable surname", "남궁민수 과장", {}, {{"name", 0, 4}}},
      {"short label without a blank", "담당:김민수", {}, {{"name", 3, 6}}},
      {"short label with a blank", "담당: 김민수 (내선 123)", {}, {{"name", 4, 7}}},
      {"two names with titles", "이영희 대리 김철수 과장", {}, {{"name", 0, 3}, {"name", 7, 10}}},
      {"title beside other kinds", "문의 최유리 팀장 010-1234-5678", {}, {{"name", 3, 6}, {"phone", 14, 18}}},
      {"word before a title", "신입 사원 교육", {}, {}},
      {"office before a title", "사무실 이사 일정", {}, {}},
      {"team before a title", "인사팀 과장 면담", {}, {}},
      {"particle before a title", "이것을 대리 수령", {}, {}},
      {"title inside a longer word", "정기 이사회와 김포 대리점", {}, {}},
      {"team after the short label", "담당: 총무과", {}, {}},
      {"short label needs its colon", "담당 부서 안내", {}, {}},
      {"title before the name stays the old rule", "대표이사 박영희 인사", {}, {{"name", 5, 8}}},
      {"header words after a label", "[고객] 성명 | 휴대전화 | 담당", {}, {}},
      {"label word after a label", "작성자: 담당", {}, {}},
  });
}

// Every title and role word in every title form: after a name, glued or after a blank, before one
// after a blank or a colon, after "담당", and after a short label.
TEST(PiiRules, TitleAndRoleWordsInEveryForm) {
  const MaskOptions names = only("name");
  // Titles may be chained before a name: "수석 연구원 최서윤" skips both and starts at 7. A particle after
  // the name stays outside the span, as in 이정민은, yet 은 at the end of 김지은 belongs to the name, so a
  // trailing 은 can't simply be cut off or used to refuse a word.
  run_cases({
      {"책임 after a name", "홍길동 책임이 검토했다", names, {{"name", 0, 3}}},
      {"강사 after a name", "이번 교육은 김민지 강사가 진행", names, {{"name", 7, 10}}},
      {"반장 glued", "박정호반장에게 문의", names, {{"name", 0, 3}}},
      {"title before a name", "강사 김민지 소개", names, {{"name", 3, 6}}},
      {"title then a title then the name", "수석 연구원 최서윤 책임님께", names, {{"name", 7, 10}}},
      {"담당 and a blank", "회의 메모 - 담당 백승우, 기한 3월 10일", names, {{"name", 11, 14}}},
      {"담당 and a title", "담당 책임 홍길동", names, {{"name", 6, 9}}},
      {"honorific role after a blank", "한지우 고객님께 안내", names, {{"name", 0, 3}}},
      {"role and a colon", "임차인: 김영수", names, {{"name", 5, 8}}},
      {"role, a blank and a spaced colon", "피보험자 : 류현진", names, {{"name", 7, 10}}},
      {"role, a name and a particle", "임차인 이정민은 보증금을", names, {{"name", 4, 7}}},
      {"two roles", "임대인 강동원과 임차인 문채원이 서명", names, {{"name", 4, 7}, {"name", 13, 16}}},
      {"role, a name and a note", "배우자 송지아 (1988년생)", names, {{"name", 4, 7}}},
      {"short label with a new title glued", "작성자:홍길동책임", names, {{"name", 4, 7}}},
      {"a name ending in 은 before a title", "김지은 팀장 승인", names, {{"name", 0, 3}}},
      {"a name ending in 식 before a title", "김정식 과장님께", names, {{"name", 0, 3}}},
      {"a label without its colon", "신청인 홍길동 외 2명", names, {{"name", 4, 7}}},
  });
}

// Ordinary words before or after a title or a role are no names; so neither is a title itself.
TEST(PiiRules, OrdinaryWordsBesideTitlesAreNoNames) {
  const MaskOptions names = only("name");
  // Several of these would pass a check of surname and length alone. 홍반장 starts with the surname
  // of 홍길동 and has three syllables, but it ends with a title and so must not count as a name.
  for (const char* text : {"재택근무 신청은 팀장 승인 후", "반장 선출은 다음 회의", "팀장 전원이 참석",
                           "사업자 대표 번호", "원어민 강사 수업", "과장 진급자 명단", "책임 소재가 분명하다",
                           "보호자 동의서가 누락", "민원인 안내 절차", "회장 인사말은 생략", "신청자 정보를 확인",
                           "담당 부서 안내", "담당 공무원 연락처", "수석 연구원 채용", "홍반장 팀장",
                           "보안 담당자 교육은 온라인", "위원 위촉식이 있다"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(scan(text, names), std::vector<PiiSpan>{});
  }
}

// A name that spells an office word ("이하" and "은") is a name beside a label or title, while the
// word list still stops the word alone or as the subject of a sentence.
TEST(PiiRules, LabelsAndTitlesWinOverTheWordList) {
  const MaskOptions names = only("name");
  // 이하은 can be read as a name or as 이하 with a particle, and the words around it decide. After 성명
  // it is a name, [3,6); a bare 이하 that opens a sentence is not. Loosening the word list for one
  // reading puts the other at risk, so both stand side by side here.
  run_cases({
      {"label without its colon", "성명 이하은", names, {{"name", 3, 6}}},
      {"label and a seal", "대표자 유지은 (인)", names, {{"name", 4, 7}}},
      {"label with its colon", "대표자: 안정은", names, {{"name", 5, 8}}},
      {"title after the name", "이동건 과장이 결재했습니다.", names, {{"name", 0, 3}}},
      {"title before the name", "대표이사 이동건", names, {{"name", 5, 8}}},
      {"담당 and a title after", "담당 유지은 대리", names, {{"name", 3, 6}}},
      {"a sentence goes on after the word", "담당자 명단은 첨부 파일을 확인하세요", names, {}},
      {"the word alone", "이하 내용은 동일합니다", names, {}},
      {"attendants after a colon", "참석: 김철수, 이영희", names, {{"name", 4, 7}, {"name", 9, 12}}},
      {"attendants without a colon", "참석자 박민수, 최지우", names, {{"name", 4, 7}, {"name", 9, 12}}},
      {"attendance words", "참석 여부를 금요일까지 알려 주세요", names, {}},
      {"the list of attendants", "참석자 명단은 첨부 파일을 확인하세요", names, {}},
  });
  // Here the title itself carries the honorific. 이사님 starts with 이, the surname in 이영희, so a rule
  // that takes the word before 님 for a name has to refuse titles.
  for (const char* text : {"이사님 일정이 바뀌었습니다", "반장님께 보고", "조장님 지시 사항", "국어 선생님께 여쭤보세요",
                           "사회 선생님이 담임입니다"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(scan(text, names), std::vector<PiiSpan>{});
  }
}

TEST(PiiRules, RegionWordsAreRealUnits) {
  // The ending and the length don't settle the question: 중구 and 가구 both have two syllables and end
  // in 구, yet only the first is a region. A bare unit such as 시, or a place without its unit such
  // as 서울, is refused too.
  for (const auto& [word, expected] : std::vector<std::pair<std::string, bool>>{
           {"서울특별시", true}, {"부산광역시", true}, {"세종특별자치시", true}, {"강원특별자치도", true},
           {"경기도", true}, {"충청북도", true}, {"수원시", true}, {"서울시", true}, {"양평군", true},
           {"강남구", true}, {"중구", true}, {"다시", false}, {"역시", false}, {"혹시", false},
           {"보도", false}, {"연구", false}, {"가구", false}, {"시", false}, {"서울", false}}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(pii::is_region_word(word), expected);
  }
  const MaskOptions addresses = only("address");
  // The same distinction seen through the scan. 다시 and 혹시 can't open an address, and 역시 is left
  // out in front of a real one, so the span starts at 3. A label without its colon needs a number
  // as well as something like a place; "주소 변경 신청서 2부 제출" has a number but no place.
  run_cases({
      {"address word before 다시", "이메일 주소 형식이 올바르지 않습니다. 다시 입력해 주세요.", addresses, {}},
      {"road after 다시", "다시 가로 2번 출구", addresses, {}},
      {"parcel after 혹시", "혹시 이동 3", addresses, {}},
      {"parcel starts at the real unit", "역시 서울시 강남구 역삼동 1", addresses, {{"address", 3, 16}}},
      {"township without a listed unit", "양평군 양서면 목왕리 123", addresses, {{"address", 0, 15}}},
      {"label without colon, a unit and a number", "주소 강남구 역삼동 12", addresses, {{"address", 3, 13}}},
      {"label without colon, a number first", "주소 123-4 번지", addresses, {{"address", 3, 11}}},
      {"label without colon, no place", "주소 변경 신청서 2부 제출", addresses, {}},
  });
}

TEST(PiiRules, DatesNeverExtendAddresses) {
  const MaskOptions addresses = only("address");
  // 물류센터로 and 본사로 end in 로 like a road name, so a date after them looks like a building number.
  // The address has to end at its own number, at 18 in the first case. Real sub-numbers and floors
  // must survive this: "110-2 1층" carries the span on to 20.
  run_cases({
      {"road word and a date", "서울특별시 강남구 테헤란로 123 물류센터로 22.02.12 입고", addresses, {{"address", 0, 18}}},
      {"road word and a month", "서울시 중구 세종대로 110 본사로 3월 2일까지", addresses, {{"address", 0, 15}}},
      {"parcel number and a date", "수원시 인계동 22.02.12 방문", addresses, {}},
      {"labelled address before a date", "주소: 서울시 중구 세종대로 110, 22.02.12 입고", addresses, {{"address", 4, 19}}},
      {"building number with a sub-number", "서울시 중구 세종대로 110-2 1층", addresses, {{"address", 0, 20}}},
      {"road word and a date of eight digits", "서울특별시 강남구 테헤란로 123 물류센터로 20220212 입고", addresses,
       {{"address", 0, 18}}},
      {"a date of eight digits as the number", "서울시 중구 본사로 20220212 이전", addresses, {}},
      {"labelled address before a date of eight digits", "주소: 서울시 중구 세종대로 110 20220212 입고", addresses,
       {{"address", 4, 19}}},
  });
}

// Offsets count every byte of a broken character as one character, wherever the span lies.
TEST(PiiRules, BrokenBytesCountAsOneCharacterEach) {
  // In the first case two stray bytes count as two characters and "010-" takes four more, so the
  // middle group starts at 6. That literal is split in two because a hex escape takes in every hex
  // digit that follows, and the digits of 010 would become part of \x81.
  run_cases({
      {"a cut character before a number", "\xE3\x81" "010-1234-5678", {}, {{"phone", 6, 10}}},
      {"an overlong sign before a name", "\xC0\xAF 성명: 김철수", {}, {{"name", 7, 10}}},
      {"a stray byte between two kinds", "성명: 김철수 \xFF 010-1234-5678", {}, {{"name", 4, 7}, {"phone", 14, 18}}},
  });
}

TEST(PiiRules, KindsChooseTheRules) {
  // The phone number takes 13 characters and the blank one, so the e-mail address starts at 14. An
  // unknown kind selects no rule and gives an empty result, not an error and not a fall-back to
  // all kinds.
  const std::string text = "010-1234-5678 kim@example.com";
  EXPECT_EQ(scan(text, only("email")), (std::vector<PiiSpan>{{"email", 14, 29}}));
  EXPECT_EQ(scan(text, only("bogus")), std::vector<PiiSpan>{});
  EXPECT_EQ(scan(text).size(), 2u);
}

// Nested repetitions in the region-word patterns backtrack exponentially on such a text; the
// engine's limits end that pattern's search and the other kinds are still found.
TEST(PiiRules, RunawayRegionWordsStillGiveOtherKinds) {
  // Each repetition is six characters, five syllables and a blank, so 30 of them end at 180. "끝 x
  // " then puts the road at 184, and its number ends at 191. The expected address holds just the
  // road and number, not the region words before them.
  const std::string text = repeat("서울특별시 ", 30) + "끝 x 테헤란로 12 010-1234-5678";
  EXPECT_EQ(scan(text), (std::vector<PiiSpan>{{"address", 184, 191}, {"phone", 196, 200}}));
  // Without the road the phone number starts at 182 and its middle group at 186. No address is
  // expected from the region words alone.
  const auto phones = scan(repeat("서울특별시 ", 30) + "끝 010-1234-5678");
  EXPECT_EQ(phones, (std::vector<PiiSpan>{{"phone", 186, 190}}));
}

TEST(PiiRules, SurnameCheck) {
  struct Case {
    const char* name;
    std::string candidate;
    bool expected;
  };
  // A known surname is necessary but not enough: 김부장 starts with one and still fails, because it
  // ends with a role word. Length counts too, since one syllable and five are both refused.
  const Case cases[] = {
      {"common surname", "김철수", true},     {"two-syllable surname", "남궁민", true},
      {"not a surname", "흥부", false},       {"one syllable", "김", false},
      {"five syllables", "김가나다라", false}, {"begins with a role word", "고객님", false},
      {"ends with a role word", "김부장", false}, {"is a role word", "국민", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pii::surname_check(c.candidate), c.expected);
  }
  // The surnames are held in one string, and a Hangul syllable takes three bytes in UTF-8, so the
  // count is of code points and not of size(). These two totals fail whenever an entry is added or
  // dropped, which makes a change to either list a deliberate one.
  EXPECT_EQ(text::code_point_count(pii::PII_SURNAMES), 97u);
  EXPECT_EQ(pii::NAME_ROLE_WORDS.size(), 40u);
}

TEST(PiiRules, CellLabelsAndValues) {
  struct Case {
    const char* name;
    std::string cell;
    std::optional<std::string> expected;
  };
  // The whole cell has to be the label. Blanks inside it, a full-width colon, repeated colons and
  // a note in brackets are ignored, but "성명 홍길동" holds a value as well and is no label.
  const Case labels[] = {
      {"name", " 성 명 ： ", "name"}, {"address", "주소지::", "address"},
      {"account", "입금 계좌번호 (농협)", "account"}, {"plain account", "계좌", "account"},
      {"salary account", "급여 계좌", "account"}, {"withdrawal account", "출금계좌번호", "account"},
      {"not a label", "성명 홍길동", std::nullopt},
  };
  for (const auto& c : labels) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pii::cell_label_kind(c.cell, {}), c.expected);
  }
  // A label counts only if its kind is among the chosen ones. Otherwise a name label would still
  // pull in the cell beside it during a scan for addresses.
  EXPECT_EQ(pii::cell_label_kind("성명", only("address")), std::nullopt);

  struct Value {
    const char* name;
    std::string kind;
    std::string text;
    bool expected;
  };
  // Blanks don't count towards an address's length: " 서울 강남 " has four characters that count and
  // passes, while 서울시 has three and fails. An account may hold hyphens and blanks but needs more
  // than nine digits and no letters. A name may be Hangul or Latin, but not a mix such as 홍길A.
  const Value values[] = {
      {"address of four", "address", " 서울 강남 ", true},  {"address of three", "address", "서울시", false},
      {"account digits", "account", "123-456 7890", true},  {"account of nine digits", "account", "123456789", false},
      {"account with a letter", "account", "12345678901a", false},
      {"name", "name", "홍길동", true},                     {"name of six", "name", "가나다라마바", false},
      {"name with a Latin letter", "name", "홍길A", false}, {"other kind", "phone", "010", false},
      {"name in Latin letters", "name", "Ahmed Al-Farsi", true},
      {"company in Latin letters", "name", "Blue Ocean Ltd.", false},
      {"words of Hangul beside a label", "name", "응우옌 티 투", false},
  };
  for (const auto& c : values) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pii::cell_value_valid(c.kind, c.text), c.expected);
  }
}

TEST(PiiRules, FindingPreview) {
  // Up to six characters are kept on each side, with an ellipsis where text was cut off. For
  // [8,12) that leaves "처 010-" before and "-5678 " after. Blanks inside the span stay as they
  // are, and a span that reaches the end of the text gets no closing ellipsis.
  EXPECT_EQ(pii::finding_preview("연락처 010-1234-5678 로 연락 주세요", 8, 12), "…처 010-●●●●-5678 …");
  EXPECT_EQ(pii::finding_preview("홍 길 동", 0, 5), "● ● ●");
  EXPECT_EQ(pii::finding_preview("주민 900101-1234567", 10, 17), "…00101-●●●●●●●");
}

TEST(PiiRules, DocFindingJsonKeepsItsKeyOrder) {
  const DocFinding f{"phone", "전화번호", "010-●●●●", 2, 4, 8, true};
  // The dumped text is compared, not the parsed value, so a change in the order of the keys fails
  // here even if the content is equal.
  EXPECT_EQ(pii::doc_finding_json(f).dump(),
            R"({"kind":"phone","label":"전화번호","preview":"010-●●●●","para":2,"a":4,"b":8,"on":true})");
  EXPECT_EQ(pii::kind_label("passport"), "여권번호");
  EXPECT_EQ(pii::kind_label(""), "직접 가림");
}

TEST(PiiRules, CoveredFindings) {
  // A finding is covered only by a wider one of the same kind in the same paragraph. The third has
  // the range of inner but another kind, and the fourth has another paragraph, so both stay. Equal
  // ranges must not cover each other, or two identical findings would each remove the other and
  // nothing would be left.
  const DocFinding outer{"address", "주소", "", 0, 0, 20, true};
  const DocFinding inner{"address", "주소", "", 0, 5, 10, true};
  const DocFinding other_kind{"name", "이름", "", 0, 5, 10, true};
  const DocFinding other_para{"address", "주소", "", 1, 5, 10, true};
  const std::vector<DocFinding> all = {outer, inner, other_kind, other_para, other_para};
  EXPECT_TRUE(pii::doc_finding_not_covered(all, outer));
  EXPECT_FALSE(pii::doc_finding_not_covered(all, inner));
  EXPECT_TRUE(pii::doc_finding_not_covered(all, other_kind));
  EXPECT_TRUE(pii::doc_finding_not_covered(all, other_para));  // its twin does not cover it
}

// Paragraphs as the document search receives them, with the findings expected across all of them.
// Offsets start again at 0 in each paragraph, and para is the zero-based index.
struct DocCase {
  const char* name;
  std::vector<std::string> paragraphs;
  MaskOptions options;
  std::vector<std::tuple<std::string, std::size_t, std::size_t, std::size_t>> expected;  // kind, para, a, b
};

TEST(PiiRules, FindRuleSpans) {
  // Needed for the case where two kinds share one range. By default the resident number in
  // 9001011234567 would cover only [6,13). With the flag it covers [0,13), exactly like the
  // account found through the label cell, and only the account may remain.
  MaskOptions rrn_full;
  rrn_full.rrn_full = true;
  // A label can find its value beside it, below it or down a column, and the offsets leave out the
  // blanks around the value: " 김철수 " gives [1,4). Blank paragraphs may lie between the two, but
  // three of them are too many. A column carries on into the next paragraph while the bracketed
  // sheet name stays the same: 나래 in the second chunk is still under 고객명. An address over two
  // lines gives two spans, [4,12) and [13,24), so the line break at 12 is not covered.
  const std::vector<DocCase> cases = {
      {"label cell, blank, value", {"성명", "  ", " 김철수 "}, {}, {{"name", 2, 1, 4}}},
      {"a label is no value", {"성명", "주소", "서울특별시 강남구 테헤란로 123"}, {}, {{"address", 2, 0, 18}}},
      {"value beyond three paragraphs", {"성명", "", "", "", "김철수"}, {}, {}},
      {"invalid value", {"계좌", "국민은행"}, {}, {}},
      {"same range: the first kind stays", {"계좌번호", "9001011234567"}, rrn_full, {{"account", 1, 0, 13}}},
      {"contained same kind dropped", {"주소: 서울특별시 강남구 테헤란로 123", "주소", "부산시 중구 1"}, {},
       {{"address", 0, 4, 22}, {"address", 2, 0, 8}}},
      {"sorted by paragraph and start", {"메일 a@b.kr 010-1234-5678", "성명: 홍길동"}, {},
       {{"email", 0, 3, 9}, {"phone", 0, 14, 18}, {"name", 1, 4, 7}}},
      {"every line of a paragraph", {"안내\n\n주소: 서울특별시 중구 세종대로 110\n참석자: 박서준, 최지우\r\n성 명 : 정 해 인"}, {},
       {{"address", 0, 8, 25}, {"name", 0, 31, 34}, {"name", 0, 36, 39}, {"name", 0, 47, 52}}},
      {"label and value on lines of one paragraph", {"성명\n\n김철수"}, {}, {{"name", 0, 4, 7}}},
      {"a header word is no value", {"성명", "휴대전화", "담당"}, {}, {}},
      // Columns under a label cell of a sheet's header row, also in the next chunk of the sheet.
      {"a form's label heads the cell beside it", {"고객명 | 함소율", "받는사람 | 봉준서 | 휴대폰 | 010-2290-6614"}, {},
       {{"name", 0, 6, 9}, {"name", 1, 7, 10}, {"phone", 1, 23, 27}}},
      {"a label and value row is no header of the next row", {"성명 | 어민결", "비상연락 | 010-3390-1186"}, {},
       {{"name", 0, 5, 8}, {"phone", 1, 11, 15}}},
      {"a merged cell's mark is no part of its value",
       {"| 성명 | 연락처 |\n| --- | --- |\n| 옥채원 [병합 2×1] | 010-6120-4471 |\n| 010-6120-4471 |"}, {},
       {{"name", 0, 29, 32}, {"phone", 0, 48, 52}, {"phone", 0, 66, 70}}},
      {"sheet column", {"[고객] 번호 | 고객명 | 등급\n[고객] 1 | 한가람 | VIP", "[고객] 2 | 나래 | 일반"}, {},
       {{"name", 0, 28, 31}, {"name", 1, 9, 11}}},
      {"sheet columns of every kind", {"[명단] 성명 | 주소 | 계좌번호", "[명단] 홍길동 | 부산 중구 1 | 110 123 456789"}, {},
       {{"name", 1, 5, 8}, {"address", 1, 11, 18}, {"account", 1, 21, 35}}},
      {"a sheet row without its empty cells", {"[명단] 번호 | 성명 | 연락처", "[명단] 박보검 | 010-1111-2222", "[명단] 3 | 영업부"}, {},
       {{"name", 1, 5, 8}, {"phone", 1, 15, 19}}},
      {"under a bare 담당 a team is no name", {"[명단] 성명 | 담당", "[명단] 홍길동 | 총무팀", "[명단] 김영희 | 이준호"}, {},
       {{"name", 1, 5, 8}, {"name", 2, 5, 8}, {"name", 2, 11, 14}}},
      {"another sheet ends the column", {"[명단] 성명 | 부서", "[부서] 총무 | 3층"}, {}, {}},
      {"table chunk column", {"| 담당자 | 부서 |\n| --- | --- |\n| 서지수 | 총무 |"}, {}, {{"name", 0, 29, 32}}},
      // A lone value on the row below its label, as text lines, sheet rows, table rows or under a
      // row of several labels.
      {"lone value under a sheet label", {"[신청서] 성명", "[신청서] 홍길동"}, {}, {{"name", 1, 6, 9}}},
      {"lone value under a table label", {"| 성명 |", "| 홍길동 |"}, {}, {{"name", 1, 2, 5}}},
      {"name under a header label with its colon", {"담당자:", "김민수"}, {}, {{"name", 1, 0, 3}}},
      {"under a bare 담당 a team is no name", {"담당", "총무팀", "담당", "이준호"}, {}, {{"name", 3, 0, 3}}},
      {"lone value under a row of labels", {"성명 | 연락처", "홍길동"}, {}, {{"name", 1, 0, 3}}},
      {"there a name needs a surname", {"성명 | 연락처", "총무팀"}, {}, {}},
      {"there any long text is no address", {"성명 | 주소", "본관 뒤편 창고"}, {}, {}},
      {"a row of values is the column rule's", {"성명 | 연락처\n홍길동 | 내선 12\n김영희"}, {}, {{"name", 0, 9, 12}}},
      // An address over two lines: a line that ends an address, or ends with region words, and a
      // next line that starts with the rest.
      {"an address over two lines of a paragraph", {"주소: 부산광역시 남구\n수영로 309, 5층"}, {},
       {{"address", 0, 4, 12}, {"address", 0, 13, 24}}},
      {"the unit on the next paragraph", {"서울특별시 서초구 반포대로 58", "101동 1502호"}, {},
       {{"address", 0, 0, 17}, {"address", 1, 0, 10}}},
      {"region words, then the road", {"회의 장소: 서울특별시 강남구", "테헤란로 123 3층"}, {},
       {{"address", 0, 7, 16}, {"address", 1, 0, 11}}},
      {"the next line is no rest of it", {"주소: 서울시 중구 세종대로 110", "10시까지 와 주세요"}, {}, {{"address", 0, 4, 19}}},
      {"region words and no rest", {"서울특별시 강남구", "본사 방문"}, {}, {}},
      {"the next table has its own header", {"| 성명 | 비고 |\n| 강하늘 | 없음 |", "| 품목 | 수량 |\n| 사과 | 3 |"}, {},
       {{"name", 0, 14, 17}}},
      // A one-column table's chunk: its label cell over the separator, its value under it.
      {"one-column table chunk", {"| 보호자 |\n| --- |\n| 문가온 |"}, {}, {{"name", 0, 18, 21}}},
      {"a header with a blank first place", {"|  | 성명 |\n| --- | --- |\n| 1 | 한지수 |"}, {}, {{"name", 0, 30, 33}}},
      // Labels of two words: whose name ("성명" after anyone), or another label after a person.
      {"labels of two words", {"보호자 성명", "권도윤", "학생 성명", "권나래", "신청인 주소", "부산 중구 중앙대로 1"}, {},
       {{"name", 1, 0, 3}, {"name", 3, 0, 3}, {"address", 5, 0, 12}}},
      {"a thing's name is no person's", {"회사 이름", "한빛상사", "상품 이름", "김치찌개"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto findings = pii::find_rule_spans(c.paragraphs, c.options);
    std::vector<std::tuple<std::string, std::size_t, std::size_t, std::size_t>> got;
    for (const auto& f : findings) {
      // Only position and kind go into the table comparison. Label, preview and the on flag follow
      // from them, so they are checked here against kind_label and finding_preview and need no
      // column in the cases.
      got.emplace_back(f.kind, f.para, f.a, f.b);
      EXPECT_EQ(f.label, pii::kind_label(f.kind));
      EXPECT_EQ(f.preview, pii::finding_preview(c.paragraphs[f.para], f.a, f.b));
      EXPECT_TRUE(f.on);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(PiiRules, ReadMaskOptions) {
  // A null pointer and a JSON null both mean that no options were given, and neither is an error.
  // The empty list of kinds stands for all kinds.
  const auto defaults = pii::read_mask_options(nullptr);
  ASSERT_TRUE(defaults);
  EXPECT_TRUE(defaults->kinds.empty());
  EXPECT_FALSE(defaults->rrn_full || defaults->phone_full || defaults->card_full);
  EXPECT_EQ(defaults->rotate, 0);
  const json::Json null_value = nullptr;
  EXPECT_TRUE(pii::read_mask_options(&null_value));

  // Keys are camelCase in JSON and unknown ones such as "extra" are ignored. 65535 is the largest
  // rotate that fits in 16 unsigned bits; the first bad case below is one higher.
  const json::Json given_json =
      *json::parse_strict(R"({"kinds":["name","rrn"],"phoneFull":true,"rotate":65535,"extra":[1]})");
  const auto given = pii::read_mask_options(&given_json);
  ASSERT_TRUE(given);
  EXPECT_EQ(given->kinds, (std::vector<std::string>{"name", "rrn"}));
  EXPECT_TRUE(given->phone_full);
  EXPECT_EQ(given->rotate, 65535);

  struct Bad {
    const char* json;
    const char* error;
  };
  // The messages are compared word for word, so rewording one breaks this test. They separate a
  // number out of range ("invalid value") from a value of the wrong JSON type ("invalid type").
  const Bad bad[] = {
      {R"({"rotate":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"rotate":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"kinds":"name"})", "invalid type: string \"name\", expected a sequence"},
      {R"({"kinds":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"rrnFull":"yes"})", "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.json);
    const json::Json value = *json::parse_strict(b.json);
    const auto r = pii::read_mask_options(&value);
    // ASSERT, not EXPECT: error() may be read only when the result holds an error, so an input
    // that is wrongly accepted ends the test here.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), b.error);
  }
}

TEST(PiiRules, ManyThreadsGiveTheSameSpans) {
  const std::vector<std::string> paragraphs = {
      "성명: 홍길동 연락처 010-1234-5678", "주소: 서울특별시 강남구 테헤란로 123",
      "입금 계좌 123-456-789012 예금주 김철수", "여권 M12345678 / 900101-1234567 / 4111 1111 1111 1111",
  };
  // Computed on one thread before any other starts, as the reference for all the runs.
  const auto expected = pii::find_rule_spans(paragraphs, {});
  std::vector<std::future<std::vector<DocFinding>>> runs;
  for (int t = 0; t < 8; ++t) {
    // The async policy forces a thread for each task; the default policy could defer the work
    // until get() and run the tasks one after another. Capturing by reference works because
    // paragraphs is only read and outlives the futures, whose destructors wait for their tasks.
    runs.push_back(std::async(std::launch::async, [&] {
      std::vector<DocFinding> last;
      // Eight threads make 50 searches each, 400 in all, so that they overlap. Only the last
      // result of each thread is compared.
      for (int i = 0; i < 50; ++i) last = pii::find_rule_spans(paragraphs, {});
      return last;
    }));
  }
  for (auto& r : runs) EXPECT_EQ(r.get(), expected);
  // Keeps the comparison above from passing with empty results everywhere. The paragraphs give 2,
  // 1, 2 and 3 findings, 8 together.
  EXPECT_EQ(expected.size(), 8u);
}

}  // namespace
}  // namespace velmora
