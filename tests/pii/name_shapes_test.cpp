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
  });
}

}  // namespace
}  // namespace velmora
