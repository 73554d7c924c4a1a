// Names in the shapes office text writes them beyond labels and titles: signatures, roles, chat
// lines, mail headers, set-off names and names in Latin letters. Each table holds the look-alikes
// that must stay untouched beside the names.
#include "pii/pii.hpp"
#include "pii/rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/text.hpp"

namespace velmora {
namespace {

using pii::PiiSpan;

// A text and the names in it, each a piece of the text: written as the names rather than as
// offsets, so a table reads as the sentences do.
struct NameCase {
  std::string text;
  std::vector<std::string> names;
};

pii::MaskOptions names_only() {
  pii::MaskOptions o;
  o.kinds = {std::string(pii::kName)};
  return o;
}

// The name spans of each text are exactly its names, found left to right.
void expect_names(const std::vector<NameCase>& cases) {
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<PiiSpan> expected;
    std::size_t from = 0;
    for (const std::string& name : c.names) {
      const std::size_t at = c.text.find(name, from);
      ASSERT_NE(at, std::string::npos) << name;
      const std::size_t a = text::code_point_count(std::string_view(c.text).substr(0, at));
      expected.push_back({std::string(pii::kName), a, a + text::code_point_count(name)});
      from = at + name.size();
    }
    EXPECT_EQ(pii::pii_rule_scan(c.text, names_only()), expected);
  }
}

// A full name right before the word that closes a letter, or before 학생; ordinary words there are
// no names, nor is a closing word that a sentence goes on after.
TEST(PiiNameShapes, SignaturesAndPupils) {
  expect_names({
      {"홍길동 드림", {"홍길동"}},
      {"대표 이민호 배상", {"이민호"}},
      {"영업팀 사원 박지훈 드림", {"박지훈"}},
      {"남궁민수 올림", {"남궁민수"}},
      {"담임교사 정다은 드림 (인)", {"정다은"}},
      {"김민수 학생은 결석했습니다.", {"김민수"}},
      {"3학년 이서연 학생이 상을 받았다.", {"이서연"}},
      {"학생 박지호의 보호자께", {"박지호"}},
      {"임직원 일동 드림", {}},
      {"인사팀 드림", {}},
      {"학교장 드림", {}},
      {"감사 말씀 드림", {}},
      {"견적서 드림", {}},
      {"손해 배상", {}},
      {"위자료 배상을 청구한다", {}},
      {"전액 배상 책임을 진다", {}},
      {"올림픽 공원에서 만나요", {}},
      {"모든 학생은 참석해야 합니다.", {}},
      {"신입 학생은 강당으로", {}},
      {"재학생은 무료입니다.", {}},
      {"고등학생 대상 캠프", {}},
      {"참석자 서명: 김영수 (서명) 박미정 (서명)", {"김영수", "박미정"}},
      {"매수인 확인: 문가영(인)", {"문가영"}},
      {"대표 (인)", {}},
      {"신청인 (서명)", {}},
      {"임대인: (서명 또는 날인)", {}},
      {"위원장 (인)", {}},
  });
}

// Roles and jobs a name stands beside (운전자, 자녀, 출장자, 근로자, 서기, 총무, 의장), the words a
// name follows as a label's value (작성, 문의, the steps of a sign-off, a person a label's ending
// names, a meeting's roles before a colon) and those heading a list of absent people; the same
// words heading anything else, or a row of headers, give nothing.
TEST(PiiNameShapes, RolesJobsAndLeadWords) {
  expect_names({
      {"운전자 홍길동", {"홍길동"}},
      {"운전자: 김철수 (010-2345-6789)", {"김철수"}},
      {"자녀 이하나 (2015년생)", {"이하나"}},
      {"출장자: 박민수 외 2명", {"박민수"}},
      {"자녀: 박서준, 박서윤", {"박서준", "박서윤"}},
      {"담당 백승우, 기한 3월 10일", {"백승우"}},
      {"근로자 최지훈은 성실히 근무한다.", {"최지훈"}},
      {"근로자: 오정민 (서명)", {"오정민"}},
      {"작성: 정다은", {"정다은"}},
      {"작성 윤태호", {"윤태호"}},
      {"작성:홍길동과장", {"홍길동"}},
      {"서기 윤서준", {"윤서준"}},
      {"서기: 한소희", {"한소희"}},
      {"문의: 한지민 (010-1234-5678)", {"한지민"}},
      {"문의 서지우 02-***-1234", {"서지우"}},
      {"총무 오세영 010-****-6767", {"오세영"}},
      {"김철수 총무가 정산했다", {"김철수"}},
      {"운전자 보험 가입 안내", {}},
      {"자녀 수당 지급 기준", {}},
      {"장애인 자녀 지원", {}},
      {"출장자 명단은 별첨", {}},
      {"근로자의 날은 휴무입니다.", {}},
      {"근로자 대표 선출", {}},
      {"비정규직근로자 보호법 개정", {}},
      {"작성 요령을 참고하세요.", {}},
      {"작성: 2024. 3. 1.", {}},
      {"작성: 인사팀", {}},
      {"작성자 정보는 자동으로 입력됩니다.", {}},
      {"서기 2024년 3월", {}},
      {"문의 사항은 담당 부서로", {}},
      {"문의: 고객센터", {}},
      {"문의처: 총무과", {}},
      {"총무 업무 분장표", {}},
      {"총무팀 회의", {}},
      {"사무실 총무 교체", {}},
      {"작성 김철수 / 검토 박영희 / 승인 이민호", {"김철수", "박영희", "이민호"}},
      {"확인: 최지훈", {"최지훈"}},
      {"결재 정다은", {"정다은"}},
      {"불참: 곽민수 (출장)", {"곽민수"}},
      {"결석: 이하늘, 박보검", {"이하늘", "박보검"}},
      {"검토 결과를 공유합니다.", {}},
      {"확인 절차는 다음과 같습니다.", {}},
      {"승인 신청서를 제출하세요.", {}},
      {"검토 보고서 제출", {}},
      {"결재 방식은 전자결재입니다.", {}},
      {"불참 사유를 적어 주세요.", {}},
      {"신청인(본인): 박지성", {"박지성"}},
      {"보내시는 분: 정수빈", {"정수빈"}},
      {"받는분: 오하나", {"오하나"}},
      {"수급자: 최현우 (프리랜서)", {"최현우"}},
      {"동행자: 윤도현 외 2명", {"윤도현"}},
      {"상담교사 한보영", {"한보영"}},
      {"기록: 문지호", {"문지호"}},
      {"(발표: 권나래)", {"권나래"}},
      {"사회: 의장 김상철", {"김상철"}},
      {"근무자: 주간조", {}},
      {"감사: 외부 회계법인", {}},
      {"기록: 2024년 3월", {}},
      {"사회: 전체 토론", {}},
      {"감사합니다", {}},
      {"현주소: 중구 세종대로", {}},
      {"위원: 외부 강사 초빙", {}},
      {"학번 | 이름 | 학과 | 연락처", {}},
      {"1. 1분기 실적 보고 (보고자: 한지민)", {"한지민"}},
      {"구매자명: 하정우", {"하정우"}},
      {"수령인명: 조인성 님", {"조인성"}},
      {"(보고자: 영업팀)", {}},
      {"은행명: 신한은행", {}},
      {"업체명: 한빛상사", {}},
      {"수령인: 본인", {}},
      {"학생명: 김하린", {"김하린"}},
      {"직원명: 김민재", {"김민재"}},
      {"추천인: 정우성", {"정우성"}},
      {"부친 김태수 / 모친 이순자", {"김태수", "이순자"}},
      {"장남 김도윤 (2015년생)", {"김도윤"}},
      {"상주: 김민수, 김민지", {"김민수", "김민지"}},
      {"면접관: 최민식", {"최민식"}},
      {"담임: 한지우", {"한지우"}},
      {"3학년 2반 이서준", {"이서준"}},
      {"故 김철수 님께서 별세하셨기에", {"김철수"}},
      {"고 이영호 님의 명복을 빕니다", {"이영호"}},
      {"직원명: 미정", {}},
      {"학생명: (작성)", {}},
      {"부서명: 인사팀", {}},
      {"면접관: 외부위원", {}},
      {"상주: 유족 일동", {}},
      {"3학년 2반 교실", {}},
      {"2반 학생들은 강당으로", {}},
      {"고 3 학생 대상", {}},
      {"故 관계자 일동", {}},
  });
}

// A full name in parentheses after a word, or after a dash where the text ends or a sign follows;
// notes, seals, days, units and places set off so give nothing.
TEST(PiiNameShapes, NamesSetOffByParenthesesOrADash) {
  expect_names({
      {"담당자(홍길동)", {"홍길동"}},
      {"검토 (정민수)", {"정민수"}},
      {"확인 (정민수, 010-1234-5678)", {"정민수"}},
      {"사회: 총무 (김하늘)", {"김하늘"}},
      {"발표 - 이준호", {"이준호"}},
      {"회계 — 박서연", {"박서연"}},
      {"자료 정리–최유진 (3/20까지)", {"최유진"}},
      {"(주)한빛전자", {}},
      {"계약서 (인)", {}},
      {"성명 (서명)", {}},
      {"내선 (1234)", {}},
      {"3월 5일 (월)", {}},
      {"담당 (미정)", {}},
      {"검토 (대리)", {}},
      {"(참고) 첨부 파일", {}},
      {"301호 (신사동)", {}},
      {"정산 - 완료", {}},
      {"- 이하 동일", {}},
      {"배송 - 준비 중", {}},
      {"서울 - 강남구", {}},
      {"KTX 서울-부산역 왕복", {}},
      {"절감 항목 - 고정비 절감", {}},
  });
}

// Names in Latin letters after a label, English or Korean, beside a Korean honorific or called with
// "@", and foreign names written in Hangul in several words; companies, teams, placeholders and
// longer labels ending in "Name" give nothing.
TEST(PiiNameShapes, LatinAndForeignNamesAfterALabel) {
  expect_names({
      {"Name: John Smith", {"John Smith"}},
      {"Contact: Maria Garcia", {"Maria Garcia"}},
      {"Customer Name: Li Wei", {"Li Wei"}},
      {"Recipient: Tanaka Hiroshi", {"Tanaka Hiroshi"}},
      {"Employee: Olga Ivanova (HR)", {"Olga Ivanova"}},
      {"Client: O'Neil Patrick", {"O'Neil Patrick"}},
      {"Contact: Kevin Lee, CEO", {"Kevin Lee"}},
      {"Participants: Sarah Connor, Tomás Rivera", {"Sarah Connor", "Tomás Rivera"}},
      {"Account holder: Lee, Min-ji", {"Lee, Min-ji"}},
      {"담당자: Kevin Lee", {"Kevin Lee"}},
      {"이름: KIM MINSU", {"KIM MINSU"}},
      {"성명(영문): HONG GILDONG", {"HONG GILDONG"}},
      {"성명: 응우옌 반 안", {"응우옌 반 안"}},
      {"성명: 다나카 유키 (일본)", {"다나카 유키"}},
      {"신청인 성명: 왕리밍", {"왕리밍"}},
      {"Contact: 김민수", {"김민수"}},
      {"Name: (please print)", {}},
      {"Name: N/A", {}},
      {"Name: TBD", {}},
      {"Contact: Sales Team", {}},
      {"Customer: ACME Corp.", {}},
      {"Client: Hanbit Co., Ltd.", {}},
      {"Recipient: All Staff", {}},
      {"Employee: Full-time", {}},
      {"Model Name: KX-200", {}},
      {"Product Name: Ceramic Mug", {}},
      {"File name: report.pdf", {}},
      {"Customer: 한빛전자", {}},
      {"성명: 해당 없음", {}},
      {"이름: 홍길동 주소: 서울", {"홍길동"}},
      {"Present: Julia Roberts (Chair), Ken Adams, Mei Lin", {"Julia Roberts", "Ken Adams", "Mei Lin"}},
      {"Absent: Paul Green", {"Paul Green"}},
      {"Note taker: Sara Novak", {"Sara Novak"}},
      {"Owner: Diego Lopez", {"Diego Lopez"}},
      {"Bill To: Frank Miller", {"Frank Miller"}},
      {"Emergency contact: Lee Hana (sister)", {"Lee Hana"}},
      {"(강사: Mark Twain)", {"Mark Twain"}},
      {"홍길동 (영문: HONG GILDONG)", {"HONG GILDONG"}},
      {"Carlos Silva 님의 예약이 완료되었습니다", {"Carlos Silva"}},
      {"@Jenny please check the file", {"Jenny"}},
      {"@김민수 확인 부탁해요", {"김민수"}},
      {"Owner: Marketing Team", {}},
      {"Present: All Staff", {}},
      {"Bill To: Hanbit Co., Ltd.", {}},
      {"email me @ 5pm", {}},
      {"mail kim@Example.com", {}},
      {"Witness: Fatima Al-Sayed", {"Fatima Al-Sayed"}},
      {"Party A: Kenji Watanabe", {"Kenji Watanabe"}},
      {"By: Laura Fischer, Managing Director", {"Laura Fischer"}},
      {"Minutes taken by: Olivia Grant", {"Olivia Grant"}},
      {"Next meeting chaired by Daniel Okafor.", {"Daniel Okafor"}},
      {"The draft was presented by Priya Nair on Monday", {"Priya Nair"}},
      {"Print name: John Smith", {"John Smith"}},
      {"Party B: Orion Trading Co.", {}},
      {"Witness: ________", {}},
      {"Approved by Finance Team", {}},
      {"Submitted by Friday", {}},
      {"Delivered by DHL Express", {}},
  });
}

// The speakers of chat lines: before a colon at the start of a line, or beside the time a chat export
// writes; notices, headings and form labels in the same places give nothing.
TEST(PiiNameShapes, ChatSpeakers) {
  expect_names({
      {"홍길동: 내일 봐요", {"홍길동"}},
      {"이영희 : 네", {"이영희"}},
      {"[홍길동] [오후 3:02] 네 알겠습니다", {"홍길동"}},
      {"[김민수 대리] [오전 9:10] 출근했습니다", {"김민수"}},
      {"[지우] [오후 9:41] 응", {"지우"}},
      {"2024. 3. 1. 오후 3:02, 이영희 : 안녕하세요", {"이영희"}},
      {"2024-03-01 15:02:11 정우성: 확인했어요", {"정우성"}},
      {"[Maria Garcia] [9:41 AM] thanks", {"Maria Garcia"}},
      {"[10:42] Daniel Kim: can you send it?", {"Daniel Kim"}},
      {"12/03/2024, 21:14 - Anna Kowalski: see you at 8", {"Anna Kowalski"}},
      {"공지: 내일 휴무", {}},
      {"참고: 첨부 확인", {}},
      {"[공지] [오후 3:02] 서버 점검", {}},
      {"[알림] 배송 시작", {}},
      {"일시: 3월 5일 14:00 장소: 대회의실", {}},
      {"09:00 Opening Remarks: welcome", {}},
      {"신청일: 2024-03-01", {}},
      {"은행명: 신한은행", {}},
      {"배송지: 서울시 중구", {}},
      {"진행자: 사회팀", {}},
      {"사업장: 본사", {}},
      {"이메일: kim@example.com", {}},
      {"Note: see attachment", {}},
      {"- 박민정: 거래처 단가 조정이 필요하다는 의견", {"박민정"}},
      {"- 결정사항: 보류", {}},
      {"- 참고: 첨부 확인", {}},
      {"\u2022 신청일: 3월 5일", {}},
  });
}

// The people of a mail's header: a name before an address in angle brackets, or after From, To,
// 보낸 사람, 받는 사람 and the like; teams, services and senders that are no people give nothing.
TEST(PiiNameShapes, MailHeaders) {
  expect_names({
      {"From: 홍길동 <hong@example.com>", {"홍길동"}},
      {"보낸 사람: 김민수 <minsu.kim@example.co.kr>", {"김민수"}},
      {"받는 사람: 이영희", {"이영희"}},
      {"참조: 함태윤 과장 <ty@example.com>", {"함태윤"}},
      {"To: John Smith <john.smith@example.com>", {"John Smith"}},
      {"Cc: Nguyen Van An <an.nguyen@example.vn>, 박서연 <sy@example.com>", {"Nguyen Van An", "박서연"}},
      {"From: \"Lee, Min-ji\" <mj.lee@example.com>", {"Lee, Min-ji"}},
      {"To: Seo-yeon Jung", {"Seo-yeon Jung"}},
      {"From: 인사팀 <hr@example.com>", {}},
      {"보낸 사람: 고객센터 <cs@example.com>", {}},
      {"From: noreply <no-reply@example.com>", {}},
      {"From: Sales Team <sales@example.com>", {}},
      {"To: 전 직원", {}},
      {"To: All Staff", {}},
      {"참조: 첨부 파일", {}},
      {"Due to: weather", {}},
  });
}

// A table's name columns under Customer, Client, Contact, Recipient, Employee, 예금주명 or a word
// naming people by what they do (방문자), names in Hangul or Latin letters; a header row below a
// header row, codes, teams and companies stay.
TEST(PiiNameShapes, NameColumnsOfLists) {
  struct TableCase {
    const char* name;
    std::vector<std::string> rows;
    std::vector<std::string> names;  // the name findings' texts, in order
  };
  const std::vector<TableCase> cases = {
      {"customer", {"Customer | Phone | Order", "Jane Doe | 010-1111-2222 | A-1001", "김하나 | 010-3333-4444 | A-1002"},
       {"Jane Doe", "김하나"}},
      {"client and contact", {"Client | Contact | Email", "Hanbit Co., Ltd. | Peter Park | peter@hanbit.example"},
       {"Peter Park"}},
      {"recipient and employee", {"Recipient | Employee | Amount", "Ana Souza | 이지은 | 30,000"}, {"Ana Souza", "이지은"}},
      {"account holder", {"은행 | 계좌번호 | 예금주명", "신한은행 | 110-123-456789 | 홍길동"}, {"홍길동"}},
      {"a header row below a header row",
       {"Customer | Phone", "Customer ID | Contact", "C-1001 | Sales", "Employee | Department", "Full-time | Marketing"},
       {}},
      {"contact numbers", {"Customer | Contact", "Blue Ocean Ltd. | 02-555-0182"}, {}},
      {"people named by what they do", {"시간 | 방문자 | 연락처", "10:00 | 표민재 | 010-1212-3434", "11:30 | Anna Schmidt | 010-5656-7878"},
       {"표민재", "Anna Schmidt"}},
      {"teams and companies under such a header", {"등록자 | 사업자 | 금액", "인사팀 | 한빛상사 | 30,000"}, {}},
      {"foreign names in Hangul words", {"고객명 | 연락처", "응우옌 반 흐엉 | 010-2222-3333", "마이클 존슨 | 010-4444-5555"},
       {"응우옌 반 흐엉", "마이클 존슨"}},
      {"words that are no name in a name column", {"고객명 | 비고", "영업 지원 | 해당 없음", "해당 없음 | -", "가나 다라 마바 사아 | -"}, {}},
      {"members and orders", {"번호 | 회원명 | 휴대폰", "1 | 윤아름 | 010-3344-5566", "주문자 | 수령인 | 연락처", "구자철 | 기성용 | 010-5555-1212"},
       {"윤아름", "구자철", "기성용"}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> found;
    for (const pii::DocFinding& f : pii::find_rule_spans(c.rows, {})) {
      if (f.kind != pii::kName) continue;
      const std::string_view row = c.rows[f.para];
      const std::size_t a = text::first_code_points(row, f.a).size();
      found.emplace_back(row.substr(a, text::first_code_points(row.substr(a), f.b - f.a).size()));
    }
    EXPECT_EQ(found, c.names);
  }
}

// A full name alone in a cell of a list row that holds a telephone number or an e-mail address;
// places, teams and offices in such a row, and a name cell in a row without one, give nothing.
TEST(PiiNameShapes, NamesInARowBesideAContact) {
  expect_names({
      {"1. 김하늘 / 010-1234-5678 / 서울 마포구", {"김하늘"}},
      {"- 이서연 (010-2345-6789)", {"이서연"}},
      {"2,윤아름,010-3344-5566,2024-01-03", {"윤아름"}},
      {"남궁민수\tmin@example.com\t영업부", {"남궁민수"}},
      {"A-1002,손흥민,010-6666-3434", {"손흥민"}},
      {"2. 서울지점 / 02-555-0000 / 강남구", {}},
      {"오시는 길 / 강남역 / 02-555-1234", {}},
      {"장안동 / 010-1234-5678", {}},
      {"1. 오후반 / 010-1234-5678", {}},
      {"이동식, 010-1234-5678", {}},
      {"1. 영업팀 / 010-1234-5678", {}},
      {"강남구 / 010-1111-2222", {}},
      {"문의 / 010-1234-5678", {}},
      {"김하늘 / 마포구", {}},
      {"회의실 / 내선 1234", {}},
  });
}

// The parties a contract names before the word it then calls them by; a company or the contract
// itself named so gives nothing.
TEST(PiiNameShapes, PartiesOfAContract) {
  expect_names({
      {"홍길동(이하 \"임차인\"이라 한다)", {"홍길동"}},
      {"김철수 (이하 '을'이라 함)과 계약한다", {"김철수"}},
      {"John Doe (the \"Tenant\")", {"John Doe"}},
      {"made between Hanbit Co., Ltd. (\"Provider\") and Jane Roe (\"Client\")", {"Jane Roe"}},
      {"주식회사 한빛(이하 \"회사\"라 한다)", {}},
      {"본 계약(이하 \"계약\"이라 한다)", {}},
      {"This Agreement (\"Agreement\")", {}},
      {"the Purchase Price (\"Price\")", {}},
      {"을: 박서윤 (주민등록번호 별첨)", {"박서윤"}},
      {"갑(임대인): 이정훈", {"이정훈"}},
      {"갑: 주식회사 미래건설", {}},
      {"을: (서명)", {}},
      {"갑: 한빛상사 대표", {}},
      {"정: 정리 필요", {}},
  });
}

// How a letter names its writer and reader: a writer introducing themselves, the person greeted,
// and the name alone on the line after the closing; services, teams and groups there give nothing.
TEST(PiiNameShapes, WritersAndReadersOfLetters) {
  expect_names({
      {"안녕하세요, 영업팀 김민수입니다.", {"김민수"}},
      {"저는 이서연입니다.", {"이서연"}},
      {"안녕하세요. 총무과 정하늘 입니다.", {"정하늘"}},
      {"Hi Jisoo,", {"Jisoo"}},
      {"Dear Mr. Thompson,", {"Thompson"}},
      {"Dear Maria Garcia,", {"Maria Garcia"}},
      {"오늘은 마감일입니다.", {}},
      {"이번주입니다.", {}},
      {"보고서입니다.", {}},
      {"안녕하세요, 고객센터입니다.", {}},
      {"안녕하세요, 인사팀입니다.", {}},
      {"저는 학생입니다.", {}},
      {"Dear Customer,", {}},
      {"Hi all,", {}},
      {"Dear Sir or Madam,", {}},
      {"Hi team,", {}},
      {"Dear Valued Customer,", {}},
      {"Hello everyone,", {}},
  });
  struct LetterCase {
    std::vector<std::string> lines;
    std::vector<pii::DocFinding> names;
  };
  const auto name_at = [](std::size_t para, std::size_t a, std::size_t b) {
    return pii::DocFinding{std::string(pii::kName), "", "", para, a, b, true};
  };
  const std::vector<LetterCase> letters = {
      {{"Best regards,", "John Smith"}, {name_at(1, 0, 10)}},
      {{"감사합니다.", "", "김민수 대리"}, {name_at(2, 0, 3)}},
      {{"Sincerely,", "Anna Lee", "Sales Manager"}, {name_at(1, 0, 8)}},
      {{"Best regards,", "The Support Team"}, {}},
      {{"감사합니다.", "인사팀"}, {}},
      {{"Thanks,", "HR"}, {}},
      {{"Thanks for the update.", "John Smith will call you."}, {}},
  };
  for (const LetterCase& c : letters) {
    SCOPED_TRACE(c.lines.front());
    std::vector<pii::DocFinding> names;
    for (pii::DocFinding f : pii::find_rule_spans(c.lines, names_only())) {
      f.label.clear();
      f.preview.clear();
      names.push_back(std::move(f));
    }
    EXPECT_EQ(names, c.names);
  }
}

}  // namespace
}  // namespace velmora
