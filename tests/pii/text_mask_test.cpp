/*
 * Runs masking and pseudonymising over short lists of paragraphs and compares the returned texts
 * and the counts kept per kind. The fixture passes both calls the same model slot and a temporary
 * models folder, which a test can fill before its first call. Masking puts stars over characters
 * in place, while pseudonyms replace a whole finding with a tag whose number belongs to its kind
 * and to that one call. The last test works a level lower, on the two steps that turn spans into
 * character positions and positions into stars.
 */
#include "pii/ner.hpp"
#include "pii/pii.hpp"
#include "pii/text_mask.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/models_dir.hpp"
#include "support/fixed_clock.hpp"
#include "support/temp_dir.hpp"
#include "util/text.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using pii::DocSpan;
using pii::MaskOptions;
using pii::PiiTextResult;
using Counts = std::map<std::string, std::size_t>;

const fs::path kModelFixtures = fs::path(VELMORA_FIXTURES_DIR) / "models";

// Every test here runs without the named-entity model unless it copies the synthetic one in.
class TextMask : public ::testing::Test {
 protected:
  PiiTextResult mask(const std::vector<std::string>& paras, const MaskOptions& options = {}) {
    return pii::mask_pii_text(slot_, models(), paras, options);
  }
  PiiTextResult pseudonyms(const std::vector<std::string>& paras, const MaskOptions& options = {}) {
    return pii::pseudonymize_pii_text(slot_, models(), paras, options);
  }
  engine::ModelsDir models() const { return engine::ModelsDir::fixed(dir_.path()); }
  // Has to run at most once in a test, since copy_file throws when the target is already there.
  // Call it before the first mask or pseudonyms call, as the model test does.
  void add_synthetic_model() {
    for (const char* name : {"pii_ner.onnx", "pii_ner_tokenizer.json", "pii_ner_config.json"})
      fs::copy_file(kModelFixtures / name, dir_.path() / name);
  }

 private:
  // Declared before slot_, so the slot is destroyed first, while this folder object still exists.
  testing::TempDir dir_;
  pii::NerSlot slot_;
};

TEST_F(TextMask, MasksPhoneMiddleGroupByDefaultAndWholeNumberWhenFull) {
  // By default 010 and 5678 stay readable. With phone_full the 13 characters of the number,
  // hyphens included, become 13 stars; either way it counts as one finding.
  const auto plain = mask({"연락처 010-1234-5678"});
  EXPECT_EQ(plain.paragraphs, std::vector<std::string>{"연락처 010-****-5678"});
  EXPECT_EQ(plain.counts, (Counts{{"전화번호", 1}}));

  MaskOptions full;
  full.phone_full = true;
  const auto whole = mask({"연락처 010-1234-5678"}, full);
  EXPECT_EQ(whole.paragraphs, std::vector<std::string>{"연락처 *************"});
  EXPECT_EQ(whole.counts, (Counts{{"전화번호", 1}}));
}

TEST_F(TextMask, ParagraphWithoutFindingsIsCopiedByteForByte) {
  // The carriage return, the doubled blanks, the closing tab and the byte 0xFF, which is not
  // UTF-8, would each show a paragraph that was decoded, trimmed or rebuilt. The paragraph beside
  // it does have a finding, so the copy is decided for each paragraph and not for the whole call.
  const std::string odd = std::string("회의 안내\r\n  끝 ") + "\xff" + "\t";
  const auto r = mask({odd, "연락처 010-1234-5678"});
  ASSERT_EQ(r.paragraphs.size(), 2u);
  EXPECT_EQ(r.paragraphs[0], odd);
  const auto p = pseudonyms({odd});
  EXPECT_EQ(p.paragraphs, std::vector<std::string>{odd});
  EXPECT_TRUE(p.counts.empty());

  const auto empty = mask({});
  EXPECT_TRUE(empty.paragraphs.empty());
  EXPECT_TRUE(empty.counts.empty());
  EXPECT_TRUE(pseudonyms({}).paragraphs.empty());
}

TEST_F(TextMask, SameNameSharesOneNumberAndNumberingRestartsPerCallAndKind) {
  const std::vector<std::string> paras = {"홍길동님 께서 오셨다", "홍길동님 과 김영희님 이 왔다", "연락처 010-1234-5678"};
  const auto r = pseudonyms(paras);
  EXPECT_EQ(r.paragraphs, (std::vector<std::string>{"[이름1]님 께서 오셨다", "[이름1]님 과 [이름2]님 이 왔다",
                                                    "연락처 [전화번호1]"}));
  // Counts go by finding and not by distinct value: 홍길동 twice and 김영희 once make 3 names under two
  // numbers.
  EXPECT_EQ(r.counts, (Counts{{"이름", 3}, {"전화번호", 1}}));

  // A second call starts again at 1.
  const auto again = pseudonyms({"김영희님 이 왔다"});
  // 김영희 was number 2 in the call before and is number 1 here, so nothing is carried over between
  // calls.
  EXPECT_EQ(again.paragraphs, std::vector<std::string>{"[이름1]님 이 왔다"});
}

TEST_F(TextMask, HyphenAndBlankFormsOfOneNumberShareAPseudonymWhateverTheOptions) {
  MaskOptions partial;  // rrnFull, phoneFull and cardFull all false: pseudonyms still take the whole number
  const auto r = pseudonyms({"연락처 010-1234-5678", "연락처 010 1234 5678", "연락처 010-9999-0000"}, partial);
  EXPECT_EQ(r.paragraphs,
            (std::vector<std::string>{"연락처 [전화번호1]", "연락처 [전화번호1]", "연락처 [전화번호2]"}));
  // Three findings under two numbers: the first two forms differ in their separators alone and
  // share one.
  EXPECT_EQ(r.counts, (Counts{{"전화번호", 3}}));
}

TEST_F(TextMask, PseudonymOverlappingThePreviousOneWidensItOverBoth) {
  // The passport number ends inside the e-mail address that starts with it.
  const auto r = pseudonyms({"여권 M12345678@example.com 확인"});
  // After the three characters of "여권 " the passport number takes 3 to 12 and the address 3 to 24.
  // The tag of the first finding is stretched to 24, as stopping at 12 would leave "@example.com"
  // in the text. Both findings are still counted.
  EXPECT_EQ(r.paragraphs, std::vector<std::string>{"여권 [여권번호1] 확인"});
  EXPECT_EQ(r.counts, (Counts{{"여권번호", 1}, {"이메일", 1}}));
}

TEST_F(TextMask, ModelFindingsAreMaskedAfterTheRules) {
  add_synthetic_model();
  // The first paragraph is a bare name with no label to go by; the second has the label 성명. The
  // count of 2 is one for each place.
  const auto r = mask({"김철수", "성명: 김철수"});
  EXPECT_EQ(r.paragraphs, (std::vector<std::string>{"***", "성명: ***"}));
  EXPECT_EQ(r.counts, (Counts{{"이름", 2}}));
  const auto p = pseudonyms({"김철수", "성명: 김철수"});
  EXPECT_EQ(p.paragraphs, (std::vector<std::string>{"[이름1]", "성명: [이름1]"}));
}

TEST(MaskedCharPositions, KeepsNonBlankCharactersOfThisParagraphOnly) {
  struct Case {
    const char* name;
    std::vector<DocSpan> spans;
    std::string text;
    std::vector<std::size_t> expected;
    std::string masked;
  };
  // A span is a paragraph, a start and an end that is not included. Positions come back in order
  // and without repeats: over the three characters of 가나다, the spans 1 to 3, 0 to 2 and 2 to 99
  // give 0, 1 and 2. A span whose end is not past its start gives nothing.
  const Case cases[] = {
      {"blank inside the range stays", {{0, 0, 4}}, "홍길 동입니다", {0, 1, 3}, "**\u0020*입니다"},
      {"other paragraph and empty range", {{1, 0, 3}, {0, 2, 2}, {0, 3, 1}}, "홍길동", {}, "홍길동"},
      {"overlapping and beyond the end", {{0, 1, 3}, {0, 0, 2}, {0, 2, 99}}, "가나다", {0, 1, 2}, "***"},
      {"ideographic space and no-break space", {{0, 0, 4}}, "가\u3000나\u00a0", {0, 2}, "*\u3000*\u00a0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto positions = pii::masked_char_positions(c.spans, 0, c.text);
    EXPECT_EQ(positions, c.expected);
    const auto masked = pii::apply_char_mask(c.text, positions);
    EXPECT_EQ(masked, c.masked);
    // One star stands for one code point, so offsets counted in characters still fit the masked
    // text, though its bytes shrink.
    EXPECT_EQ(text::code_point_count(masked), text::code_point_count(c.text));
  }
}

}  // namespace
}  // namespace velmora
