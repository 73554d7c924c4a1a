// Tagging one text with the named-entity model: pre-split, WordPiece, windows of 254 tokens,
// per-token labels into entity spans, then the thresholds and stop lists.
#include <algorithm>
#include <cmath>

#include "engine/models_dir.hpp"
#include "engine/session.hpp"
#include "pii/ner.hpp"
#include "util/text.hpp"

namespace velmora::pii {

namespace {

// Finds names and addresses in text with the loaded model. ner_tag decodes the text into
// characters, pre_split cuts them into words, word_piece turns the words into vocabulary ids, and
// tag_window runs up to 254 ids at a time, adding entities to one list that keeps then filters.
// find_ner_spans does this for each paragraph that is not blank and merges the results into
// findings that are already there. Positions are indexes into the decoded characters all the way
// through, not byte offsets, and ranges exclude their end.
constexpr std::size_t kWindowTokens = 254;
// This bound holds for both kinds, the next one for names on top of it: at 0.8 an address can
// pass, a name cannot.
constexpr float kMinScore = 0.7F;
constexpr float kMinNameScore = 0.95F;
constexpr std::size_t kMinAddressChars = 6;

bool in(char32_t c, char32_t lo, char32_t hi) { return c >= lo && c <= hi; }

// These characters end a word and yield no token themselves, unlike punctuation, which becomes a
// word of its own.
bool drops(char32_t c) {
  return c == 0 || c == 0xFFFD || in(c, 0x01, 0x1F) || in(c, 0x7F, 0x9F) || text::is_white_space(c);
}

// In ASCII the range alone decides, so '$' and '+' count as punctuation. Beyond it a character
// must lie in a listed range and also be punctuation to the text helper.
bool is_punct(char32_t c) {
  if (in(c, 33, 47) || in(c, 58, 64) || in(c, 91, 96) || in(c, 123, 126)) return true;
  const bool ranged = in(c, 0x00A1, 0x00BF) || in(c, 0x2010, 0x205E) || in(c, 0x3001, 0x30FB) ||
                      in(c, 0xFE10, 0xFE6B) || in(c, 0xFF01, 0xFF65);
  return ranged && text::is_punctuation(c);
}

// Hangul syllables lie outside these ranges, so a Korean word stays whole for word_piece, while
// each ideograph is split off as its own word.
bool is_cjk(char32_t c) {
  return in(c, 0x4E00, 0x9FFF) || in(c, 0x3400, 0x4DBF) || in(c, 0x20000, 0x2A6DF) || in(c, 0xF900, 0xFAFF) ||
         in(c, 0x2F800, 0x2FA1F);
}

std::string utf8_of(const std::vector<char32_t>& chars, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) text::append_utf8(out, chars[i]);
  return out;
}

// A label's kind: the type after the two-character prefix; nullopt for outside.
struct Label {
  std::string_view kind;  // empty: outside
  bool continues = false;
};

// "B-PERSON" starts a name and "I-ADDRESS" continues an address. An id past the label list, a
// label under three bytes or another type is outside. The returned kind refers to the kind
// constants, not to the model's strings.
Label read_label(const NerModel& model, std::size_t id) {
  if (id >= model.labels.size()) return {};
  const std::string_view label = model.labels[id];
  if (label.size() < 3) return {};
  const std::string_view prefix = label.substr(0, 2);
  const std::string_view type = label.substr(2);
  Label out;
  if (type == "PERSON" || type == "NAME") {
    out.kind = kName;
  } else if (type == "ADDRESS") {
    out.kind = kAddress;
  } else {
    return {};
  }
  out.continues = prefix == "I-" || prefix == "E-";
  return out;
}

bool begins_or_ends_with(std::string_view t, const std::vector<std::string_view>& words, bool ends) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    return t.starts_with(w) || (ends && t.ends_with(w));
  });
}

bool keeps(const NerEntity& e, const std::vector<char32_t>& chars) {
  if (e.score < kMinScore) return false;
  const std::string whole = utf8_of(chars, e.start, e.end);
  const std::string_view t = text::trim(whole);
  const std::size_t n = text::code_point_count(t);
  if (e.kind == kAddress) {
    // "서울시 강남구" has seven characters but no digit and is dropped; "서울시 강남구 12" passes.
    return n >= kMinAddressChars && std::any_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  if (n < 2 || n > 4 || e.score < kMinNameScore) return false;
  std::size_t pos = 0;
  while (pos < t.size()) {
    const auto cp = text::next_code_point(t, pos);
    // A space or a Latin letter inside is enough to refuse a name, as every character has to be a
    // Hangul syllable.
    if (!cp || !text::is_hangul_syllable(*cp)) return false;
  }
  if (!surname_check(t)) return false;
  if (begins_or_ends_with(t, NAME_ROLE_WORDS, true) || begins_or_ends_with(t, NER_NAME_STOP_WORDS, true)) return false;
  if (begins_or_ends_with(t, NER_NAME_STOP_PREFIXES, false)) return false;
  // Several suffixes are a single syllable, so two-syllable words are exempt: one ending in "실"
  // gets past this test, a three-syllable one does not.
  if (n >= 3 && std::any_of(NER_NAME_STOP_SUFFIXES.begin(), NER_NAME_STOP_SUFFIXES.end(),
                            [&](std::string_view w) { return t.ends_with(w); })) {
    return false;
  }
  return true;
}

// Runs one window and appends its closed entities.
Result<void> tag_window(const NerModel& model, std::span<const TokenRange> window, std::vector<NerEntity>& out) {
  const std::size_t n = window.size();
  // Two places more than the tokens, for the ids that frame the window: 254 tokens make 256 ids.
  const auto ids_len = static_cast<std::int64_t>(n + 2);
  std::vector<std::int64_t> ids;
  ids.reserve(n + 2);
  ids.push_back(model.cls_id);
  for (const TokenRange& t : window) ids.push_back(t.id);
  ids.push_back(model.sep_id);

  std::vector<engine::NamedTensor> inputs;
  inputs.push_back({"input_ids", engine::Tensor::i64({1, ids_len}, std::move(ids))});
  inputs.push_back({"attention_mask", engine::Tensor::i64({1, ids_len}, std::vector<std::int64_t>(n + 2, 1))});
  if (model.takes_token_type_ids) {
    inputs.push_back({"token_type_ids", engine::Tensor::i64({1, ids_len}, std::vector<std::int64_t>(n + 2, 0))});
  }
  auto outputs = model.session->run(std::move(inputs));
  if (!outputs) return fail(outputs.error().display());
  if (outputs->empty()) return fail("출력 텐서가 없습니다");
  const engine::Tensor& first = outputs->front();
  const std::vector<float>* logits = first.floats();
  if (logits == nullptr) return fail("이름 인식 출력이 float 가 아닙니다");
  // The last dimension is the number of labels per token. Without a usable one the window yields
  // no entities, and this is not treated as an error.
  const auto labels = first.shape.empty() ? 0 : static_cast<std::size_t>(std::max<std::int64_t>(first.shape.back(), 0));
  if (labels == 0) return {};
  // The loop below reads rows 1 to n, so this check keeps its row pointer inside the logits.
  if (logits->size() / labels < n + 2) return fail("이름 인식 출력이 짧습니다");

  // The open entity lives only within this window, so one that crosses a window border comes out
  // as two.
  NerEntity open;
  bool is_open = false;
  auto close = [&] {
    if (is_open) out.push_back(open);
    is_open = false;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const float* row = logits->data() + (i + 1) * labels;  // row 0 is [CLS]
    std::size_t best = 0;
    for (std::size_t l = 1; l < labels; ++l) {
      if (row[l] > row[best]) best = l;
    }
    float sum = 0;
    // Softmax probability of the best label. Subtracting the largest logit keeps every exponent at
    // or below zero, so exp cannot overflow, and the best label adds exactly 1. Logits 2 and 0
    // give 1 / (1 + 0.135), about 0.88.
    for (std::size_t l = 0; l < labels; ++l) sum += std::exp(row[l] - row[best]);
    const float p = 1.0F / sum;
    const Label label = read_label(model, best);
    if (label.kind.empty()) {
      close();
    } else if (label.continues && is_open && open.kind == label.kind) {
      // Moving the end also takes in any spaces between the tokens. The score is that of the
      // weakest token: 0.99 followed by 0.6 leaves 0.6, which keeps later refuses.
      open.end = window[i].end;
      open.score = std::min(open.score, p);
    } else {
      // A continuing label with nothing open, or with another kind open, also lands here and
      // starts a new entity.
      close();
      open = NerEntity{std::string(label.kind), window[i].start, window[i].end, p};
      is_open = true;
    }
  }
  close();
  return {};
}

}  // namespace

const std::vector<std::string_view> NER_NAME_STOP_WORDS = {"정원", "현원", "결원", "인원", "직원", "회원"};
const std::vector<std::string_view> NER_NAME_STOP_PREFIXES = {
    "정원", "현원", "증원", "결원", "연혁", "임무", "구분", "합계", "증감", "원장", "연찬", "기획",
    "운영", "연구", "진흥", "정의", "이수", "공보", "방호", "사업", "예산", "계획", "현황", "비고",
};
const std::vector<std::string_view> NER_NAME_STOP_SUFFIXES = {
    "세관", "청", "과", "실", "팀", "국", "센터", "위원회", "협의회", "연찬회", "회의", "사업", "본부", "지원단",
};

// "김민수(인)" gives the ranges 0-3, 3-4, 4-5 and 5-6: each bracket is a word and also separates its
// neighbours.
std::vector<std::pair<std::size_t, std::size_t>> pre_split(const std::vector<char32_t>& chars) {
  std::vector<std::pair<std::size_t, std::size_t>> words;
  std::size_t start = 0;
  bool in_word = false;
  auto end_word = [&](std::size_t at) {
    if (in_word) words.emplace_back(start, at);
    in_word = false;
  };
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (drops(c)) {
      end_word(i);
    } else if (is_punct(c) || is_cjk(c)) {
      end_word(i);
      words.emplace_back(i, i + 1);
    } else if (!in_word) {
      start = i;
      in_word = true;
    }
  }
  end_word(chars.size());
  return words;
}

// Takes the longest vocabulary entry from the left, then goes on from where it ended. If "서울시" is
// not in the vocabulary but "서울" and "##시" are, the word becomes two tokens with the ranges 0-2
// and 2-3.
std::vector<TokenRange> word_piece(const std::vector<char32_t>& chars,
                                   const std::vector<std::pair<std::size_t, std::size_t>>& words,
                                   const Vocab& vocab, std::int64_t unk_id, std::size_t max_chars_per_word) {
  std::vector<TokenRange> tokens;
  for (const auto& [w, e] : words) {
    // An overlong word becomes one unknown token without a search, which bounds the nested loops
    // below.
    if (e - w > max_chars_per_word) {
      tokens.push_back({unk_id, w, e});
      continue;
    }
    const std::size_t first = tokens.size();
    std::size_t s = w;
    while (s < e) {
      bool found = false;
      for (std::size_t t = e; t > s; --t) {
        const std::string piece = (s > w ? "##" : "") + utf8_of(chars, s, t);
        const auto it = vocab.find(piece);
        if (it == vocab.end()) continue;
        tokens.push_back({it->second, s, t});
        s = t;
        found = true;
        break;
      }
      if (!found) {
        // A word is matched completely or not at all: the pieces already pushed are removed, so
        // one unknown token covers the whole word.
        tokens.resize(first);
        tokens.push_back({unk_id, w, e});
        break;
      }
    }
  }
  return tokens;
}

Result<std::vector<NerEntity>> ner_tag(const NerModel& model, std::string_view text) {
  std::vector<char32_t> chars;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const auto cp = text::next_code_point(text, pos)) chars.push_back(*cp);
  }
  const auto tokens = word_piece(chars, pre_split(chars), model.vocab, model.unk_id, model.max_input_chars_per_word);
  std::vector<NerEntity> entities;
  // Windows follow each other without overlap: 600 tokens run as 254, 254 and 92. An error in one
  // window discards the result for the whole text.
  for (std::size_t from = 0; from < tokens.size(); from += kWindowTokens) {
    const std::size_t n = std::min(kWindowTokens, tokens.size() - from);
    auto r = tag_window(model, std::span<const TokenRange>(tokens).subspan(from, n), entities);
    if (!r) return std::move(r).take_error();
  }
  std::vector<NerEntity> kept;
  for (auto& e : entities) {
    if (keeps(e, chars)) kept.push_back(std::move(e));
  }
  return kept;
}

// Without a model the findings stay as they were, order included. A paragraph whose tagging fails
// is skipped and the others still run.
void find_ner_spans(NerSlot& slot, const engine::ModelsDir& models_dir, const std::vector<std::string>& paragraphs,
                    const MaskOptions& options, std::vector<DocFinding>& findings) {
  const NerModel* model = ner_init_once(slot, models_dir);
  if (model == nullptr) return;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (text::trim(paragraphs[i]).empty()) continue;
    auto entities = ner_tag(*model, paragraphs[i]);
    if (!entities) continue;
    for (const NerEntity& e : *entities) {
      if (!kind_enabled(options, e.kind)) continue;
      // Earlier findings win, including those this loop has just added. Ranges that only touch,
      // such as 0-3 and 3-6, do not overlap.
      const bool overlaps = std::any_of(findings.begin(), findings.end(), [&](const DocFinding& f) {
        return f.para == i && e.start < f.b && f.a < e.end;
      });
      if (overlaps) continue;
      findings.push_back({e.kind, std::string(kind_label(e.kind)), "", i, e.start, e.end, true});
    }
  }
  // New entries were appended at the end, so the list is put back in order of paragraph and start;
  // equal keys keep their order.
  std::stable_sort(findings.begin(), findings.end(), [](const DocFinding& x, const DocFinding& y) {
    return x.para != y.para ? x.para < y.para : x.a < y.a;
  });
}

}  // namespace velmora::pii
