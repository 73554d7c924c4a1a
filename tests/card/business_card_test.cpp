/*
 * Checks how recognised text lines are judged to be a business card and then split into name,
 * title, department, phone numbers and address. Callers first ask looks_like_business_card and
 * parse only when it says yes, as the fixture test does. That test compares whole cards with
 * stored results; the others feed small hand-made rows to one rule at a time. Line positions
 * matter too, because lines are grouped into rows by their coordinates before the text is read.
 */
#include "card/card.hpp"

#include <gtest/gtest.h>

#include "support/ocr_fixtures.hpp"

namespace velmora::card {
namespace {

using records::OcrLine;

// The record writer adds a "card" member to an object that is already open, so one is opened
// around it and the member is taken out again.
json::Json card_json(const records::BusinessCard& card) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  records::business_card_to_json(w, card);
  w.end_object();
  return json::parse_strict(out)->at("card");
}

// One line per row, 0.05 high, from the top.
std::vector<OcrLine> rows_of(std::initializer_list<const char*> texts) {
  std::vector<OcrLine> lines;
  float y = 0.05f;
  for (const char* t : texts) {
    lines.push_back({t, 0.9f, 0.1f, y, 0.6f, y + 0.05f});
    y += 0.1f;
  }
  return lines;
}

TEST(BusinessCard, EveryFixtureGivesItsGoldenCard) {
  const auto names = testing::ocr_fixtures_with("card");
  // Without a lower bound, an empty fixture folder would let the loop pass without checking
  // anything.
  ASSERT_GE(names.size(), 8u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto lines = testing::read_ocr_fixture(name);
    const json::Json expected = testing::read_json_file(testing::ocr_fixture_dir() / (name + ".card.json"));
    const bool card = looks_like_business_card(lines);
    EXPECT_EQ(card, expected.at("looks_like_business_card").get<bool>());
    // The stored card is read only for text judged to be a card; a wrong judgement has already
    // failed above.
    if (card) {
      EXPECT_EQ(json::dump(card_json(parse_business_card(lines))), json::dump(expected.at("card")));
    }
  }
}

TEST(BusinessCard, TellsCardsFromOtherText) {
  struct Case {
    const char* name;
    std::vector<OcrLine> lines;
    bool card;
  };
  // An e-mail address is enough alone, while a phone number also needs a title or company word. 금액
  // overrules both, even when written with a space inside.
  const Case cases[] = {
      {"no lines", {}, false},
      {"e-mail alone", rows_of({"kim@ganada.co.kr"}), true},
      {"금액 anywhere", rows_of({"김가온", "kim@ganada.co.kr", "금 액 0"}), false},
      {"phone and title", rows_of({"김가온", "대표이사", "010-1234-5678"}), true},
      {"phone and company word", rows_of({"가나 Co.", "02-123-4567"}), true},
      {"phone without title or company", rows_of({"김가온", "010-1234-5678"}), false},
      {"short digit runs are no phone", rows_of({"대표이사", "12-345"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(looks_like_business_card(c.lines), c.card);
  }
}

TEST(BusinessCard, PhoneLabelsAndForms) {
  struct Case {
    const char* row;
    std::string records::BusinessCard::*field;
    const char* expected;
  };
  using C = records::BusinessCard;
  // The label picks the field and the digits are regrouped: 0212345678 becomes 02, 1234 and 5678.
  // In the +82 row the country code turns into a leading 0, and the 010 number goes to mobile
  // without a label.
  const Case cases[] = {
      {"T. 02-123-4567", &C::phone, "02-123-4567"},
      {"F. 02-123-4568", &C::fax, "02-123-4568"},
      {"Fax: 031-234-5678", &C::fax, "031-234-5678"},
      {"팩스 0212345678", &C::fax, "02-1234-5678"},
      {"M. 010 1234 5678", &C::mobile, "010-1234-5678"},
      {"+82 10-1234-5678", &C::mobile, "010-1234-5678"},
      {"HP 1588-1234", &C::mobile, "1588-1234"},
      {"Tel 070-1234-5678", &C::phone, "070-1234-5678"},
      {"대표 031 123 4567", &C::phone, "031-123-4567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const C card = parse_business_card(rows_of({c.row}));
    EXPECT_EQ(card.*(c.field), c.expected);
  }
}

TEST(BusinessCard, AddressRows) {
  // The flags mark rows already claimed by another field, and the index picks the flag for the
  // tested row.
  const std::vector<bool> none(3, false);
  EXPECT_TRUE(is_address_line(none, 0, "서울특별시 강남구 테헤란로 123"));
  // The label is enough by itself; without it, address words and a digit are both needed.
  EXPECT_TRUE(is_address_line(none, 0, "주소: 서울 중구"));
  EXPECT_FALSE(is_address_line(none, 0, "서울특별시 강남구 테헤란로"));  // no digit
  EXPECT_FALSE(is_address_line(none, 0, "구 구 구 1"));                  // one word twice
  EXPECT_FALSE(is_address_line({true}, 0, "주소: 서울 중구"));          // claimed
  // The label and the punctuation after it are cut from the stored address.
  EXPECT_EQ(parse_business_card(rows_of({"주소: 서울 중구"})).address, "서울 중구");
  EXPECT_EQ(parse_business_card(rows_of({"주소 .: 부산 해운대구 1"})).address, "부산 해운대구 1");
}

TEST(BusinessCard, TitleDepartmentAndName) {
  struct Case {
    std::vector<OcrLine> lines;
    const char* name;
    const char* title;
    const char* dept;
  };
  // Spaced syllables are joined into one name, but five syllables are too many. A title is found
  // at the end of a longer word, while 팀 standing apart no longer makes a department, so 영업 is
  // read as the name.
  const Case cases[] = {
      {rows_of({"김 가 온"}), "김가온", "", ""},
      {rows_of({"남궁가나다"}), "", "", ""},
      {rows_of({"해외영업담당이사"}), "", "이사", ""},
      {rows_of({"과장"}), "", "과장", ""},
      {rows_of({"영업팀"}), "", "", "영업팀"},
      {rows_of({"영업 팀"}), "영업", "", ""},
      {rows_of({"이사 김가온"}), "김가온", "이사", ""},
      {rows_of({"김가온", "이하늘 대리"}), "이하늘", "대리", ""},  // the title row adds 1.0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front().text);
    const records::BusinessCard card = parse_business_card(c.lines);
    EXPECT_EQ(card.name, c.name);
    EXPECT_EQ(card.title, c.title);
    EXPECT_EQ(card.dept, c.dept);
  }
}

TEST(BusinessCard, RowsGroupByCentreAndIgnoreNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The first and third lines have centres 0.13 and 0.14, so they form one row, ordered left to
  // right and not by input order. The blank line is dropped. The NaN bottom edge leaves its line
  // in a row of its own with height 0.
  const std::vector<OcrLine> lines = {
      {"오른쪽", 0.9f, 0.6f, 0.10f, 0.9f, 0.16f},
      {"  ", 0.9f, 0.0f, 0.0f, 0.1f, 0.1f},
      {" 왼쪽 ", 0.9f, 0.1f, 0.11f, 0.5f, 0.17f},
      {"아래", 0.9f, 0.1f, 0.5f, 0.5f, nan},
  };
  const auto rows = card_rows(lines);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "왼쪽 오른쪽");
  EXPECT_FLOAT_EQ(rows[0].height, 0.06f);
  EXPECT_EQ(rows[1].text, "아래");
  EXPECT_EQ(rows[1].height, 0.0f);
}

TEST(BusinessCard, HangulNamesAndClones) {
  // Here "김 가" fails because the space is not removed; the parser joins spaced syllables before a
  // name is accepted.
  const std::pair<const char*, bool> cases[] = {{"김가온", true}, {"남궁가온", true}, {"남궁가나다", false},
                                                {"김", false},    {"김 가", false}, {"Kim", false}, {"", false}};
  for (const auto& [text, name] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_hangul_name(text), name);
  }
  EXPECT_EQ(clone_business_card(std::nullopt), std::nullopt);
  records::BusinessCard original;
  original.name = "김가온";
  const auto copy = clone_business_card(original);
  // The original is changed after the copy, so a clone that shared its text would show the new
  // name.
  original.name = "바뀜";
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->name, "김가온");
}

}  // namespace
}  // namespace velmora::card
