// The kinds, their labels, the options that choose them, and the name lists.
#include <algorithm>
#include <array>
#include <utility>

#include "pii/rules.hpp"
#include "util/ascii.hpp"
#include "util/json_read.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::pii {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kLabels = {{
    {kRrn, "주민등록번호"},
    {kCard, "카드번호"},
    {kPhone, "전화번호"},
    {kEmail, "이메일"},
    {kLicense, "운전면허번호"},
    {kPassport, "여권번호"},
    {kAccount, "계좌번호"},
    {kName, "이름"},
    {kAddress, "주소"},
}};

constexpr std::string_view kHandDrawnLabel = "직접 가림";

constexpr std::array<std::string_view, 5> kDoubleSurnames = {"황보", "남궁", "제갈", "선우", "독고"};
// The one-syllable surnames, then the syllables of the two-syllable ones.
constexpr std::string_view kSurnames =
    "김이박최정강조윤장임한오서신권황안송류유홍전고문양손배백허남심노하곽성차주우구민진나지엄채원천방공현"
    "함변염여추도소석선설마길연위표명기반왕금옥육인맹제모탁국어은편용예봉경사부황보남궁제갈선우독고";
constexpr std::size_t kHangulSyllableBytes = 3;
constexpr std::string_view kSingleSurnames =
    kSurnames.substr(0, kSurnames.size() - kDoubleSurnames.size() * 2 * kHangulSyllableBytes);
// Last syllables of team, office and place words ("인사팀", "총무과", "사무실", "정규직", "사업장"),
// of laws ("보호법") and particles ("이것은" is no name, "이것을" neither); names seldom end so.
constexpr std::array<std::string_view, 19> kNotANameEnd = {"팀", "부", "과", "실", "처", "청", "단", "직", "법", "장",
                                                           "는", "을", "를", "에", "의", "도", "와", "로", "가"};
// A name may end in "은" or "이" as a word ends in the particle ("김지은", "신청은"): then only a
// syllable common in given names may stand before it.
constexpr std::string_view kParticleLikeEnds = "은이";
constexpr std::string_view kGivenNameSyllables =
    "지하서다예채수가나소유시도연혜세주윤태현정미희보승선영재아인효경민순숙옥금송단은리새한설여라";

// Office words that begin with a surname syllable, and the syllables that end such a word as a
// particle or a suffix ("신청은", "진급자", "안전상"): a word so made is no name.
constexpr std::array kOrdinaryWords = std::to_array<std::string_view>({
    "원어민", "사업자", "외국인", "한국인", "신입생", "재학생", "졸업생", "정규직", "계약직", "임시직",
    "제조물", "공무원", "관계자", "책임자", "이용자", "사용자", "신청서", "안내문", "공지문", "위임장",
    "신청", "신규", "신고", "신원", "신입", "신용", "신분", "신속", "신설", "신임", "이번", "이상", "이하",
    "이후", "이전", "이용", "이름", "이달", "이력", "이관", "이동", "이의", "이행", "이내", "이외",
    "정보", "정리", "정산", "정기", "정도", "정상", "정책", "정원", "정식", "정규", "정확", "정해", "조정",
    "조회", "조치", "조사", "조건", "조직", "조속", "주간", "주요", "주말", "주소", "주관", "주문", "주의",
    "주제", "주기", "전원", "전체", "전달", "전사", "전년", "전화", "전산", "전자", "전결", "전부", "전문",
    "장소", "장기", "장비", "장애", "강의", "강화", "고객", "고정", "고지", "공지", "공문", "공유",
    "공용", "공사", "공정", "공통", "공식", "공개", "공동", "문의", "문서", "문제", "문자", "방문", "방안",
    "방침", "방식", "방향", "방법", "배정", "배송", "배포", "백업", "변경", "변동", "서류", "서명", "서면",
    "서비", "성과", "성명", "성능", "송금", "송부", "안내", "안건", "안전", "안정", "양식", "연락", "연차",
    "연수", "연장", "연구", "연말", "연간", "연대", "예산", "예정", "예약", "예외", "오늘", "오전", "오후",
    "오류", "우리", "우선", "우편", "우수", "원본", "원격", "원칙", "위원", "위치", "위반", "유지", "유의",
    "유형", "유무", "인사", "인원", "인증", "인력", "임원", "임시", "제출", "제안", "제공", "제외", "제도",
    "제목", "제조", "지급", "지원", "지시", "지난", "지점", "지역", "지연", "진행", "진급", "차량", "차기",
    "채용", "최종", "최근", "최대", "최소", "추가", "추진", "표준", "한도", "한번", "현황", "현재", "현장",
    "홍보", "기존", "기간", "기한", "기준", "기타", "기록", "기술", "기본", "기안", "금액", "금일", "금주",
    "금년", "선정", "선착", "설명", "설정", "설치", "소속", "소재", "소요", "소방", "손실", "손해", "심사",
    "심의", "노사", "노무", "마감", "명단", "명의", "모든", "모집", "민원", "반납", "반영", "부서", "부족",
    "사내", "사업", "사용", "사전", "사항", "사무", "경우", "경영", "계약", "용도", "국내", "어제", "나중", "위촉", "수료", "시상", "기념", "임명", "취임", "발대", "입학", "졸업",
});
constexpr std::array kOrdinaryWordEnds = std::to_array<std::string_view>({
    "은", "는", "이", "가", "을", "를", "의", "에", "도", "와", "과", "로", "만", "께", "자", "서", "상", "적",
    "물", "안", "표", "건", "별", "률", "권", "료", "록", "회", "품", "점", "처", "측", "란", "문", "등", "들", "말", "식",
    "인", "지", "조",
});

// Syllables that end a word of the list as a suffix and end given names as well ("이하은",
// "이동건", "정보서"): beside a label or title such a word is a name.
constexpr std::string_view kNameLikeEnds = "은건서식란별";

std::size_t first_size(std::string_view s) { return text::first_code_points(s, 1).size(); }

// Particles no name ends with, after a word of three syllables or more ("동의서가").
constexpr std::array kParticles = std::to_array<std::string_view>({"는", "을", "를", "에", "의", "와", "로", "가"});

Result<std::vector<std::string>> read_kinds(const json::Json& v) {
  return json::read_list<std::string>(v, json::read_string);
}

Result<std::uint16_t> read_rotate(const json::Json& v) { return json::read_unsigned<std::uint16_t>(v, "u16"); }

}  // namespace

const std::string_view PII_SURNAMES = kSurnames;

const std::vector<std::string_view> NAME_ROLE_WORDS = {
    "고객", "회원", "선생", "교수", "사장", "부장", "과장", "팀장", "담당", "이용자",
    "시민", "주민", "국민", "여러분", "학부모", "어르신", "환자", "보호자", "신청인", "민원인",
    "귀하", "본인", "대표", "원장", "국장", "실장", "계장", "주무관", "사무관", "위원",
    "의원", "기사", "작가", "손님", "구민", "군민", "도민", "학생", "부모", "가족",
};

namespace {
// Constant: the patterns are built from the words while other files are being initialised.
constexpr std::array kTitleWords = std::to_array<std::string_view>({
    // Roles in a contract, claim, report or insurance.
    "연대보증인", "보험계약자", "피보험자", "피고소인", "임차인", "임대인", "계약자", "수익자", "신고자",
    "신청자", "신청인", "배우자", "보호자", "민원인", "청구인", "피해자", "제출자", "채무자", "채권자",
    "보증인", "상속인", "대리인", "수령인", "수취인", "예금주", "세대주", "가입자", "소유자", "매도인",
    "매수인", "고소인", "의뢰인", "참고인", "발신인", "수신인", "구매자", "주문자", "수령자", "대표자",
    "담당자", "작성자", "운전자", "근로자", "출장자", "자녀",
    // Family in a personnel card or a family notice, and who stands for a class or an interview.
    "부친", "모친", "장남", "장녀", "차남", "차녀", "상주", "담임", "면접관",
    // Job titles.
    "대표이사", "부사장", "이사장", "위원장", "조합장", "센터장", "본부장", "지점장", "파트장", "그룹장",
    "연구원", "주무관", "사무관", "실무관", "매니저", "간호사", "변호사", "세무사", "노무사", "회계사",
    "법무사", "사원", "주임", "대리", "과장", "차장", "부장", "팀장", "실장", "이사", "대표", "책임",
    "선임", "수석", "전임", "강사", "반장", "조장", "국장", "계장", "소장", "원장", "점장", "상무",
    "전무", "사장", "회장", "교장", "교감", "교수", "선생", "기사", "위원", "의원", "서기", "총무", "의장", "교사",
    // Honorific roles ("고객님") and the pupil a school writes about ("김민수 학생은").
    "학부모", "어르신", "고객", "회원", "환자", "손님", "학생",
});
}  // namespace

constinit const std::span<const std::string_view> NAME_TITLE_WORDS{kTitleWords};

std::string_view kind_label(std::string_view key) {
  for (const auto& [k, label] : kLabels) {
    if (k == key) return label;
  }
  return kHandDrawnLabel;
}

Result<MaskOptions> read_mask_options(const json::Json* v) {
  MaskOptions o;
  if (v == nullptr || v->is_null()) return o;
  json::ObjectReader r(*v, "MaskOptions");
  r.optional("kinds", o.kinds, read_kinds);
  r.optional("rrnFull", o.rrn_full, json::read_bool);
  r.optional("phoneFull", o.phone_full, json::read_bool);
  r.optional("cardFull", o.card_full, json::read_bool);
  r.optional("rotate", o.rotate, read_rotate);
  if (!r.ok()) return fail(r.error());
  return o;
}

bool kind_enabled(const MaskOptions& options, std::string_view key) {
  if (options.kinds.empty()) return true;
  for (const auto& k : options.kinds) {
    if (k == key) return true;
  }
  return false;
}

bool surname_check(std::string_view candidate) {
  const std::size_t n = text::code_point_count(candidate);
  if (n < 2 || n > 4) return false;
  const std::string_view first = text::first_code_points(candidate, 1);
  if (PII_SURNAMES.find(first) == std::string_view::npos) return false;
  for (std::string_view word : NAME_ROLE_WORDS) {
    if (candidate.starts_with(word) || candidate.ends_with(word)) return false;
  }
  return true;
}

bool is_ordinary_word(std::string_view candidate) {
  const std::string_view stem = text::first_code_points(candidate, 2);
  const std::string_view end = candidate.substr(stem.size());
  const auto listed = [&](std::string_view word) {
    return word == candidate ||
           (word == stem && std::find(kOrdinaryWordEnds.begin(), kOrdinaryWordEnds.end(), end) != kOrdinaryWordEnds.end());
  };
  if (std::any_of(kOrdinaryWords.begin(), kOrdinaryWords.end(), listed)) return true;
  const std::size_t n = text::code_point_count(candidate);
  // "인사말은": the word before the particle tells.
  if (n >= 4 && (candidate.ends_with("은") || candidate.ends_with("이"))) {
    return is_ordinary_word(candidate.substr(0, candidate.size() - std::string_view("은").size()));
  }
  return n >= 3 &&
         std::any_of(kParticles.begin(), kParticles.end(), [&](std::string_view p) { return candidate.ends_with(p); });
}

bool office_word_name(std::string_view candidate) {
  if (text::code_point_count(candidate) != 3) return false;
  const std::string_view stem = text::first_code_points(candidate, 2);
  const std::string_view end = candidate.substr(stem.size());
  return kNameLikeEnds.find(end) != std::string_view::npos &&
         std::find(kOrdinaryWords.begin(), kOrdinaryWords.end(), stem) != kOrdinaryWords.end();
}

bool is_title_word(std::string_view word) {
  return std::find(NAME_TITLE_WORDS.begin(), NAME_TITLE_WORDS.end(), word) != NAME_TITLE_WORDS.end();
}

bool titled_name_check(std::string_view candidate, bool beside_title) {
  // The cheap tests first, the word lists after them and the label words, a pattern, last: most
  // words fail soon.
  const bool double_surname = std::any_of(kDoubleSurnames.begin(), kDoubleSurnames.end(),
                                          [&](std::string_view s) { return candidate.starts_with(s); });
  const std::size_t n = text::code_point_count(candidate);
  if (n != 3 && !(n == 4 && double_surname)) return false;
  if (std::any_of(kNotANameEnd.begin(), kNotANameEnd.end(),
                  [&](std::string_view end) { return candidate.ends_with(end); })) {
    return false;
  }
  // A full name starts with a surname of its own: "보", "궁", "갈", "독" only begin two-syllable ones
  // ("보고서" is no name).
  if (!double_surname && kSingleSurnames.find(text::first_code_points(candidate, 1)) == std::string_view::npos) {
    return false;
  }
  if (!surname_check(candidate)) return false;
  if (n == 3) {
    const std::string_view last = candidate.substr(text::first_code_points(candidate, 2).size());
    const std::string_view middle = text::first_code_points(candidate, 2).substr(first_size(candidate));
    if (kParticleLikeEnds.find(last) != std::string_view::npos &&
        kGivenNameSyllables.find(middle) == std::string_view::npos) {
      return false;
    }
  }
  // "홍반장" is a title, not a name; "신청은", "진급자" are ordinary words.
  return std::none_of(NAME_TITLE_WORDS.begin(), NAME_TITLE_WORDS.end(),
                      [&](std::string_view title) { return candidate.ends_with(title); }) &&
         (!is_ordinary_word(candidate) || (beside_title && office_word_name(candidate))) && !is_label_word(candidate);
}

namespace {

// Words of companies, teams, roles and placeholders, lower-case: a value made with one is no
// person ("Hanbit Co., Ltd.", "Sales Team", "All Staff", "N A").
constexpr auto kNotPersonWords = std::to_array<std::string_view>({
    "co", "corp", "corporation", "inc", "ltd", "llc", "plc", "gmbh", "company", "group", "team", "staff",
    "department", "dept", "division", "office", "center", "centre", "service", "services", "support", "sales",
    "marketing", "bank", "university", "school", "hospital", "store", "shop", "all", "none", "unknown", "tbd",
    "tba", "na", "customer", "customers", "client", "clients", "contact", "recipient", "employee", "name",
    "admin", "info", "desk", "the", "and", "of", "for", "this", "agreement", "contract", "sir", "madam",
    "everyone", "colleagues", "valued", "friends", "members", "partners", "parents", "guests", "there", "folks",
    // Titles written after a name ("Laura Fischer, Managing Director").
    "director", "managing", "manager", "president", "officer", "executive", "chairman", "secretary", "treasurer",
    "ceo", "cfo", "coo", "cto", "consultant", "attorney", "counsel",
});
// One to four words, each a capital and at least one more letter or a full stop, a comma after the
// first at most.
const regex::Pattern kLatinName(
    R"(^\p{Lu}[\p{L}'\x{2019}\-]*[\p{L}.](?:,?\s+\p{Lu}[\p{L}'\x{2019}\-]*[\p{L}.](?:\s+\p{Lu}[\p{L}'\x{2019}\-]*[\p{L}.]){0,2})?$)",
    regex::Dollar::kTextEnd);

bool person_word(std::string_view word) {
  std::string lower;
  for (const char c : word) {
    if (c != '.' && c != ',') lower += text::ascii_lower(c);
  }
  return std::find(kNotPersonWords.begin(), kNotPersonWords.end(), lower) == kNotPersonWords.end();
}

}  // namespace

bool latin_name_check(std::string_view candidate, std::size_t min_words) {
  if (!kLatinName.contains(candidate)) return false;
  const auto words = text::split_white_space(candidate);
  return words.size() >= min_words && std::all_of(words.begin(), words.end(), person_word);
}

std::optional<std::string_view> foreign_name_words(std::string_view value, bool whole) {
  constexpr std::size_t kMaxWords = 3;
  constexpr std::size_t kMaxWordLength = 4;
  std::vector<std::string_view> words;
  for (const std::string_view word : text::split_white_space(value)) {
    std::size_t syllables = 0;
    bool hangul = true;
    for (std::size_t pos = 0; pos < word.size() && hangul; ++syllables) {
      const auto cp = text::next_code_point(word, pos);
      hangul = cp && text::is_hangul_syllable(*cp);
    }
    hangul = hangul && syllables <= kMaxWordLength;
    if (words.size() == kMaxWords || !hangul || is_label_word(word) || is_title_word(word) || is_ordinary_word(word)) break;
    words.push_back(word);
  }
  if (words.size() < 2) return std::nullopt;
  const auto run = value.substr(0, static_cast<std::size_t>(words.back().data() + words.back().size() - value.data()));
  if (whole) return run.size() == value.size() ? std::optional(run) : std::nullopt;
  return titled_name_check(words.front(), true) ? std::nullopt : std::optional(run);
}

json::Json doc_finding_json(const DocFinding& f) {
  json::Json j = json::Json::object();
  j["kind"] = f.kind;
  j["label"] = f.label;
  j["preview"] = f.preview;
  j["para"] = f.para;
  j["a"] = f.a;
  j["b"] = f.b;
  j["on"] = f.on;
  return j;
}

}  // namespace velmora::pii
