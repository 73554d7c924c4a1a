// One set of values per document: which findings stand for a person wherever they are written,
// and where else such a value is hidden, with the look-alikes that must stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/models_dir.hpp"
#include "pii/text_mask.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace velmora {
namespace {

using pii::DocFinding;
using pii::FoundValues;

// The findings as (text index, start, end) in characters.
using Places = std::vector<std::tuple<std::size_t, std::size_t, std::size_t>>;

// Keeps the order of the findings, so comparisons with the result check the order too.
Places places_of(const std::vector<DocFinding>& found) {
  Places out;
  for (const DocFinding& f : found) out.emplace_back(f.para, f.a, f.b);
  return out;
}

// Offsets a and b count characters, with b one past the end. The two texts left empty are the
// label and the preview.
DocFinding finding(std::string kind, std::size_t para, std::size_t a, std::size_t b) {
  return {std::move(kind), "", "", para, a, b, true};
}

// Each value is handed over as a finding of the given kind, and the table tells which ones are
// worth searching for in the rest of the document. Short or ordinary ones, such as the four digits
// 4821 or the label word 성명, would hide unrelated text.
TEST(FoundValues, OnlyValuesThatStandForOnePersonAreLookedForElsewhere) {
  const struct {
    const char* name;
    std::string kind;
    std::string text;
    std::string want;  // empty: not looked for
  } cases[] = {
      {"a full name", "name", "함소율", "함소율"},
      {"a name of two syllables after a surname", "name", "서문", "서문"},
      {"a two-syllable word that is no name", "name", "승진", ""},
      {"a label word", "name", "성명", ""},
      {"an office word that begins like a name", "name", "안내", ""},
      {"a cell holding a name with its honorific", "name", "홍길동님", "홍길동"},
      {"a foreign name", "name", "Jane Smith", "Jane Smith"},
      {"the middle group of a telephone number", "phone", "4821", ""},
      {"a number of six digits or more", "account", "1002-844-291177", "1002-844-291177"},
      {"the back of a resident number", "rrn", "2345671", "2345671"},
      {"a short address word", "address", "서구", ""},
      {"an address", "address", "판교역로 235", "판교역로 235"},
      {"an e-mail address", "email", "a.b@c.kr", "a.b@c.kr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FoundValues values;
    // The value starts at character 2, after one syllable and a space, so 함소율 covers 2 to 5.
    // Counting bytes would go wrong, as a Hangul syllable takes three in UTF-8.
    const std::vector<std::string> texts = {"앞 " + c.text + " 뒤"};
    pii::add_found_values(values, texts, {finding(c.kind, 0, 2, 2 + text::code_point_count(c.text))});
    if (c.want.empty()) {
      EXPECT_TRUE(values.empty());
    } else {
      // The stored value can be shorter than the finding: 홍길동님 is kept without its honorific, so
      // that the bare name is found as well.
      EXPECT_EQ(values, (FoundValues{{c.kind, c.want}}));
    }
  }
}

TEST(FoundValues, AValueIsHiddenWhereverItStandsAsAWordOfItsOwn) {
  // The card value is there for the last row below, where it occurs inside a longer number with a
  // hyphen and more digits beside it and must not match.
  const FoundValues values = {{"name", "함소율"}, {"name", "하나"}, {"account", "1002-844-291177"},
                              {"card", "1111-1111"}};
  const struct {
    const char* name;
    std::string text;
    Places want;
  } cases[] = {
      {"on a signature line", "신청인 함소율 (인)", {{0, 4, 7}}},
      {"in a later sentence, with an honorific and a particle", "함소율님께 보내는 물품", {{0, 0, 3}}},
      {"with a title and a particle", "함소율과장은 출장 중", {{0, 0, 3}}},
      {"twice on one line", "함소율, 함소율", {{0, 0, 3}, {0, 5, 8}}},
      {"a name inside a longer word", "이함소율과 함소율정", {}},
      {"a name followed by another word", "함소율이가", {}},
      {"a short name before a word it begins", "하나은행 계좌", {}},
      {"a short name with an honorific", "하나 씨에게", {{0, 0, 2}}},
      {"a number in a note", "메모: 1002-844-291177.", {{0, 4, 19}}},
      {"a number glued to more digits", "21002-844-291177", {}},
      {"a group of a longer number", "4111-1111-1111-1111", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty last argument means that no finding hides anything yet, so each place where a
    // value stands on its own is reported.
    EXPECT_EQ(places_of(pii::value_occurrences({c.text}, values, {})), c.want);
  }
}

// In the second text the address runs from 4 to 12, but the finding covers only 4 to 8. The value
// is therefore reported again at its full length, while the name in the first text, covered from 3
// to 6, is not.
TEST(FoundValues, WhatFindingsAlreadyHideIsNotFoundAgainButWhatTheyLeaveIs) {
  const FoundValues values = {{"name", "함소율"}, {"address", "판교역로 235"}};
  const std::vector<std::string> texts = {"성명 함소율", "함소율 판교역로 235"};
  // The first name is hidden; the address only in part.
  const std::vector<DocFinding> found = {finding("name", 0, 3, 6), finding("address", 1, 4, 8)};
  const auto more = pii::value_occurrences(texts, values, found);
  // The address comes first although the name stands before it both in the text and in the list of
  // values; the comparison depends on that order.
  EXPECT_EQ(places_of(more), (Places{{1, 4, 12}, {1, 0, 3}}));
  // Stops the test before more[0] is read from an empty list.
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[0].kind, "address");
  EXPECT_EQ(more[0].preview, pii::finding_preview(texts[1], 4, 12));
}

class FoundValuesInText : public ::testing::Test {
 protected:
  // Points the calls at the test's own temporary folder, where no test puts a model file.
  engine::ModelsDir models() const { return engine::ModelsDir::fixed(dir_.path()); }
  testing::TempDir dir_;
  pii::NerSlot slot_;
};

// Only the first paragraph has a label beside the name; the other two are masked because the value
// was found there. 함소율이가 stays, since what follows the name is not taken for a particle.
TEST_F(FoundValuesInText, ANameFoundOnceIsHiddenInEveryParagraphAndKeepsItsPseudonym) {
  const std::vector<std::string> paras = {"성명: 함소율", "함소율님께 드립니다. 함소율이가 아니라", "신청인 함소율 (인)"};
  const auto masked = pii::mask_pii_text(slot_, models(), paras, {});
  EXPECT_EQ(masked.paragraphs,
            (std::vector<std::string>{"성명: ***", "***님께 드립니다. 함소율이가 아니라", "신청인 *** (인)"}));
  // Counts are keyed by the Korean label of the kind, not by "name", and include the repeated
  // places: one in each paragraph.
  EXPECT_EQ(masked.counts.at("이름"), 3u);
  const auto named = pii::pseudonymize_pii_text(slot_, models(), paras, {});
  EXPECT_EQ(named.paragraphs[1], "[이름1]님께 드립니다. 함소율이가 아니라");
}

// The last argument brings in values known beforehand, which are searched for like those found in
// the text itself. The word rule still holds for them, so 봉준서원 is left alone.
TEST_F(FoundValuesInText, ValuesFoundInAnotherViewOfTheDocumentAreHiddenToo) {
  // "봉준서" stood beside its label on the page; the text alone does not tell.
  const std::vector<std::string> paras = {"봉준서 앞으로 보내는 물품은 파손 주의", "봉준서원 가는 길"};
  const auto masked = pii::mask_pii_text(slot_, models(), paras, {}, {}, {{"name", "봉준서"}});
  EXPECT_EQ(masked.paragraphs, (std::vector<std::string>{"*** 앞으로 보내는 물품은 파손 주의", "봉준서원 가는 길"}));
}

}  // namespace
}  // namespace velmora
