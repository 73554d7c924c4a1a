// The labels of a document's table cells, column headers and fields, and which values may stand
// under them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "pii/doc_findings_parts.hpp"
#include "pii/rules.hpp"
#include "util/ascii.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::pii {

namespace {

using regex::Dollar;
using regex::Pattern;
using detail::column_label;
using detail::rules_take_phone;
using detail::unlabelled_value_valid;

const Pattern kNameLabelCell(R"(^(성\s*명|성\s*함|이\s*름|신청인|보호자|대표자|환자\s*명|수신인|수령인|수취인|예금주)$)",
                             Dollar::kTextEnd);
const Pattern kFullNameLabel(R"(^성\s*명$)", Dollar::kTextEnd);
const Pattern kAddressLabelCell(R"(^(주\s*소|주소지|거주지|소재지)$)", Dollar::kTextEnd);
const Pattern kAccountLabelCell(
    R"(^(?:입금|환불|환급|지급|예금|수령|급여|출금|이체|송금)?\s*계\s*좌(?:\s*번\s*호)?(?:\s*\([^)]{0,12}\))?$)", Dollar::kTextEnd);
// The header of a column of names; the name label cells count too. Under a bare "담당" a team may
// stand as well as a person, so there a name must start with a surname.
const Pattern kNameColumnLabel(R"(^(?:담\s*당\s*자|작\s*성\s*자|고\s*객\s*명|고객\s*이름)$)", Dollar::kTextEnd);
const Pattern kLooseNameColumnLabel(R"(^담\s*당$)", Dollar::kTextEnd);
// Labels, headers and placeholders, with or without a particle: never the name or value they head.
const Pattern kLabelWord(
    R"(^(?:성\s*명|성\s*함|이\s*름|신청인|보호자|대표자|환자\s*명|수신인|수령인|받는\s*분|예금주|담\s*당\s*자|담\s*당|작\s*성\s*자|)"
    R"(기\s*안\s*자|검\s*토\s*자|결\s*재\s*자|고객\s*명|고객\s*이름|연락처|전화|전화번호|휴대폰|휴대폰번호|휴대전화|)"
    R"(휴대전화번호|핸드폰|팩스|이메일|메일|주소|관리자|미정|미상|없음|해당|본인|상동|부서|부서명|소속|직급|직위|직책|성별|나이|)"
    R"(생년월일|비고|메모|번호|순번|연번|구분|회사|회사명|계좌|계좌번호|은행|일자|날짜|금액)(?:은|는|이|가|을|를|도|란)?$)",
    Dollar::kTextEnd);

// The headers of columns in exported lists and sheets, compared without case, blanks, '_', '-' or
// '.' ("Customer Name", "full_name", "E-mail", "휴대 전화").
constexpr auto kHeaderWords = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"name", kName},           {"fullname", kName},       {"customername", kName},  {"고객성함", kName},
    {"customer", kName},       {"client", kName},         {"clientname", kName},    {"contact", kName},
    {"contactname", kName},    {"contactperson", kName},  {"recipient", kName},     {"recipientname", kName},
    {"employee", kName},       {"employeename", kName},   {"예금주명", kName},
    {"받는사람", kName},       {"받는분", kName},         {"참석자", kName},        {"신청자", kName},
    {"회원명", kName},         {"회원이름", kName},       {"주문자", kName},        {"주문자명", kName},
    {"구매자", kName},         {"구매자명", kName},       {"수령인", kName},        {"수령자", kName},
    {"phone", kPhone},         {"phonenumber", kPhone},   {"phoneno", kPhone},      {"mobile", kPhone},
    {"mobilephone", kPhone},   {"cellphone", kPhone},     {"tel", kPhone},          {"telephone", kPhone},
    {"연락처", kPhone},        {"전화", kPhone},          {"전화번호", kPhone},     {"휴대폰", kPhone},
    {"휴대폰번호", kPhone},    {"휴대전화", kPhone},      {"휴대전화번호", kPhone}, {"핸드폰", kPhone},
    {"핸드폰번호", kPhone},    {"email", kEmail},         {"emailaddress", kEmail}, {"mail", kEmail},
    {"이메일", kEmail},        {"이메일주소", kEmail},    {"메일", kEmail},         {"메일주소", kEmail},
    {"전자우편", kEmail},      {"address", kAddress},     {"homeaddress", kAddress}, {"addr", kAddress},
    {"shippingaddress", kAddress}, {"배송지", kAddress},  {"배송주소", kAddress},   {"자택주소", kAddress},
});

constexpr std::size_t kLongestHeader = 40;
constexpr std::size_t kPhoneDigitsMin = 7;  // a local number without its area code
constexpr std::size_t kPhoneDigitsMax = 15;  // bytes; a longer cell is no header
bool all_of_chars(std::string_view s, bool (*pred)(char32_t)) {
  for (std::size_t pos = 0; pos < s.size();) {
    const auto cp = text::next_code_point(s, pos);
    if (cp && !pred(*cp)) return false;
  }
  return true;
}

std::string_view without_trailing_colons(std::string_view cell) {
  std::string_view t = text::trim(cell);
  for (;;) {
    if (t.ends_with(':')) {
      t.remove_suffix(1);
    } else if (t.ends_with("\uFF1A")) {
      t.remove_suffix(std::string_view("\uFF1A").size());
    } else {
      return text::trim(t);
    }
  }
}

// The kind a label cell names, from the cell without its trailing colons.
std::optional<std::string> label_kind(std::string_view t, const MaskOptions& options) {
  if (kind_enabled(options, kName) && kNameLabelCell.contains(t)) return std::string(kName);
  if (kind_enabled(options, kAddress) && kAddressLabelCell.contains(t)) return std::string(kAddress);
  if (kind_enabled(options, kAccount) && kAccountLabelCell.contains(t)) return std::string(kAccount);
  return std::nullopt;
}

// "보호자 성명", "학생 성명", "신청인 주소": a label cell's word after the one it is about; the
// whole names what the label alone names. "성명" is only ever a person's; before another label
// ("회사 주소", "파일 이름") the first word must be a person: a role or a name label.
// `t`: the cell without its trailing colons.
std::optional<std::string> whose_label_kind(std::string_view t, const MaskOptions& options) {
  const std::size_t blank = t.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view who = t.substr(0, blank);
  const std::string_view label = text::trim(t.substr(blank));
  if (label.find(' ') != std::string_view::npos || !all_of_chars(who, text::is_hangul_syllable)) return std::nullopt;
  const bool person = kNameLabelCell.contains(who) ||
                      std::find(NAME_TITLE_WORDS.begin(), NAME_TITLE_WORDS.end(), who) != NAME_TITLE_WORDS.end();
  if (!person && !kFullNameLabel.contains(label)) return std::nullopt;
  return cell_label_kind(label, options);
}

// A header that names the people of its column by what they do ("방문자", "등록자", "보증인"): three
// syllables ending in 자 or 인. A team or a company may stand under it as well ("사업자"), so only
// a full name is taken there.
bool person_header(std::string_view t) {
  return text::code_point_count(t) == 3 && all_of_chars(t, text::is_hangul_syllable) &&
         (t.ends_with("자") || t.ends_with("인")) && !is_label_word(t);
}

}  // namespace

namespace detail {

std::optional<LabelledColumn> column_label(std::string_view cell, std::size_t index, const MaskOptions& options) {
  auto kind = column_header_kind(cell, options);
  if (!kind) return std::nullopt;
  return LabelledColumn{index, std::move(kind->kind), kind->full_name_only};
}

// A number the phone rule finds itself, hiding as much of it as the options ask: the label of its
// cell adds nothing.
bool rules_take_phone(std::string_view kind, std::string_view value, const MaskOptions& options) {
  if (kind != kPhone) return false;
  MaskOptions phone = options;
  phone.kinds = {std::string(kPhone)};
  return !pii_rule_scan(value, phone).empty();
}

// column_value_valid for a trimmed value known to be no header itself.
bool unlabelled_value_valid(const ColumnKind& column, std::string_view value, bool shifted, const MaskOptions& options) {
  // A foreign name in Hangul words ("응우옌 티 투") only in a column of names: beside a label it may as
  // well be the next header ("성명 | 발령 내용").
  if (column.kind == kName && !column.full_name_only && !shifted && foreign_name_words(value, true)) return true;
  if (!cell_value_valid(column.kind, value) || is_label_word(value)) return false;
  if (rules_take_phone(column.kind, value, options)) return false;
  // Under a bare "담당" a team or office stands as often as a person: only a full name is taken.
  if (column.kind == kName && column.full_name_only && !titled_name_check(value, true) && !latin_name_check(value)) {
    return false;
  }
  if (column.kind == kName && shifted && !surname_check(value)) return false;
  return !(shifted && column.kind == kAddress);  // any long cell would pass for one
}

}  // namespace detail

std::optional<ColumnKind> column_header_kind(std::string_view cell, const MaskOptions& options) {
  const std::string_view t = without_trailing_colons(cell);
  if (auto kind = label_kind(t, options)) return ColumnKind{std::move(*kind), false};
  if (auto kind = whose_label_kind(t, options)) return ColumnKind{std::move(*kind), false};
  if (kind_enabled(options, kName)) {
    if (kNameColumnLabel.contains(t)) return ColumnKind{std::string(kName), false};
    if (kLooseNameColumnLabel.contains(t)) return ColumnKind{std::string(kName), true};
  }
  if (t.size() > kLongestHeader) return std::nullopt;
  std::string word;
  for (const char c : t) {
    if (c == ' ' || c == '_' || c == '-' || c == '.') continue;
    word += text::ascii_lower(c);
  }
  for (const auto& [header, kind] : kHeaderWords) {
    if (header == word && kind_enabled(options, kind)) return ColumnKind{std::string(kind), false};
  }
  if (kind_enabled(options, kName) && person_header(t)) return ColumnKind{std::string(kName), true};
  return std::nullopt;
}

bool column_value_valid(const ColumnKind& column, std::string_view cell, bool shifted, const MaskOptions& options) {
  return unlabelled_value_valid(column, text::trim(cell), shifted, options) && !column_header_kind(cell, options);
}

std::optional<std::string> cell_label_kind(std::string_view cell, const MaskOptions& options) {
  return label_kind(without_trailing_colons(cell), options);
}

bool cell_value_valid(std::string_view kind, std::string_view value) {
  const std::string_view t = text::trim(value);
  if (kind == kAddress) return text::code_point_count(t) > 3;
  if (kind == kAccount) {
    if (t.empty()) return false;
    std::size_t digits = 0;
    for (const char c : t) {
      if (c >= '0' && c <= '9') {
        ++digits;
      } else if (c != ' ' && c != '-') {
        return false;
      }
    }
    return digits >= 10 && digits <= 16;
  }
  if (kind == kName) {
    const std::size_t n = text::code_point_count(t);
    if (n >= 2 && n <= 5 && all_of_chars(t, text::is_hangul_syllable)) return !is_label_word(t);
    return latin_name_check(t);
  }
  if (kind == kPhone) {
    // A number as a sheet keeps it ("1012345678", its 0 lost) or written any way: digits and signs.
    std::size_t digits = 0;
    for (const char c : t) {
      if (c >= '0' && c <= '9') {
        ++digits;
      } else if (std::string_view(" -+.()").find(c) == std::string_view::npos) {
        return false;
      }
    }
    return digits >= kPhoneDigitsMin && digits <= kPhoneDigitsMax;
  }
  if (kind == kEmail) {
    const std::size_t at = t.find('@');
    return at != std::string_view::npos && at > 0 && t.find('.', at) != std::string_view::npos &&
           t.find(' ') == std::string_view::npos;
  }
  return false;
}

std::optional<FieldLabel> field_label(std::string_view text, const MaskOptions& options) {
  auto column = column_label(text, 0, options);
  if (!column) return std::nullopt;
  return FieldLabel{std::move(column->kind), column->needs_surname};
}

bool field_value_valid(const FieldLabel& label, std::string_view text, const MaskOptions& options) {
  const std::string_view value = text::trim(text);
  if (!cell_value_valid(label.kind, value) || is_label_word(value) || column_label(value, 0, options)) return false;
  if (rules_take_phone(label.kind, value, options)) return false;
  return label.kind != kName || !label.needs_surname || surname_check(value);
}

bool is_label_word(std::string_view text) { return kLabelWord.contains(without_trailing_colons(text)); }

}  // namespace velmora::pii
