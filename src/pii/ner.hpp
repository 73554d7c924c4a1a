#pragma once
// The named-entity model: a token-classification model of the BERT kind ("pii_ner.onnx" with its
// "pii_ner_tokenizer.json" and "pii_ner_config.json" in the models folder) that finds personal
// names and addresses in running text. It is optional: without its files everything works with
// the rules alone.
//
// The model is loaded at most once per process into a slot that AppState owns; callers that come
// while it loads wait for it. Tokenising and filtering run on the caller's thread; the session runs
// one window of at most 256 ids at a time, behind its own lock, on 2 CPU threads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pii/rules.hpp"
#include "util/result.hpp"

namespace velmora::engine {
class ModelsDir;
class Session;
}  // namespace velmora::engine

namespace velmora::pii {

inline constexpr std::string_view kNerModelFile = "pii_ner.onnx";
inline constexpr std::string_view kNerTokenizerFile = "pii_ner_tokenizer.json";
inline constexpr std::string_view kNerConfigFile = "pii_ner_config.json";

// Words a model name may neither begin nor end with; words it may not begin with; words a name of
// three or four characters may not end with.
extern const std::vector<std::string_view> NER_NAME_STOP_WORDS;
extern const std::vector<std::string_view> NER_NAME_STOP_PREFIXES;
extern const std::vector<std::string_view> NER_NAME_STOP_SUFFIXES;

using Vocab = std::unordered_map<std::string, std::int64_t>;

struct NerModel {
  std::unique_ptr<engine::Session> session;  // runs behind its own lock
  bool takes_token_type_ids = false;
  Vocab vocab;
  std::int64_t unk_id = 0;
  std::int64_t cls_id = 0;
  std::int64_t sep_id = 0;
  std::size_t max_input_chars_per_word = 100;
  std::vector<std::string> labels;  // by label id

  NerModel();
  ~NerModel();
  NerModel(NerModel&&) noexcept;
  NerModel& operator=(NerModel&&) noexcept;
};

struct NerEntity {
  std::string kind;  // kName or kAddress
  std::size_t start = 0;
  std::size_t end = 0;
  float score = 0;  // the lowest token probability
  bool operator==(const NerEntity&) const = default;
};

// The process-wide model slot: filled once, then the model or absent until the process ends.
struct NerSlot {
  std::once_flag once;
  std::unique_ptr<const NerModel> model;  // null: absent
};

// The id of a special token, or "{token} 없음".
Result<std::int64_t> vocab_token_id(const Vocab& vocab, std::string_view token);

// Loads the three files of `models_dir`. No model file: absent, nothing logged. Any other failure:
// absent, with one INFO line "이름 인식 모델을 못 읽음 (규칙만 씀): {error}".
std::unique_ptr<const NerModel> ner_load(const std::filesystem::path& models_dir);

// Fills the slot on first use (ner_load), and gives the model or nullptr when it is absent.
const NerModel* ner_init_once(NerSlot& slot, const engine::ModelsDir& models_dir);

// The words of a text as character ranges [start, end): control characters and white space
// separate words; punctuation and CJK ideographs are words of their own.
struct TokenRange {
  std::int64_t id = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const TokenRange&) const = default;
};
std::vector<std::pair<std::size_t, std::size_t>> pre_split(const std::vector<char32_t>& chars);
// WordPiece over the words: longest piece first, "##" inside a word, "[UNK]" for a word too long
// or without a decomposition.
std::vector<TokenRange> word_piece(const std::vector<char32_t>& chars,
                                   const std::vector<std::pair<std::size_t, std::size_t>>& words,
                                   const Vocab& vocab, std::int64_t unk_id, std::size_t max_chars_per_word);

// The entities of one text, in text order, after the thresholds and stop lists; or the error of
// the first window that failed.
Result<std::vector<NerEntity>> ner_tag(const NerModel& model, std::string_view text);

// Fills the slot when needed, then adds the model's findings (empty previews) to the rule findings
// of the same paragraphs, skipping disabled kinds and anything overlapping a finding of its
// paragraph, and sorts by (para, a). Nothing happens when the model is absent; a paragraph whose
// tagging fails is skipped.
void find_ner_spans(NerSlot& slot, const engine::ModelsDir& models_dir, const std::vector<std::string>& paragraphs,
                    const MaskOptions& options, std::vector<DocFinding>& findings);

}  // namespace velmora::pii
