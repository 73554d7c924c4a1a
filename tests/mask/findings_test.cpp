// Boxes of character spans and the findings of a page: rules, the label-and-value rule, entities
// that touch no earlier box, and the clean-up of contained and near-duplicate boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <ostream>
#include <string>
#include <vector>

#include "mask/mask.hpp"
#include "pii/text_mask.hpp"
#include "util/text.hpp"

namespace velmora::mask {
void PrintTo(const Finding& f, std::ostream* os) {
  *os << f.kind << " '" << f.preview << "' " << f.x1 << "," << f.y1 << "," << f.x2 << "," << f.y2 << (f.on ? "" : " off");
}
}  // namespace velmora::mask

namespace velmora {
namespace {

using mask::Finding;
using read::CharRow;

// A row whose characters are `width` wide each, from `left` on.
CharRow row(const std::string& text, float left, float width, float top, float bottom) {
  CharRow r{text, {}, top, bottom};
  for (std::size_t i = 0; i < text::code_point_count(text); ++i) {
    r.extents.emplace_back(left + width * static_cast<float>(i), left + width * static_cast<float>(i + 1));
  }
  return r;
}

Finding box_of(const std::string& kind, float x1, float y1, float x2, float y2) {
  return Finding{{kind, x1, y1, x2, y2, true}, "", ""};
}

TEST(SpanBox, WidensBySideAndHeightAndClampsToThePicture) {
  const CharRow edge = row("010-1234", 0.01f, 0.1f, 0.5f, 0.6f);
  const CharRow single = row("가", 0.5f, 0.1f, 0.0f, 0.25f);
  const struct {
    const char* name;
    const CharRow& row;
    std::size_t start, end;
    mask::Box want;
  } cases[] = {
      {"start of a row at the left edge: x1 clamped", edge, 0, 2, {0.0f, 0.488f, 0.24f, 0.612f}},
      {"one-character row: widened by 0.3 of its width", single, 0, 1, {0.47f, 0.0f, 0.63f, 0.28f}},
      {"end past the row is cut to it", edge, 6, 99, {0.58f, 0.488f, 0.84f, 0.612f}},
      {"empty span takes one character", edge, 3, 3, {0.28f, 0.488f, 0.44f, 0.612f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const mask::Box b = mask::span_box(c.row, c.start, c.end);
    EXPECT_NEAR(b.x1, c.want.x1, 1e-6f);
    EXPECT_NEAR(b.y1, c.want.y1, 1e-6f);
    EXPECT_NEAR(b.x2, c.want.x2, 1e-6f);
    EXPECT_NEAR(b.y2, c.want.y2, 1e-6f);
  }
}

TEST(PushImageFinding, AddsAnOnFindingWithLabelAndPreviewOnlyForNonEmptySpans) {
  const CharRow r = row("전화 010-1234-5678", 0.1f, 0.02f, 0.1f, 0.2f);
  std::vector<Finding> findings;
  mask::push_image_finding(findings, r, "phone", 5, 5);
  EXPECT_TRUE(findings.empty());
  mask::push_image_finding(findings, r, "phone", 3, 16);
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].kind, "phone");
  EXPECT_EQ(findings[0].label, pii::kind_label("phone"));
  EXPECT_EQ(findings[0].preview, pii::finding_preview(r.text, 3, 16));
  EXPECT_TRUE(findings[0].on);
}

TEST(FindingCleanUp, DropsContainedBoxesOfOneKindAndNearDuplicates) {
  const Finding big = box_of("name", 0.1f, 0.1f, 0.5f, 0.2f);
  const Finding inside = box_of("name", 0.2f, 0.12f, 0.3f, 0.18f);
  const Finding inside_other_kind = box_of("phone", 0.2f, 0.12f, 0.3f, 0.18f);
  const Finding almost_big = box_of("name", 0.10005f, 0.1f, 0.50005f, 0.2f);  // holds big within 0.0001
  Finding same_box = big;
  same_box.preview = "other";
  const Finding near = box_of("name", 0.1015f, 0.1015f, 0.9f, 0.9f);
  const Finding apart = box_of("name", 0.7f, 0.7f, 0.8f, 0.8f);
  const struct {
    const char* name;
    std::vector<Finding> found;
    std::vector<Finding> kept;
  } cases[] = {
      {"a box inside a larger one of its kind goes, another kind stays",
       {big, inside, inside_other_kind}, {big, inside_other_kind}},
      {"the inner box goes even when found first", {inside, big}, {big}},
      {"of two boxes that hold each other the first stays", {almost_big, big}, {almost_big}},
      {"same box, different preview: the first stays", {same_box, big}, {same_box}},
      {"exact copies are not containment; the second is a near duplicate", {big, big}, {big}},
      {"exact copies apart in the list both stay", {big, apart, big}, {big, apart, big}},
      {"a near duplicate right after goes", {big, near}, {big}},
      {"a near duplicate of another kind stays", {big, box_of("email", 0.1015f, 0.1015f, 0.9f, 0.9f)},
       {big, box_of("email", 0.1015f, 0.1015f, 0.9f, 0.9f)}},
      {"0.002 apart is no longer near", {big, box_of("name", 0.1025f, 0.1f, 0.9f, 0.9f)},
       {big, box_of("name", 0.1025f, 0.1f, 0.9f, 0.9f)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mask::drop_covered_and_near_duplicates(c.found), c.kept);
  }
}

TEST(PageFindings, ValueRowOfALabelOnTheSameLineIsOneBox) {
  const pii::MaskOptions all;
  const CharRow label = row("성명", 0.1f, 0.03f, 0.1f, 0.14f);  // ends at 0.16
  const struct {
    const char* name;
    std::vector<CharRow> rows;
    int value;  // index of the row boxed, -1 for none
  } cases[] = {
      {"value just after the label", {label, row("홍길동", 0.2f, 0.03f, 0.1f, 0.14f)}, 1},
      {"the leftmost candidate wins",
       {label, row("김영희", 0.4f, 0.03f, 0.1f, 0.14f), row("홍길동", 0.2f, 0.03f, 0.1f, 0.14f)}, 2},
      {"starting a little inside the label still counts", {label, row("홍길동", 0.156f, 0.03f, 0.1f, 0.14f)}, 1},
      {"0.35 of the width away is too far", {label, row("홍길동", 0.51f, 0.03f, 0.1f, 0.14f)}, -1},
      {"a row below is not on the line", {label, row("홍길동", 0.2f, 0.03f, 0.125f, 0.165f)}, -1},
      {"a value that is no name is left", {label, row("2024년", 0.2f, 0.03f, 0.1f, 0.14f)}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = mask::page_findings(c.rows, all, {});
    std::vector<Finding> want;
    if (c.value >= 0) {
      const CharRow& v = c.rows[static_cast<std::size_t>(c.value)];
      mask::push_image_finding(want, v, "name", 0, v.extents.size());
    }
    EXPECT_EQ(found, want);
  }
}

// A form's field under its label: alone, in a grid of fields, and what is too far or elsewhere. A
// name label heads a column, so every name under it, to the column's end, is boxed.
TEST(PageFindings, ValueRowBelowItsLabel) {
  const pii::MaskOptions all;
  const CharRow label = row("성명", 0.1f, 0.03f, 0.1f, 0.14f);  // 0.1..0.16, 0.04 high
  const CharRow beside_label = row("연락처", 0.3f, 0.03f, 0.1f, 0.14f);
  const struct {
    const char* name;
    std::vector<CharRow> rows;
    std::vector<std::size_t> boxed;  // the rows boxed, in the order found
  } cases[] = {
      {"right under the label", {label, row("홍길동", 0.1f, 0.03f, 0.16f, 0.2f)}, {1}},
      {"under a label whose neighbour is another label",
       {label, beside_label, row("홍길동", 0.1f, 0.03f, 0.16f, 0.2f), row("서울", 0.3f, 0.03f, 0.16f, 0.2f)}, {2}},
      {"both rows of the column below",
       {label, row("김영희", 0.1f, 0.03f, 0.19f, 0.23f), row("홍길동", 0.1f, 0.03f, 0.15f, 0.19f)}, {2, 1}},
      {"three heights down is too far", {label, row("홍길동", 0.1f, 0.03f, 0.26f, 0.3f)}, {}},
      {"below but right of the label's end", {label, row("홍길동", 0.17f, 0.03f, 0.16f, 0.2f)}, {}},
      {"the value beside the label and the column below",
       {label, row("홍길동", 0.2f, 0.03f, 0.1f, 0.14f), row("김영희", 0.1f, 0.03f, 0.16f, 0.2f)}, {2, 1}},
      {"a header word below is no value", {label, row("주소", 0.1f, 0.03f, 0.16f, 0.2f)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = mask::page_findings(c.rows, all, {});
    std::vector<Finding> want;
    for (const std::size_t k : c.boxed) mask::push_image_finding(want, c.rows[k], "name", 0, c.rows[k].extents.size());
    EXPECT_EQ(found, want);
  }
}

// A name found under its label is boxed again wherever the page holds it, as the same name in
// running text.
TEST(PageFindings, ANameFoundOnceIsBoxedWhereverThePageHoldsIt) {
  const pii::MaskOptions all;
  const std::vector<CharRow> rows = {row("성명", 0.1f, 0.03f, 0.1f, 0.14f), row("이영희", 0.3f, 0.03f, 0.1f, 0.14f),
                                     row("선정인 이영희 (인)", 0.5f, 0.02f, 0.8f, 0.84f),
                                     row("이영희님과 이영희", 0.1f, 0.02f, 0.6f, 0.64f)};
  const auto found = mask::page_findings(rows, all, pii::document_values({}, {rows}, all));
  std::vector<Finding> want;
  mask::push_image_finding(want, rows[1], "name", 0, 3);
  mask::push_image_finding(want, rows[2], "name", 4, 7);
  mask::push_image_finding(want, rows[3], "name", 0, 3);
  mask::push_image_finding(want, rows[3], "name", 6, 9);
  const auto place = [](const Finding& a, const Finding& b) { return std::tie(a.y1, a.x1) < std::tie(b.y1, b.x1); };
  std::vector<Finding> got = found;
  std::sort(got.begin(), got.end(), place);
  std::sort(want.begin(), want.end(), place);
  EXPECT_EQ(got, want);
}

// A name label's value beside it that does not pass for a name but is as short as one, without a
// digit, is the name misread: boxed all the same, unless the label's value was found under it; a number
// stays.
TEST(PageFindings, AShortValueBesideANameLabelIsBoxedAsAMisreadName) {
  const pii::MaskOptions all;
  const CharRow label = row("성명", 0.1f, 0.03f, 0.1f, 0.14f);
  const struct {
    const char* name;
    std::vector<CharRow> rows;
    std::vector<std::size_t> boxed;
  } cases[] = {
      {"one syllable read for three", {label, row("이", 0.3f, 0.03f, 0.1f, 0.14f)}, {1}},
      {"a name under the label wins", {label, row("(한글)", 0.3f, 0.03f, 0.1f, 0.14f), row("홍길동", 0.1f, 0.03f, 0.16f, 0.2f)}, {2}},
      {"a number is no misread name", {label, row("12", 0.3f, 0.03f, 0.1f, 0.14f)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Finding> want;
    for (const std::size_t k : c.boxed) mask::push_image_finding(want, c.rows[k], "name", 0, c.rows[k].extents.size());
    EXPECT_EQ(mask::page_findings(c.rows, all, {}), want);
  }
}

// On a form's signature line the word before the seal mark is a name, however the recogniser read
// the label before it and the name itself; a role standing there is no name.
TEST(PageFindings, TheWordBeforeASealMarkIsAName) {
  const pii::MaskOptions all;
  const struct {
    const char* row;
    std::size_t start, end;  // of the name; equal when none
  } cases[] = {
      {"진정인 겸면수 (인)", 4, 7},
      {"신청인 홍길동(서명)", 4, 7},
      {"대표이사 (인)", 0, 0},
      {"(인)", 0, 0},
      {"위 사람을 추천합니다 (인)", 0, 0},  // a word of five syllables is no name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    const std::vector<CharRow> rows = {row(c.row, 0.5f, 0.02f, 0.8f, 0.84f)};
    std::vector<Finding> want;
    mask::push_image_finding(want, rows[0], "name", c.start, c.end);
    EXPECT_EQ(mask::page_findings(rows, all, {}), want);
  }
}

// A table on a page: header cells over their columns, each cell its own row of text. The cells of a
// name or account column are boxed down to the end of the column; teams under a bare "담당", a
// column of addresses and a paragraph further down are left.
TEST(PageFindings, CellsUnderAColumnHeaderAreTheirValues) {
  const float w = 0.02f;
  std::vector<CharRow> rows = {
      row("성명", 0.10f, w, 0.10f, 0.12f),         row("담당", 0.30f, w, 0.10f, 0.12f),
      row("주소", 0.50f, w, 0.10f, 0.12f),         row("급여 계좌", 0.70f, w, 0.10f, 0.12f),
      row("백승우", 0.09f, w, 0.13f, 0.15f),       row("인사팀", 0.29f, w, 0.13f, 0.15f),
      row("서울 중구 세종대로 1", 0.45f, w, 0.13f, 0.15f), row("110-234-567890", 0.66f, w / 2, 0.13f, 0.15f),
      row("윤서진", 0.10f, w, 0.16f, 0.18f),       row("한지민", 0.30f, w, 0.16f, 0.18f),
      row("정다은", 0.10f, w, 0.40f, 0.42f),  // far below: another part of the page
  };
  const auto found = mask::page_findings(rows, {}, {});
  std::vector<Finding> want;
  for (const auto& [k, kind] : std::vector<std::pair<std::size_t, std::string>>{
           {4, "name"}, {8, "name"}, {9, "name"}, {7, "account"}}) {
    mask::push_image_finding(want, rows[k], kind, 0, rows[k].extents.size());
  }
  // The road address is the rules' own finding; the header "급여 계좌" beside "주소" is no address.
  for (const auto& span : pii::pii_rule_scan(rows[6].text, {})) mask::push_image_finding(want, rows[6], span.kind, span.start, span.end);
  const auto key = [](const Finding& f) { return std::make_tuple(f.x1, f.y1, f.kind); };
  std::vector<Finding> got(found.begin(), found.end());
  std::sort(got.begin(), got.end(), [&](const Finding& a, const Finding& b) { return key(a) < key(b); });
  std::sort(want.begin(), want.end(), [&](const Finding& a, const Finding& b) { return key(a) < key(b); });
  EXPECT_EQ(got, want);
}

TEST(PageFindings, EveryFurtherPlaceAValueOfTheDocumentStandsIsBoxed) {
  pii::MaskOptions all;
  all.phone_full = true;
  const CharRow phone = row("010-1234-5678", 0.1f, 0.02f, 0.3f, 0.34f);
  const CharRow signature = row("신청인 함소율 (인)", 0.1f, 0.02f, 0.5f, 0.54f);
  const CharRow sentence = row("함소율님께 보내는 물품", 0.1f, 0.02f, 0.6f, 0.64f);
  const CharRow lookalike = row("함소율이가 아닌 함소율과", 0.1f, 0.02f, 0.7f, 0.74f);
  const CharRow note = row("메모 1002-844-291177", 0.1f, 0.02f, 0.8f, 0.84f);
  const pii::FoundValues values = {{"name", "함소율"}, {"account", "1002-844-291177"}, {"phone", "010-1234-5678"}};

  const auto found = mask::page_findings({phone, signature, sentence, lookalike, note}, all, values);
  std::vector<Finding> want;
  mask::push_image_finding(want, phone, "phone", 0, 13);  // the rule's own finding, boxed once
  mask::push_image_finding(want, signature, "name", 4, 7);
  mask::push_image_finding(want, sentence, "name", 0, 3);
  mask::push_image_finding(want, lookalike, "name", 9, 12);
  mask::push_image_finding(want, note, "account", 3, 18);
  EXPECT_EQ(found, want);
}

}  // namespace
}  // namespace velmora
