// The kinds, their labels, the options that choose them, and the name lists.
#include <algorithm>
#include <array>
#include <utility>

#include "pii/rules.hpp"
#include "util/json_read.hpp"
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
// Last syllables of team and office words ("인사팀", "총무과", "사무실", "정규직") and particles
// ("이것은" is no name, "이것을" neither); names seldom end so.
constexpr std::array<std::string_view, 16> kNotANameEnd = {"팀", "부", "과", "실", "처", "청", "단", "직",
                                                           "는", "을", "를", "에", "의", "도", "와", "로"};

Result<std::vector<std::string>> read_kinds(const json::Json& v) {
  return json::read_list<std::string>(v, json::read_string);
}

Result<std::uint16_t> read_rotate(const json::Json& v) { return json::read_unsigned<std::uint16_t>(v, "u16"); }

}  // namespace

const std::string_view PII_SURNAMES =
    "김이박최정강조윤장임한오서신권황안송류유홍전고문양손배백허남심노하곽성차주우구민진나지엄채원천방공현"
    "함변염여추도소석선설마길연위표명기반왕금옥육인맹제모탁국어은편용예봉경사부황보남궁제갈선우독고";

const std::vector<std::string_view> NAME_ROLE_WORDS = {
    "고객", "회원", "선생", "교수", "사장", "부장", "과장", "팀장", "담당", "이용자",
    "시민", "주민", "국민", "여러분", "학부모", "어르신", "환자", "보호자", "신청인", "민원인",
    "귀하", "본인", "대표", "원장", "국장", "실장", "계장", "주무관", "사무관", "위원",
    "의원", "기사", "작가", "손님", "구민", "군민", "도민", "학생", "부모", "가족",
};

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

bool titled_name_check(std::string_view candidate) {
  if (!surname_check(candidate) || is_label_word(candidate)) return false;
  const bool double_surname = std::any_of(kDoubleSurnames.begin(), kDoubleSurnames.end(),
                                          [&](std::string_view s) { return candidate.starts_with(s); });
  const std::size_t n = text::code_point_count(candidate);
  if (n != 3 && !(n == 4 && double_surname)) return false;
  return std::none_of(kNotANameEnd.begin(), kNotANameEnd.end(),
                      [&](std::string_view end) { return candidate.ends_with(end); });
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
