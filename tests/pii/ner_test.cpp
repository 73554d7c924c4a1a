// The named-entity model against synthetic token classifiers (tests/fixtures/make_models.py): each
// vocabulary token carries one exact label with an exact probability, so every label sequence,
// window cut and filter can be set up by choosing words.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/models_dir.hpp"
#include "pii/ner.hpp"
#include "pii/pii.hpp"
#include "pii/rules.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/log.hpp"

namespace velmora::pii {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of NerEntity and not in the unnamed one below. The range is printed half-open, as the tests
// write it.
void PrintTo(const NerEntity& e, std::ostream* os) {
  *os << e.kind << "[" << e.start << "," << e.end << ") " << e.score;
}
}  // namespace velmora::pii

namespace velmora {
namespace {

namespace fs = std::filesystem;
using pii::DocFinding;
using pii::MaskOptions;

const fs::path kFixtures = fs::path(VELMORA_FIXTURES_DIR) / "models";

// The log of this test program, set once for the process.
const fs::path& test_log() {
  // Static locals are destroyed in reverse order, so the folder outlives the path below. Every
  // test of the process shares this one log, which is why they compare its growth and not its
  // whole content.
  static const testing::TempDir dir;
  static const fs::path file = [] {
    logging::set_log_path(dir / "app.log");
    // The path comes back from the logger, so the tests read the file it reports and not the one
    // they asked for.
    return logging::log_path();
  }();
  return file;
}

std::string log_text() {
  // A log that cannot be read counts as empty, so a snapshot taken before the first line is
  // written has size 0.
  auto text = files::read_all(test_log());
  return text ? *text : std::string();
}

std::size_t lines(const std::string& s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')); }

// A models folder holding the named-entity files; `model` names the fixture used as "pii_ner.onnx".
class NerFolder {
 public:
  // Copies let a test rewrite or delete its files without touching the fixtures. The model is
  // stored under one fixed name whichever fixture is chosen, and copy_file throws when a source is
  // missing, which fails the test at once.
  explicit NerFolder(const std::string& model = "pii_ner.onnx") {
    fs::copy_file(kFixtures / model, dir_ / "pii_ner.onnx");
    fs::copy_file(kFixtures / "pii_ner_tokenizer.json", dir_ / "pii_ner_tokenizer.json");
    fs::copy_file(kFixtures / "pii_ner_config.json", dir_ / "pii_ner_config.json");
  }
  const fs::path& path() const { return dir_.path(); }
  // Opening for output truncates, so the text replaces the copied file as a whole. The temporary
  // stream closes at the end of the statement, so the content is on disk before a model is loaded.
  void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }
  void remove(const std::string& name) const { fs::remove(dir_ / name); }
  engine::ModelsDir models_dir() const { return engine::ModelsDir::fixed(dir_.path()); }

 private:
  testing::TempDir dir_;
};

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

using Spans = std::vector<std::tuple<std::string, std::size_t, std::size_t>>;

// Scores are left out so that spans compare exactly; the order is kept, so an expectation also
// fixes the order of the entities.
Spans spans_of(const std::vector<pii::NerEntity>& entities) {
  Spans out;
  for (const auto& e : entities) out.emplace_back(e.kind, e.start, e.end);
  return out;
}

TEST(NerTag, LabelSequencesWordPieceAndFilters) {
  struct Case {
    const char* name;
    std::string text;
    Spans expected;
  };
  // Offsets count characters, not UTF-8 bytes: in "판교로 123 한가람" the address is [0,7), the blank is
  // 7 and the name is [8,11). The word limit is inclusive: 99 + 1 = 100 characters are still
  // split, 101 become one token over the whole word. In the last case the second name is missing
  // because "이영희" scores 0.94, not because of the separators.
  const Case cases[] = {
      {"B- at 0.96 is kept", "김철수", {{"name", 0, 3}}},
      {"B- at 0.94 is dropped", "이영희", {}},
      {"B- then I- inside a word", "박민수", {{"name", 0, 3}}},
      {"O then I- starts at the second token", "최지우", {{"name", 1, 3}}},
      {"two B- give two entities", "강민서연", {{"name", 0, 2}, {"name", 2, 4}}},
      {"B-ADDRESS, I-ADDRESS, then I-PERSON", "판교로 123 한가람", {{"address", 0, 7}, {"name", 8, 11}}},
      {"unknown type and short label are outside", "회사 엑스", {}},
      {"five-character name", "김가나다라", {}},
      {"name with a Latin letter", "김철A", {}},
      {"name beginning with 직원", "직원", {}},
      {"name beginning with a stop word", "정원호", {}},
      {"two-character name keeps a stop suffix", "황실", {{"name", 0, 2}}},
      {"three-character name with a stop suffix", "김철과", {}},
      {"address without a digit", "서울특별시강남", {}},
      {"address of four characters", "가로12", {}},
      {"word of 100 characters is split", repeat("가", 99) + "1", {}},
      {"word of 101 characters is one [UNK]", repeat("가", 100) + "1", {{"address", 0, 101}}},
      {"word without decomposition is one [UNK]", "판교로77길가", {{"address", 0, 7}}},
      {"blanks and controls separate words", "김철수\t\x01이영희", {{"name", 0, 3}}},
  };
  // Both fixtures must give the same entities; they differ in whether the model takes token type
  // ids, and the flag read at load has to follow that.
  for (const char* model : {"pii_ner.onnx", "pii_ner_tti.onnx"}) {
    const NerFolder folder(model);
    // Each model gets a new slot, so that the second fixture is loaded and not answered from the
    // first one's slot.
    pii::NerSlot slot;
    const pii::NerModel* ner = pii::ner_init_once(slot, folder.models_dir());
    ASSERT_NE(ner, nullptr) << model;
    EXPECT_EQ(ner->takes_token_type_ids, std::string(model) == "pii_ner_tti.onnx");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(model) + ": " + c.name);
      const auto entities = pii::ner_tag(*ner, c.text);
      ASSERT_TRUE(entities) << entities.error();
      EXPECT_EQ(spans_of(*entities), c.expected);
    }
    // Spans carry no score, so one is checked here, with a tolerance for float rounding. The size
    // is tested first because front() on an empty vector is undefined.
    const auto kept = pii::ner_tag(*ner, "김철수");
    ASSERT_TRUE(kept && kept->size() == 1u);
    EXPECT_NEAR(kept->front().score, 0.96F, 1e-5F);
  }
}

// 300 tokens run as windows of 254 and 46; a name across the cut becomes two names, each kept
// on its own, while the same words inside one window make one entity with a blank (dropped).
TEST(NerTag, WindowsOf254Tokens) {
  const NerFolder folder;
  pii::NerSlot slot;
  const pii::NerModel* ner = pii::ner_init_once(slot, folder.models_dir());
  ASSERT_NE(ner, nullptr);
  // Each word is one token. The 253 fillers take 506 characters, so "윤서" at [506,508) is token
  // 254, the last of the first window, and "서아" at [509,511) opens the second.
  const std::string across = repeat("말 ", 253) + "윤서 서아 " + repeat("말 ", 45);
  const auto split = pii::ner_tag(*ner, across);
  ASSERT_TRUE(split);
  EXPECT_EQ(spans_of(*split), (Spans{{"name", 506, 508}, {"name", 509, 511}}));
  // One filler fewer in front makes the two words tokens 253 and 254, both in the first window;
  // the total stays 252 + 2 + 46 = 300.
  const auto inside = pii::ner_tag(*ner, repeat("말 ", 252) + "윤서 서아 " + repeat("말 ", 46));
  ASSERT_TRUE(inside);
  EXPECT_EQ(spans_of(*inside), Spans{});
  // Text without a word is a success with no entities, not an error.
  const auto empty = pii::ner_tag(*ner, " \n\t");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(NerTag, PreSplitAndWordPiece) {
  const std::u32string text = U"가,나 中文\u3001ab\u00A0c";
  const std::vector<char32_t> chars(text.begin(), text.end());
  using Words = std::vector<std::pair<std::size_t, std::size_t>>;
  // Punctuation and each Chinese character stand as words of their own, while "ab" stays whole at
  // [7,9). The no-break space at 9 separates like a blank and belongs to no word.
  EXPECT_EQ(pii::pre_split(chars), (Words{{0, 1}, {1, 2}, {2, 3}, {4, 5}, {5, 6}, {6, 7}, {7, 9}, {10, 11}}));

  // Longest piece first; a word that cannot be finished drops its pieces for one "[UNK]".
  const pii::Vocab vocab = {{"[UNK]", 1}, {"a", 6}, {"##b", 7}, {"##bc", 8}};
  const std::u32string words = U"ab abc abx";
  const std::vector<char32_t> wchars(words.begin(), words.end());
  // In "abc" the piece "##bc" wins over "##b", giving [4,6). In "abx" both "a" and "##b" match,
  // but "x" does not, so the whole word [7,10) becomes id 1.
  EXPECT_EQ(pii::word_piece(wchars, pii::pre_split(wchars), vocab, 1, 100),
            (std::vector<pii::TokenRange>{{6, 0, 1}, {7, 1, 2}, {6, 3, 4}, {8, 4, 6}, {1, 7, 10}}));
  // With a limit of 2, "ab" is still split, but "abc" has three characters and becomes unknown
  // although its pieces exist.
  EXPECT_EQ(pii::word_piece(wchars, pii::pre_split(wchars), vocab, 1, 2),
            (std::vector<pii::TokenRange>{{6, 0, 1}, {7, 1, 2}, {1, 3, 6}, {1, 7, 10}}));
}

// An output that is not float, or has fewer rows than ids, fails the text instead of being read
// past its end; the document goes on with its rule findings.
TEST(NerTag, OutputBreakingTheContractFailsTheText) {
  struct Case {
    const char* model;
    const char* error;
  };
  const Case cases[] = {
      {"pii_ner_int.onnx", "이름 인식 출력이 float 가 아닙니다"},
      {"pii_ner_short.onnx", "이름 인식 출력이 짧습니다"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const NerFolder folder(c.model);
    pii::NerSlot slot;
    const pii::NerModel* ner = pii::ner_init_once(slot, folder.models_dir());
    // Loading succeeds for both fixtures; the output is only judged when a text is run.
    ASSERT_NE(ner, nullptr);
    const auto tagged = pii::ner_tag(*ner, "김철수");
    ASSERT_FALSE(tagged);
    EXPECT_EQ(tagged.error(), c.error);

    const std::vector<std::string> paragraphs = {"김철수 010-1234-5678"};
    auto findings = pii::find_rule_spans(paragraphs, {});
    // Copied first because find_ner_spans changes the list in place; equality afterwards shows
    // that the failed text added and altered nothing.
    const auto rules_only = findings;
    pii::find_ner_spans(slot, folder.models_dir(), paragraphs, {}, findings);
    EXPECT_EQ(findings, rules_only);
  }
}

std::vector<std::tuple<std::string, std::size_t, std::size_t, std::size_t>> findings_of(
    const std::vector<DocFinding>& findings) {
  std::vector<std::tuple<std::string, std::size_t, std::size_t, std::size_t>> out;
  for (const auto& f : findings) out.emplace_back(f.kind, f.para, f.a, f.b);
  return out;
}

TEST(FindNerSpans, AddsModelFindingsBesideTheRules) {
  const NerFolder folder;
  // The label and its blank take four characters, so the rule's name is [4,7). The blank paragraph
  // gives nothing but keeps its index, which leaves the last one at 3.
  const std::vector<std::string> paragraphs = {"성명: 김철수", "김철수", "  ", "판교로 123 한가람"};
  struct Case {
    const char* name;
    std::vector<std::string> kinds;
    std::vector<std::tuple<std::string, std::size_t, std::size_t, std::size_t>> expected;
  };
  const Case cases[] = {
      {"all kinds: the rule finding wins the overlap",
       {},
       {{"name", 0, 4, 7}, {"name", 1, 0, 3}, {"address", 3, 0, 7}, {"name", 3, 8, 11}}},
      {"addresses only", {"address"}, {{"address", 3, 0, 7}}},
  };
  pii::NerSlot slot;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MaskOptions options;
    options.kinds = c.kinds;
    auto findings = pii::find_rule_spans(paragraphs, options);
    pii::find_ner_spans(slot, folder.models_dir(), paragraphs, options, findings);
    EXPECT_EQ(findings_of(findings), c.expected);
    for (const auto& f : findings) {
      if (f.para == 0) continue;  // the rule finding has its preview
      EXPECT_EQ(f.preview, "");
      EXPECT_EQ(f.label, pii::kind_label(f.kind));
      EXPECT_TRUE(f.on);
    }
  }
}

TEST(NerLoad, MissingModelIsAbsentWithoutALogLine) {
  const NerFolder folder;
  folder.remove("pii_ner.onnx");
  // Reading the log also sets its path, so this must come before the search that might write to
  // it.
  const std::string before = log_text();
  pii::NerSlot slot;
  const std::vector<std::string> paragraphs = {"성명: 김철수 010-1234-5678", "김철수"};
  auto findings = pii::find_rule_spans(paragraphs, {});
  const auto rules_only = findings;
  pii::find_ner_spans(slot, folder.models_dir(), paragraphs, {}, findings);
  EXPECT_EQ(findings, rules_only);
  EXPECT_EQ(log_text(), before);
}

TEST(NerLoad, BrokenFilesLeaveTheModelAbsentWithOneInfoLine) {
  struct Case {
    const char* name;
    std::string file;
    std::string content;
    std::string error;  // "" when only the reader's own text can be named
  };
  // Each case spoils one file and leaves the other two good, so the error can only come from that
  // file.
  const Case cases[] = {
      {"tokenizer not JSON", "pii_ner_tokenizer.json", "{", ""},
      {"no vocabulary", "pii_ner_tokenizer.json", R"({"model": {"vocab": []}})", "vocab 없음"},
      {"no [CLS]", "pii_ner_tokenizer.json", R"({"model": {"vocab": {"[UNK]": 0, "[SEP]": 1}}})", "[CLS] 없음"},
      {"no labels", "pii_ner_config.json", R"({"labels": {}})", "id2label 없음"},
      {"negative label id", "pii_ner_config.json", R"({"id2label": {"0": "O", "-1": "B-PERSON"}})", "id2label 번호"},
      {"lone plus", "pii_ner_config.json", R"({"id2label": {"+": "O"}})", "id2label 번호"},
      {"label id overflow", "pii_ner_config.json", R"({"id2label": {"99999999999999999999": "O"}})", "id2label 번호"},
  };
  test_log();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NerFolder folder;
    folder.write(c.file, c.content);
    const std::string before = log_text();
    pii::NerSlot slot;
    EXPECT_EQ(pii::ner_init_once(slot, folder.models_dir()), nullptr);
    // The line count below covers both calls, so a second attempt that logged again would fail it.
    EXPECT_EQ(pii::ner_init_once(slot, folder.models_dir()), nullptr);  // not retried
    const std::string logged = log_text().substr(before.size());
    EXPECT_EQ(lines(logged), 1u) << logged;
    const std::string prefix = "[INFO] 이름 인식 모델을 못 읽음 (규칙만 씀): ";
    // Searched for, not compared from the start, so whatever precedes the level on the line does
    // not matter.
    const auto at = logged.find(prefix);
    ASSERT_NE(at, std::string::npos) << logged;
    if (!c.error.empty()) {
      EXPECT_EQ(logged.substr(at + prefix.size()), c.error + "\n");
    }
  }
}

TEST(NerLoad, LabelsAndVocabularyAsWritten) {
  const NerFolder folder;
  folder.write("pii_ner_config.json", R"({"id2label": {"+2": "B-NAME", "0": "O", "7": "I-NAME", "1": 5}})");
  folder.write("pii_ner_tokenizer.json",
               R"({"model": {"max_input_chars_per_word": -3, "vocab": {"[UNK]": 1, "[CLS]": 2, "[SEP]": 3,
                  "a": 1.5, "b": 18446744073709551615, "c": 4, "c": 9}}})");
  pii::NerSlot slot;
  const pii::NerModel* ner = pii::ner_init_once(slot, folder.models_dir());
  ASSERT_NE(ner, nullptr);
  // Four entries give four places: "+2" is read as 2, the non-text value at 1 becomes "O", 7 lies
  // beyond the end and is dropped, and 3, which no key names, stays empty.
  EXPECT_EQ(ner->labels, (std::vector<std::string>{"O", "O", "B-NAME", ""}));
  EXPECT_EQ(ner->max_input_chars_per_word, 100u);
  // "a" is no integer and "b" exceeds a signed 64-bit value, so neither is kept; of the two "c"
  // entries the later wins.
  EXPECT_EQ(ner->vocab.size(), 4u);
  EXPECT_EQ(ner->vocab.at("c"), 9);
  EXPECT_EQ(ner->cls_id, 2);
  EXPECT_EQ(pii::vocab_token_id(ner->vocab, "[MASK]").error(), "[MASK] 없음");
}

}  // namespace
}  // namespace velmora
