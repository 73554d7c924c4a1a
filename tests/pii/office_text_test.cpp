// The rules over two sets of office text: ordinary sentences (notices, minutes, e-mails, messages
// of programs) that hold no name and no address, and sentences with planted names and addresses.
// Each test prints its count, so a change of the rules can be weighed before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <string>
#include <vector>

#include "pii/rules.hpp"
#include "util/text.hpp"

namespace velmora {
namespace {

// Many hold title words, role words, words ending in 시/도/군/구 and dates, the words the name and
// address rules look at.
const std::vector<std::string> kOrdinary = {
    "재택근무 신청은 팀장 승인 후 인사팀에 제출해 주세요.",
    "이메일 주소 형식이 올바르지 않습니다. 다시 입력해 주세요.",
    "비밀번호가 일치하지 않습니다. 역시 확인 후 다시 시도해 주세요.",
    "혹시 회의 자료를 받지 못하신 분은 총무팀으로 연락 바랍니다.",
    "보도 자료는 홍보실에서 일괄 배포합니다.",
    "연구 과제 중간 보고는 다음 주 금요일까지입니다.",
    "가구 교체 요청은 시설 담당 부서로 보내 주세요.",
    "신입 사원 교육은 3월 4일 대회의실에서 진행합니다.",
    "팀장 회의는 매주 월요일 오전 9시에 열립니다.",
    "과장 이상 직급은 보안 교육을 반드시 이수해야 합니다.",
    "부장 승인 없이 구매를 진행할 수 없습니다.",
    "강사 섭외는 교육팀이 맡기로 했습니다.",
    "반장 선출은 다음 안전 회의 안건입니다.",
    "책임 소재를 분명히 하기 위해 회의록을 남깁니다.",
    "모든 책임은 계약서 제7조에 따릅니다.",
    "계약자 본인이 직접 서명해야 효력이 있습니다.",
    "신고자 정보는 외부에 공개되지 않습니다.",
    "배우자 유무를 표시해 주세요.",
    "피보험자 변경 시 보험사에 알려야 합니다.",
    "임차인 명의로 전입신고를 마쳐야 합니다.",
    "담당 부서 안내는 홈페이지를 참고하세요.",
    "담당 업무는 다음 주부터 바뀝니다.",
    "우수 고객님께 감사 쿠폰을 드립니다.",
    "모든 회원님께 공지 메일이 발송되었습니다.",
    "신규 고객님 가입 이벤트가 진행 중입니다.",
    "주소 변경은 마이페이지에서 할 수 있어요.",
    "배송지 주소를 다시 확인해 주세요.",
    "서버 주소는 사내 위키를 참고하세요.",
    "도시 재생 사업 설명회가 열립니다.",
    "지시 사항은 회의 후 정리해서 공유하겠습니다.",
    "표시 오류가 계속되면 프로그램을 다시 시작하세요.",
    "즉시 조치가 필요한 항목은 빨간색으로 표시했습니다.",
    "당시 상황을 기록한 문서를 첨부합니다.",
    "수시 채용 공고는 다음 달 게시됩니다.",
    "동시 접속자가 많아 잠시 후 다시 시도해 주세요.",
    "제도 개선안은 이사회에 보고할 예정입니다.",
    "정도 경영 실천 서약서를 제출해 주세요.",
    "속도 제한 구역에서는 서행해 주세요.",
    "온도 설정은 26도로 유지합니다.",
    "요구 사항 정의서 초안을 공유드립니다.",
    "친구 추천 이벤트는 이번 달 말에 끝납니다.",
    "출구 쪽 창구에서 서류를 받으세요.",
    "지구 환경 보호 캠페인에 참여해 주세요.",
    "도구 대여 신청서를 작성해 주세요.",
    "가로 2번 출구 앞에서 모입니다.",
    "이번 분기 매출은 전년 대비 12% 늘었습니다.",
    "전원 참석 바랍니다.",
    "팀장 전원이 참석한 회의에서 결정했습니다.",
    "안전상 책임 범위를 다시 정했습니다.",
    "사업자 대표 번호로 연락 주세요.",
    "원어민 강사 수업은 화요일입니다.",
    "주간 보고서 양식이 바뀌었습니다.",
    "파일을 열 수 없습니다. 다시 시도해 주세요.",
    "네트워크 연결이 끊어졌습니다. 잠시 후 다시 접속하세요.",
    "입력한 날짜 형식이 올바르지 않습니다.",
    "저장 공간이 부족합니다. 불필요한 파일을 지워 주세요.",
    "로그인 세션이 만료되었습니다. 다시 로그인해 주세요.",
    "결재 문서가 반려되었습니다. 사유를 확인하세요.",
    "연차 신청은 최소 3일 전에 해 주세요.",
    "정산 결과는 월말에 공지합니다.",
    "조정 회의는 내일 오후 2시로 미뤄졌습니다.",
    "회의록 작성은 돌아가며 맡습니다.",
    "안녕하세요, 지난 회의에서 논의한 일정을 정리해 드립니다.",
    "첨부한 견적서를 검토하신 뒤 회신 부탁드립니다.",
    "감사합니다. 좋은 하루 보내세요.",
    "다음 주 화요일까지 의견을 주시면 반영하겠습니다.",
    "사무실 이사 일정이 확정되었습니다.",
    "인사팀 과장 면담은 취소되었습니다.",
    "정기 이사회와 김포 대리점 방문이 겹칩니다.",
    "서울 지역 매장은 12월 31일까지 영업합니다.",
    "교육 장소는 본사 3층 세미나실입니다.",
    "입고 일정은 22.02.12로 확정되었습니다.",
    "물류센터로 22.02.12 입고 예정입니다.",
    "반품은 고객센터로 2월 3일까지 접수해 주세요.",
    "변경 사항은 다시 공지하겠습니다.",
    "보안 점검 결과 역시 이상이 없었습니다.",
    "하반기 교육 계획은 연구 결과를 반영합니다.",
    "가구 배치도를 첨부합니다.",
    "대리 수령 시 위임장이 필요합니다.",
    "신청서 제출 기한은 금요일입니다.",
    // Written after the rules were changed, to see how they fare on text they were not tuned on.
    "다음 달부터 출장비 정산 방식이 바뀝니다.",
    "이사 업체 견적은 세 곳에서 받았습니다.",
    "대표 전화는 평일 오전 9시부터 오후 6시까지 운영합니다.",
    "고객 만족도 조사 결과를 공유드립니다.",
    "회원 가입 시 약관 동의가 필요합니다.",
    "사원 여러분의 적극적인 참여 부탁드립니다.",
    "과장 진급 대상자는 인사 평가를 받습니다.",
    "팀장 이상은 워크숍에 참석해야 합니다.",
    "차장 직급 신설안이 논의되었습니다.",
    "실장 보고는 서면으로 대체합니다.",
    "강사 소개 자료를 미리 보내 드립니다.",
    "책임 연구원 채용 공고가 게시되었습니다.",
    "교육 담당 강사가 변경되었습니다.",
    "임차인 보호를 위한 법 개정 내용입니다.",
    "계약자 변경 신청은 고객센터에서 받습니다.",
    "신고자 보호 제도를 안내합니다.",
    "배우자 출산 휴가는 10일입니다.",
    "피보험자 자격 확인이 필요합니다.",
    "보호자 동의서가 누락되었습니다.",
    "민원인 안내 절차를 개선했습니다.",
    "주소 입력란에 우편번호를 함께 적어 주세요.",
    "주소록 동기화가 완료되었습니다.",
    "메일 주소가 이미 사용 중입니다.",
    "결제가 완료되었습니다. 영수증은 메일로 발송됩니다.",
    "시스템 점검으로 서비스가 일시 중단됩니다.",
    "요청하신 자료를 찾을 수 없습니다.",
    "권한이 없습니다. 관리자에게 문의하세요.",
    "업로드할 수 있는 파일 크기는 최대 20MB입니다.",
    "검색 결과가 없습니다. 다른 검색어를 입력해 보세요.",
    "연구 개발 예산이 증액되었습니다.",
    "보도 내용과 사실이 다른 부분을 정정합니다.",
    "가구 조립은 전문 업체에 맡깁니다.",
    "지도 앱에서 위치를 확인하세요.",
    "역시 현장 확인이 필요하다는 의견이 많았습니다.",
    "혹시 모를 사고에 대비해 보험에 가입했습니다.",
    "해군 부대 견학 일정이 잡혔습니다.",
    "창구 업무 시간은 오후 4시까지입니다.",
    "입구 공사로 후문을 이용해 주세요.",
    "정문 앞 도로 공사는 3월 15일에 끝납니다.",
    "본관 2층 회의실로 오세요.",
    "배송은 주문 후 2일 이내에 시작됩니다.",
    "센터로 3월 2일까지 서류를 보내 주세요.",
    "물류창고로 2024.03.05 출고 예정입니다.",
    "남은 연차는 연말까지 사용하세요.",
    "전체 회의 자료를 공유 폴더에 올렸습니다.",
    "오늘 점심은 구내식당에서 함께합니다.",
    "새해 복 많이 받으세요.",
    "우리 팀 목표는 고객 응대 시간 단축입니다.",
    "정기 점검은 매달 첫째 주에 합니다.",
    "안전 교육 이수 현황을 정리했습니다.",
    "신규 입사자 환영회가 금요일에 있습니다.",
    "조직 개편 안내문을 첨부합니다.",
    "문서 보안 등급을 확인해 주세요.",
    "한도 초과로 결제가 거절되었습니다.",
    "최종 승인권자는 본부장입니다.",
    "유지 보수 계약이 연장되었습니다.",
    "인사 발령 사항을 공지합니다.",
    "서명 후 스캔본을 보내 주세요.",
    "방문 고객 주차는 지하 2층입니다.",
    "명절 선물 배송지를 확인해 주세요.",
    // Seen on the set above, after the rules were changed, and mended.
    "회장 인사말은 생략합니다.",
    "원장 인사말을 홈페이지에 올렸습니다.",
    "신청자 정보를 확인해 주세요.",
    // A second set written later; two of its sentences were marked and the rules mended.
    "다음 주 월요일부터 사무실 출입 카드가 새로 바뀝니다.",
    "총무팀 과장 면담 일정은 추후 안내드리겠습니다.",
    "영업부 부장 주재로 분기 실적 회의가 열립니다.",
    "전 직원 대상 개인정보 보호 교육이 있습니다.",
    "구매 요청서는 팀장 결재 후 재무팀으로 보내 주세요.",
    "정산서 양식을 다시 내려받아 작성해 주세요.",
    "보안 담당자 교육은 온라인으로 진행됩니다.",
    "신입 강사 연수 프로그램을 개설합니다.",
    "현장 반장 회의는 매주 목요일입니다.",
    "연구 책임 기관은 협약서에 명시합니다.",
    "대표 이사 선임 건이 이사회에 상정되었습니다.",
    "임차인 대표 회의가 관리사무소에서 열립니다.",
    "계약자 확인 절차가 강화되었습니다.",
    "신고자 신원은 보호됩니다.",
    "배우자 공제 항목을 확인하세요.",
    "피보험자 조건을 충족해야 보험금이 지급됩니다.",
    "시도 교육청 공문을 첨부합니다.",
    "각도 조절이 가능한 모니터 받침대를 구매합니다.",
    "의도 파악을 위해 추가 인터뷰를 진행합니다.",
    "용도 변경 신청은 구청에서 처리합니다.",
    "개시 일자는 계약 후 확정합니다.",
    "게시 기간은 2주입니다.",
    "지구 단위 계획 설명회가 열립니다.",
    "요구 사항이 바뀌면 다시 알려 주세요.",
    "도시 가스 점검원이 방문합니다.",
    "수도 요금 고지서가 발송되었습니다.",
    "국도 공사로 출근길이 막힙니다.",
    "특별 수당은 이번 달 급여에 포함됩니다.",
    "이 문서는 사내 배포용입니다.",
    "저장하지 않은 변경 사항이 있습니다. 닫으시겠습니까?",
    "서버와 연결할 수 없습니다. 관리자에게 문의하세요.",
    "주소창에 사이트 주소를 입력하세요.",
    "회신 주소는 자동으로 입력됩니다.",
    "택배는 주소지로 3일 뒤 도착합니다.",
    "센터로 10시까지 와 주세요.",
    "본사로 2023.11.02 이전했습니다.",
    "안내 데스크로 4번 창구를 이용하세요.",
    "고객 상담은 평일 오전 9시부터입니다.",
    "회원 등급 산정 기준이 바뀝니다.",
    "위원 위촉식이 다음 주에 있습니다.",
    // Reported by users as false alarms, and mended.
    "이사님 일정이 변경되었습니다.",
    "반장님 지시에 따라 작업합니다.",
    "조장님께 보고드립니다.",
    "국어 선생님이 담임을 맡으셨다.",
    "서울특별시 강남구 테헤란로 물류센터로 20220212 입고 예정입니다.",
};

// A sentence with the values the rules must find in it. Each value has to be quoted exactly as it
// stands in the text, because its position is searched for and not stored; when it occurs twice,
// the first place counts. Phone numbers are given by their middle group only, so a finding passes
// whether it marks the whole number or just that group.
struct Planted {
  std::string text;
  std::vector<std::pair<std::string, std::string>> values;  // kind, value
};

// The shapes the rules have been seen to miss, and shapes they found before.
const std::vector<Planted> kPlanted = {
    {"홍길동 책임이 보고서를 검토했습니다.", {{"name", "홍길동"}}},
    {"이번 교육은 김민지 강사가 진행합니다.", {{"name", "김민지"}}},
    {"생산 2라인 박정호 반장에게 문의하세요.", {{"name", "박정호"}}},
    {"수석 연구원 최서윤 책임님께 보고 드립니다.", {{"name", "최서윤"}}},
    {"회의 메모 - 담당 백승우, 기한 3월 10일", {{"name", "백승우"}}},
    {"담당 정하윤 (내선 1234)", {{"name", "정하윤"}}},
    {"한지우 고객님께 안내 드립니다.", {{"name", "한지우"}}},
    {"윤서준 회원님, 가입을 축하드립니다.", {{"name", "윤서준"}}},
    {"임차인: 김영수", {{"name", "김영수"}}},
    {"임차인 이정민은 보증금을 납부했다.", {{"name", "이정민"}}},
    {"계약자 오세훈, 연락처 010-2345-6789", {{"name", "오세훈"}, {"phone", "2345"}}},
    {"신고자: 장민호", {{"name", "장민호"}}},
    {"배우자 송지아 (1988년생)", {{"name", "송지아"}}},
    {"피보험자 : 류현진", {{"name", "류현진"}}},
    {"임대인 강동원과 임차인 문채원이 서명한다.", {{"name", "강동원"}, {"name", "문채원"}}},
    {"김지은 팀장 승인 후 진행합니다.", {{"name", "김지은"}}},
    {"이상민 과장이 결재했습니다.", {{"name", "이상민"}}},
    {"작성자:홍길동과장", {{"name", "홍길동"}}},
    {"이영희 대리님께 보고", {{"name", "이영희"}}},
    {"대표이사 박영희 인사", {{"name", "박영희"}}},
    {"민원인 정하늘 씨가 방문", {{"name", "정하늘"}}},
    {"담당은 한지민 주무관이 맡음", {{"name", "한지민"}}},
    {"성명: 김철수", {{"name", "김철수"}}},
    {"참석자: 김철수, 이영희/박민수", {{"name", "김철수"}, {"name", "이영희"}, {"name", "박민수"}}},
    {"서울특별시 강남구 테헤란로 123 물류센터로 22.02.12 입고", {{"address", "서울특별시 강남구 테헤란로 123"}}},
    {"주소 서울특별시 중구 세종대로 110", {{"address", "서울특별시 중구 세종대로 110"}}},
    {"본사는 경기도 수원시 팔달구 인계동 123-4번지에 있습니다.", {{"address", "경기도 수원시 팔달구 인계동 123-4번지"}}},
    {"대전광역시 유성구 대학로 99 (궁동)", {{"address", "대전광역시 유성구 대학로 99"}}},
    {"배송지: 부산광역시 해운대구 센텀중앙로 79, 1203호", {{"address", "부산광역시 해운대구 센텀중앙로 79"}}},
    {"자택은 강원특별자치도 춘천시 중앙로 1 입니다.", {{"address", "강원특별자치도 춘천시 중앙로 1"}}},
    {"양평군 양서면 목왕리 123 창고", {{"address", "양평군 양서면 목왕리 123"}}},
    {"주소: 제주특별자치도 서귀포시 중정로 12", {{"address", "제주특별자치도 서귀포시 중정로 12"}}},
    // Written after the rules were changed.
    {"보고자: 김하늘 책임", {{"name", "김하늘"}}},
    {"교육 담당 이서진 강사 (010-3456-7890)", {{"name", "이서진"}, {"phone", "3456"}}},
    {"3조 최영호 반장이 현장을 점검했다.", {{"name", "최영호"}}},
    {"담당 강태오, 검토 박은빈", {{"name", "강태오"}, {"name", "박은빈"}}},
    {"서지혜 선임이 자료를 정리했습니다.", {{"name", "서지혜"}}},
    {"윤아름 고객님, 주문이 접수되었습니다.", {{"name", "윤아름"}}},
    {"계약자: 정우진 (인)", {{"name", "정우진"}}},
    {"임차인 김소연 씨는 3월에 입주합니다.", {{"name", "김소연"}}},
    {"피보험자 한승우의 보험금 청구", {{"name", "한승우"}}},
    {"배우자: 오지은", {{"name", "오지은"}}},
    {"신고자 박준영은 현장에 있었다.", {{"name", "박준영"}}},
    {"수신: 홍보팀 장예린 대리", {{"name", "장예린"}}},
    {"주소: 경상남도 창원시 성산구 중앙대로 151", {{"address", "경상남도 창원시 성산구 중앙대로 151"}}},
    {"현장 주소 인천광역시 연수구 송도과학로 32", {{"address", "인천광역시 연수구 송도과학로 32"}}},
    {"충청북도 청주시 흥덕구 오송읍 오송생명로 200", {{"address", "충청북도 청주시 흥덕구 오송읍 오송생명로 200"}}},
    // Names that spell an office word, beside a label or title; names of attendants.
    {"성명 이하은", {{"name", "이하은"}}},
    {"대표자 유지은 (인)", {{"name", "유지은"}}},
    {"작성: 안정은 대리", {{"name", "안정은"}}},
    {"이동건 과장이 결재했습니다.", {{"name", "이동건"}}},
    {"참석 : 김민재, 이하은", {{"name", "김민재"}, {"name", "이하은"}}},
    {"참석자 박지훈, 유지은", {{"name", "박지훈"}, {"name", "유지은"}}},
};

// The characters [a, b) of the value in the text.
std::pair<std::size_t, std::size_t> value_range(const std::string& text, const std::string& value) {
  // A byte offset, which cannot be compared with the spans, as those count characters. In "성명:
  // 김철수" the value begins at byte 8, since each Korean syllable takes three bytes, but at
  // character 4.
  const std::size_t at = text.find(value);
  // A value that is not in the text gives an empty range, which no span overlaps. Table entries
  // therefore have to be copied from their sentence, blanks and hyphens included.
  if (at == std::string::npos) return {0, 0};
  // Counting the code points in front of the match turns bytes into characters: "성명: " has four,
  // and the value has three, so the range is [4,7). A match in valid UTF-8 starts on a character
  // boundary, so the cut never splits a character.
  const std::size_t a = text::code_point_count(text.substr(0, at));
  return {a, a + text::code_point_count(value)};
}

// Passing means no span at all, of whatever kind: a phone number or an account seen in an ordinary
// sentence counts as much as a name or an address.
TEST(PiiOfficeText, OrdinarySentencesGiveNoFinding) {
  std::size_t alarms = 0;
  for (const std::string& s : kOrdinary) {
    const auto spans = pii::pii_rule_scan(s, {});
    for (const auto& span : spans) {
      // A non-fatal failure, so the loop goes on and one run lists all the alarms together with
      // the sentences and ranges that caused them. The count is of spans, so a sentence with two
      // wrong marks adds two.
      ADD_FAILURE() << s << " -> " << span.kind << "[" << span.start << "," << span.end << ")";
      ++alarms;
    }
  }
  // Reached even after failures, because none of them ends the test; the total is then available
  // for comparing two states of the rules.
  std::printf("ordinary sentences: %zu, false alarms: %zu\n", kOrdinary.size(), alarms);
}

// Two questions are asked of each sentence: is every planted value covered, and does every span
// touch a planted value. Either one alone would be easy to satisfy, the first by marking the whole
// text and the second by marking nothing.
TEST(PiiOfficeText, PlantedNamesAndAddressesAreFound) {
  std::size_t planted = 0;
  std::size_t found = 0;
  std::size_t extra = 0;
  for (const Planted& p : kPlanted) {
    const auto spans = pii::pii_rule_scan(p.text, {});
    for (const auto& [kind, value] : p.values) {
      ++planted;
      // In "계약자 오세훈, 연락처 010-2345-6789" the name is [4,7) and the planted group "2345" is [17,21).
      // A phone span over the whole number, [13,26), contains that group and so counts as found.
      const auto [a, b] = value_range(p.text, value);
      // The kind must match and the span must cover the value from end to end; a wider span is
      // accepted too. For "작성자:홍길동과장" the value is [4,7), so [4,9), which takes in the title,
      // would pass while [4,6) would be a miss.
      if (std::any_of(spans.begin(), spans.end(),
                      [&](const pii::PiiSpan& s) { return s.kind == kind && s.start <= a && s.end >= b; })) {
        ++found;
      } else {
        // Names the sentence, the kind and the value, since the range alone says little when
        // several values share a sentence. The remaining values are still checked.
        ADD_FAILURE() << p.text << ": " << kind << " " << value << " missed";
      }
    }
    // A span that touches no planted value marks an ordinary word.
    for (const auto& s : spans) {
      // Kinds are not compared here. A name marked as an address is reported once, as a miss in
      // the loop above, and not a second time as a stray finding.
      if (std::none_of(p.values.begin(), p.values.end(), [&](const auto& v) {
            const auto [a, b] = value_range(p.text, v.second);
            // Overlap of half-open ranges: spans that only meet at an end do not touch. With a
            // value at [4,7), a span [7,9) is stray while [6,9) is not.
            return s.start < b && a < s.end;
          })) {
        ADD_FAILURE() << p.text << " -> " << s.kind << "[" << s.start << "," << s.end << ")";
        // Counted once for each span, however many values the sentence holds, so the printed
        // figure can be set against the number of spans and not of values.
        ++extra;
      }
    }
  }
  std::printf("planted values: %zu, found: %zu, other findings: %zu\n", planted, found, extra);
}

// A held-out set: written in one go before the name and address rules were last changed, and never
// used to widen their lists. It weighs the rules on text they were not tuned on; the floors are the
// figures reached, so a change that loses ground shows here.
// Names after labels and titles (some spell an office word), lists of attendants, addresses over
// two lines or followed by a date, and the phone numbers beside them.
const std::vector<Planted> kHeldOutPlanted = {
    {"성명: 공유진", {{"name", "공유진"}}},
    {"대표자 조정민", {{"name", "조정민"}}},
    {"신청인 최소연 (010-2233-4455)", {{"name", "최소연"}, {"phone", "2233"}}},
    {"담당자: 서명진 대리", {{"name", "서명진"}}},
    {"참석: 장기영, 한도윤, 김태리", {{"name", "장기영"}, {"name", "한도윤"}, {"name", "김태리"}}},
    {"참석자 이상훈, 박서연", {{"name", "이상훈"}, {"name", "박서연"}}},
    {"수령인: 정보람", {{"name", "정보람"}}},
    {"보호자 성함: 문서영", {{"name", "문서영"}}},
    {"작성자 연수진", {{"name", "연수진"}}},
    {"예금주 우선희, 국민은행 123456-01-234567", {{"name", "우선희"}, {"account", "123456-01-234567"}}},
    {"안전관리 담당 임시우 과장에게 제출하세요.", {{"name", "임시우"}}},
    {"최종희 팀장님 확인 부탁드립니다.", {{"name", "최종희"}}},
    {"기획팀 주요한 대리가 발표했습니다.", {{"name", "주요한"}}},
    {"성명 : 방정은", {{"name", "방정은"}}},
    {"대표자: 신용주", {{"name", "신용주"}}},
    {"이름 : 전부영", {{"name", "전부영"}}},
    {"참석자: 고정희, 배정원", {{"name", "고정희"}, {"name", "배정원"}}},
    {"회의 참석: 지원석 부장, 나현우 과장", {{"name", "지원석"}, {"name", "나현우"}}},
    {"수령인 설정아 (010-8765-4321)", {{"name", "설정아"}, {"phone", "8765"}}},
    {"보고자: 인정훈 선임", {{"name", "인정훈"}}},
    {"담당 강사 원도현", {{"name", "원도현"}}},
    {"이번 건은 구본승 주임이 처리합니다.", {{"name", "구본승"}}},
    {"배송지: 서울특별시 마포구 월드컵북로 396 20230415 접수",
     {{"address", "서울특별시 마포구 월드컵북로 396"}}},
    {"주소: 부산광역시 남구\n수영로 309, 5층", {{"address", "부산광역시 남구"}, {"address", "수영로 309"}}},
    {"주소: 서울특별시 서초구 반포대로 58\n101동 1502호", {{"address", "반포대로 58"}, {"address", "101동 1502호"}}},
    {"광주광역시 북구 용봉로 77 20240105 방문 예정", {{"address", "광주광역시 북구 용봉로 77"}}},
    {"주소 : 경기도 고양시 일산동구\n중앙로 1275번길 38-10", {{"address", "일산동구"}, {"address", "중앙로 1275번길 38-10"}}},
    {"거주지: 대구광역시 수성구 달구벌대로 2450", {{"address", "대구광역시 수성구 달구벌대로 2450"}}},
    {"연락처 02-3456-7890, 담당 노은채", {{"phone", "3456"}, {"name", "노은채"}}},
    {"민원인 성유리 씨의 전화 010-5555-1234", {{"name", "성유리"}, {"phone", "5555"}}},
};

// Sentences with title words, honorifics, school subjects, dates after places and words that
// begin with a surname syllable: none holds a name or an address.
const std::vector<std::string> kHeldOutOrdinary = {
    "부장님께서 승인하셨습니다.",
    "과장님, 회의실 예약했습니다.",
    "팀장님 결재 바랍니다.",
    "실장님이 오후에 오십니다.",
    "수학 선생님이 담임을 맡으셨다.",
    "영어 선생님과 상담했습니다.",
    "체육 선생님께 여쭤보세요.",
    "본부장님 보고 일정을 잡아 주세요.",
    "주임님이 확인했습니다.",
    "소장님 지시 사항을 전달합니다.",
    "상무님께 보고드립니다.",
    "총무 담당님께 문의하세요.",
    "참석 인원은 12명입니다.",
    "참석자 명단은 첨부 파일을 확인하세요.",
    "참석 여부를 금요일까지 알려 주세요.",
    "대표자 회의는 분기마다 열립니다.",
    "성명 란은 한글로 적어 주세요.",
    "수령인 확인 후 배송이 완료됩니다.",
    "작성자 정보는 자동으로 입력됩니다.",
    "센터로 20240301 이후 방문해 주세요.",
    "본점으로 20231120 이관되었습니다.",
    "정보 보안 점검을 실시합니다.",
    "이동 경로를 안내합니다.",
    "안정 운영을 위해 점검합니다.",
    "유지 관리 비용이 늘었습니다.",
    "이하 내용은 동일합니다.",
    "조정 결과를 통보합니다.",
    "공유 문서함에 올려 두었습니다.",
    "서명 날인 후 제출하세요.",
    "장기 미사용 계정은 잠깁니다.",
    "한도 조정 신청을 받습니다.",
    "최소 인원이 모이면 출발합니다.",
    "사모님께 안부 전해 주세요.",
    "기사님이 10시에 도착합니다.",
    "간호사님께 말씀하세요.",
    "음악 선생님 추천 도서 목록입니다.",
    "도로명 주소 전환 안내문을 배포합니다.",
    "서울시 중구청 앞에서 만납니다.",
};

// Unlike the tests above, a single miss or stray finding is only printed here; the two limits at
// the end decide. Found values and right findings are counted apart because they need not agree:
// one span may cover two values, and one value may be marked by two spans.
TEST(PiiHeldOut, RecallAndPrecisionStayAtTheirFigures) {
  std::size_t planted = 0;
  std::size_t found = 0;
  std::size_t right = 0;
  std::size_t findings = 0;
  for (const Planted& p : kHeldOutPlanted) {
    // The text is passed as one paragraph even when it holds a line break, so an address over two
    // lines reaches the rules in one piece. With a single paragraph the index in the findings is
    // always 0 and need not be compared.
    const auto spans = pii::find_rule_spans({p.text}, {});
    for (const auto& [kind, value] : p.values) {
      ++planted;
      // A line break counts as one character. In "주소: 부산광역시 남구\n수영로 309, 5층" the first value is
      // [4,12), the break is 12 and the second value is [13,20). Two findings or one over [4,20)
      // both give two found values.
      const auto [a, b] = value_range(p.text, value);
      if (std::any_of(spans.begin(), spans.end(),
                      [&](const pii::DocFinding& s) { return s.kind == kind && s.a <= a && s.b >= b; })) {
        ++found;
      } else {
        // Printed and not failed, so the output shows which sentences moved when the figures below
        // change.
        std::printf("missed: %s: %s %s\n", p.text.c_str(), kind.c_str(), value.c_str());
      }
    }
    // Findings are counted across both lists, the planted sentences here and the ordinary ones
    // further down, so precision also pays for alarms in text that holds nothing.
    for (const auto& s : spans) {
      ++findings;
      // Looser than the test for a found value: the kind must match, but an overlap is enough. A
      // name span that covers two of three syllables is thus a right finding and at the same time
      // a missed value, so it lowers recall and leaves precision alone.
      if (std::any_of(p.values.begin(), p.values.end(), [&](const auto& v) {
            const auto [a, b] = value_range(p.text, v.second);
            return s.kind == v.first && s.a < b && a < s.b;
          })) {
        ++right;
      } else {
        std::printf("extra: %s -> %s[%zu,%zu)\n", p.text.c_str(), s.kind.c_str(), s.a, s.b);
      }
    }
  }
  // No value is planted in these sentences, so each finding raises the total without raising the
  // right ones. Each sentence is scanned by itself, so words of one cannot serve as context for
  // another.
  for (const std::string& s : kHeldOutOrdinary) {
    for (const auto& f : pii::find_rule_spans({s}, {})) {
      ++findings;
      std::printf("false alarm: %s -> %s[%zu,%zu)\n", s.c_str(), f.kind.c_str(), f.a, f.b);
    }
  }
  // The casts come before the division; with whole numbers 42 of 43 would give 0 and not 0.98. The
  // divisor is not zero as long as the planted list holds at least one value.
  const double recall = static_cast<double>(found) / static_cast<double>(planted);
  // With no findings the quotient would be 0/0, which is not a number, so silence counts as full
  // precision. Rules that found nothing would still fail, on the number of found values.
  const double precision = findings == 0 ? 1.0 : static_cast<double>(right) / static_cast<double>(findings);
  std::printf("held-out: %zu values, %zu found (recall %.2f); %zu findings, %zu right (precision %.2f)\n", planted,
              found, recall, findings, right, precision);
  // Before the last change of the rules: 34 of 43 found, 34 of 38 findings right.
  EXPECT_GE(found, 43u);
  // At most one finding in both lists together may be wrong. The subtraction cannot wrap below
  // zero, since a right finding is always counted as a finding first. The list plants exactly 43
  // values, so the limit above allows no miss; when sentences are added, that number has to be
  // raised with them, or new misses would pass unnoticed.
  EXPECT_LE(findings - right, 1u);
}

}  // namespace
}  // namespace velmora
