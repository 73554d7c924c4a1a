// Loading the named-entity model: session, vocabulary and labels, once per process.
#include <fmt/format.h>

#include <limits>

#include "engine/models_dir.hpp"
#include "engine/session_builder.hpp"
#include "pii/ner.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace velmora::pii {

namespace fs = std::filesystem;
using json::Json;

namespace {

// Builds a NerModel from three files in one directory: the network, a tokenizer JSON and a config
// JSON. load_files creates the session first, then reads the vocabulary and labels, and last looks
// up the ids of the special tokens in that vocabulary. Errors travel up as Results until ner_load
// turns them into one log line and a null pointer, so a caller gets a completely filled model or
// none. ner_init_once stores that outcome in the caller's slot, where later calls find it.
constexpr unsigned kSessionThreads = 2;
constexpr std::size_t kDefaultMaxCharsPerWord = 100;

Result<Json> read_json_file(const fs::path& path) {
  auto bytes = files::read_all(path);
  if (!bytes) return std::move(bytes).take_error();
  // Vocabularies written by other tools may repeat a token; the last id counts.
  return json::parse_strict(*bytes, {.refuse_bom = false, .refuse_duplicate_keys = false});
}

// An entry whose id is not an integer is left out, so its token later counts as not found.
// Negative integers are kept.
Vocab read_vocab(const Json& vocab) {
  Vocab out;
  for (const auto& [token, id] : vocab.items()) {
    if (id.is_number_unsigned()) {
      const auto u = id.get<std::uint64_t>();
      // An id above 2^63 - 1 does not fit the signed type the tensors use, so the entry is skipped
      // before the cast.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) continue;
      out[token] = static_cast<std::int64_t>(u);
    } else if (id.is_number_integer()) {
      out[token] = id.get<std::int64_t>();
    }
  }
  return out;
}

// A label id written as a decimal text, one leading '+' allowed.
Result<std::uint64_t> label_index(std::string_view key) {
  // "+3" gives 3; "+" alone leaves an empty key and "++3" a second sign, and both are refused.
  if (key.starts_with('+')) key.remove_prefix(1);
  if (key.empty()) return fail("id2label 번호");
  std::uint64_t n = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return fail("id2label 번호");
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying: with n = 1844674407370955161 a final 5 still fits in
    // 64 bits, a final 6 does not.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return fail("id2label 번호");
    n = n * 10 + digit;
  }
  return n;
}

Result<std::vector<std::string>> read_labels(const Json& id2label) {
  // One slot per entry, so ids are expected to run from 0 without gaps. With the keys "0", "1" and
  // "5" there are three slots: 5 is skipped and slot 2 stays empty, which read_label takes as
  // outside.
  std::vector<std::string> labels(id2label.size());
  for (const auto& [key, value] : id2label.items()) {
    auto index = label_index(key);
    if (!index) return std::move(index).take_error();
    if (*index >= labels.size()) continue;
    labels[*index] = value.is_string() ? value.get<std::string>() : std::string("O");
  }
  return labels;
}

Result<std::unique_ptr<NerModel>> load_files(const fs::path& dir) {
  auto model = std::make_unique<NerModel>();
  const fs::path model_path = dir / kNerModelFile;
  auto bytes = engine::read_model_bytes(model_path);
  if (!bytes) return fail(bytes.error().display());
  auto session = engine::build_cpu_session(*bytes, model_path, kSessionThreads);
  if (!session) return fail(session.error().display());
  model->session = std::move(*session);
  // tag_window passes the third tensor only to a model that has an input of this name.
  model->takes_token_type_ids = model->session->input_index("token_type_ids").has_value();

  auto tokenizer = read_json_file(dir / kNerTokenizerFile);
  if (!tokenizer) return std::move(tokenizer).take_error();
  auto config = read_json_file(dir / kNerConfigFile);
  if (!config) return std::move(config).take_error();

  // Points into tokenizer, which must therefore outlive the reading of the word limit further
  // down.
  const Json* wordpiece = tokenizer->is_object() && tokenizer->contains("model") ? &(*tokenizer)["model"] : nullptr;
  if (wordpiece == nullptr || !wordpiece->is_object() || !wordpiece->contains("vocab") ||
      !(*wordpiece)["vocab"].is_object()) {
    return fail("vocab 없음");
  }
  model->vocab = read_vocab((*wordpiece)["vocab"]);
  if (!config->is_object() || !config->contains("id2label") || !(*config)["id2label"].is_object()) {
    return fail("id2label 없음");
  }
  auto labels = read_labels((*config)["id2label"]);
  if (!labels) return std::move(labels).take_error();
  model->labels = std::move(*labels);

  // Each pair carries the address of the field to fill. A vocabulary without one of these tokens
  // fails the load, as tagging cannot do without them: two frame every window, the third stands
  // for unknown words.
  for (auto [token, id] : {std::pair{"[UNK]", &model->unk_id}, std::pair{"[CLS]", &model->cls_id},
                           std::pair{"[SEP]", &model->sep_id}}) {
    auto found = vocab_token_id(model->vocab, token);
    if (!found) return std::move(found).take_error();
    *id = *found;
  }
  // The default holds when the key is absent or is not an unsigned number, such as -1 or a string.
  model->max_input_chars_per_word = kDefaultMaxCharsPerWord;
  if (wordpiece->contains("max_input_chars_per_word")) {
    const Json& limit = (*wordpiece)["max_input_chars_per_word"];
    if (limit.is_number_unsigned()) model->max_input_chars_per_word = limit.get<std::size_t>();
  }
  return model;
}

}  // namespace

NerModel::NerModel() = default;
NerModel::~NerModel() = default;
NerModel::NerModel(NerModel&&) noexcept = default;
NerModel& NerModel::operator=(NerModel&&) noexcept = default;

Result<std::int64_t> vocab_token_id(const Vocab& vocab, std::string_view token) {
  const auto it = vocab.find(std::string(token));
  if (it == vocab.end()) return fail(fmt::format("{} 없음", token));
  return it->second;
}

// The error_code overload does not throw on a failed check: a path that cannot be examined counts
// as absent and gives null without a log line.
std::unique_ptr<const NerModel> ner_load(const fs::path& models_dir) {
  std::error_code ec;
  if (!fs::exists(models_dir / kNerModelFile, ec)) return nullptr;
  auto loaded = load_files(models_dir);
  if (!loaded) {
    logging::log_line("INFO", logging::format_capped("이름 인식 모델을 못 읽음 (규칙만 씀): {}", loaded.error()));
    return nullptr;
  }
  return std::move(*loaded);
}

// Concurrent first callers wait until one load has finished, then read the same pointer, which the
// slot owns. A null result is kept too, so a model file added later is not picked up through this
// slot.
const NerModel* ner_init_once(NerSlot& slot, const engine::ModelsDir& models_dir) {
  std::call_once(slot.once, [&] { slot.model = ner_load(models_dir()); });
  return slot.model.get();
}

}  // namespace velmora::pii
