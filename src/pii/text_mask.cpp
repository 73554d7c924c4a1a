/*
 * Hides personal data in a list of paragraphs, either as one '*' per character or as numbered
 * placeholders. Both entry points gather findings through find_all_spans, group them by paragraph
 * and then rewrite each paragraph on its own. Findings address characters, not bytes, so chars_of
 * and apply_char_mask step through the text with the same decoder to turn indexes back into byte
 * ranges. The tables that number the placeholders live for one call, so numbers from two calls are
 * unrelated.
 */
#include "pii/text_mask.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "util/text.hpp"

namespace velmora::pii {

namespace {

// One character of a text: its bytes [start, end) and its code point (nullopt for an invalid byte).
struct CharAt {
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<char32_t> cp;
};

// Index k of the result is character k of the text, the unit in which findings give their ends.
// The byte ranges join without gaps, because each character starts where next_code_point left pos
// after the one before.
std::vector<CharAt> chars_of(std::string_view text) {
  std::vector<CharAt> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    auto cp = text::next_code_point(text, pos);
    out.push_back({start, pos, cp});
  }
  return out;
}

std::vector<DocFinding> find_all_spans(NerSlot& slot, const engine::ModelsDir& models_dir,
                                       const std::vector<std::string>& paragraphs, const MaskOptions& options,
                                       const std::vector<DocFinding>& also, const FoundValues& known) {
  // The order matters: the model pass is handed the rule findings, the caller's own are merged
  // after it, and the value search runs last so that it sees the values from all of these.
  auto findings = find_rule_spans(paragraphs, options);
  find_ner_spans(slot, models_dir, paragraphs, options, findings);
  merge_findings(findings, also);
  add_value_occurrences(paragraphs, findings, known);
  return findings;
}

struct Replacement {
  std::size_t s = 0;
  std::size_t e = 0;
  std::string text;
};

// Copies the text between replacements byte for byte. For example, [2,5) "[A1]" and [4,8) "[B1]"
// merge to [2,8) with "[A1]": characters 0 and 1 are copied, the placeholder follows and copying
// resumes at 8. Ranges must end within the paragraph, since chars is indexed without a check; the
// caller clamps them.
std::string rebuild(std::string_view paragraph, std::vector<Replacement> reps) {
  // Each range is compared only with the last merged one, which works only in order of start.
  // Being stable, the sort lets the earlier finding supply the text when two cover the same range.
  std::stable_sort(reps.begin(), reps.end(),
                   [](const Replacement& x, const Replacement& y) { return std::tie(x.s, x.e) < std::tie(y.s, y.e); });
  // An overlapping replacement widens the one before it rather than leaving part of a value shown.
  std::vector<Replacement> merged;
  for (auto& r : reps) {
    if (!merged.empty() && r.s < merged.back().e) {
      merged.back().e = std::max(merged.back().e, r.e);
    } else {
      merged.push_back(std::move(r));
    }
  }
  const auto chars = chars_of(paragraph);
  std::string out;
  std::size_t prev = 0;
  for (const auto& r : merged) {
    for (std::size_t k = prev; k < r.s; ++k) out.append(paragraph.substr(chars[k].start, chars[k].end - chars[k].start));
    out += r.text;
    prev = r.e;
  }
  for (std::size_t k = prev; k < chars.size(); ++k)
    out.append(paragraph.substr(chars[k].start, chars[k].end - chars[k].start));
  return out;
}

// The key by which different spellings of one value share a number: "010-1234-5678" and "010 1234
// 5678" both become "01012345678". Full-width capitals are lowered within their own block, so they
// stay distinct from ASCII letters.
std::string normalised_value(const std::vector<CharAt>& chars, std::size_t s, std::size_t e) {
  std::string out;
  for (std::size_t k = s; k < e; ++k) {
    if (!chars[k].cp) continue;
    char32_t cp = *chars[k].cp;
    if (cp != U'@' && !text::is_alphanumeric(cp)) continue;
    if (cp >= U'A' && cp <= U'Z') cp = cp - U'A' + U'a';
    if (cp >= U'Ａ' && cp <= U'Ｚ') cp = cp - U'Ａ' + U'ａ';
    text::append_utf8(out, cp);
  }
  return out;
}

}  // namespace

bool is_maskable_char(char32_t cp) { return !text::is_white_space(cp); }

std::vector<std::size_t> masked_char_positions(const std::vector<DocSpan>& spans, std::size_t para,
                                               std::string_view text) {
  const auto chars = chars_of(text);
  const std::size_t n = chars.size();
  std::vector<std::size_t> kept;
  for (const auto& span : spans) {
    if (span.para != para) continue;
    for (std::size_t k = std::min(span.a, n); k < std::min(span.b, n); ++k) {
      // An invalid byte is no white space: hide it as well.
      if (!chars[k].cp || is_maskable_char(*chars[k].cp)) kept.push_back(k);
    }
  }
  std::sort(kept.begin(), kept.end());
  // unique drops only neighbouring duplicates, so the sort must come first; apply_char_mask's
  // binary search relies on the same order.
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

std::string apply_char_mask(std::string_view text, const std::vector<std::size_t>& positions) {
  std::string out;
  out.reserve(text.size());
  std::size_t index = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // Called only to move pos past one character; the counting must match chars_of, or the
    // positions would hit the wrong characters.
    text::next_code_point(text, pos);
    if (std::binary_search(positions.begin(), positions.end(), index)) {
      out += '*';
    } else {
      out.append(text.substr(start, pos - start));
    }
    ++index;
  }
  return out;
}

PiiTextResult mask_pii_text(NerSlot& slot, const engine::ModelsDir& models_dir,
                            const std::vector<std::string>& paragraphs, const MaskOptions& options,
                            const std::vector<DocFinding>& also, const FoundValues& known) {
  const auto findings = find_all_spans(slot, models_dir, paragraphs, options, also, known);
  PiiTextResult result;
  std::vector<std::vector<DocSpan>> per_para(paragraphs.size());
  for (const auto& f : findings) {
    ++result.counts[std::string(kind_label(f.kind))];
    if (f.para < paragraphs.size()) per_para[f.para].push_back({f.para, f.a, f.b});
  }
  result.paragraphs.reserve(paragraphs.size());
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const auto positions = masked_char_positions(per_para[i], i, paragraphs[i]);
    result.paragraphs.push_back(positions.empty() ? paragraphs[i] : apply_char_mask(paragraphs[i], positions));
  }
  return result;
}

PiiTextResult pseudonymize_pii_text(NerSlot& slot, const engine::ModelsDir& models_dir,
                                    const std::vector<std::string>& paragraphs, const MaskOptions& options,
                                    const std::vector<DocFinding>& also, const FoundValues& known) {
  MaskOptions whole = options;
  // A placeholder stands for the complete number. If a range covered only part of it, the other
  // digits would remain beside the placeholder, and numbers alike in the covered part would get
  // the same key.
  whole.rrn_full = true;
  whole.phone_full = true;
  whole.card_full = true;
  const auto findings = find_all_spans(slot, models_dir, paragraphs, whole, also, known);

  std::map<std::pair<std::string, std::string>, std::size_t> number_of;
  std::map<std::string, std::size_t> last_number;
  std::vector<std::vector<Replacement>> per_para(paragraphs.size());
  std::vector<std::vector<CharAt>> chars(paragraphs.size());
  std::vector<bool> decoded(paragraphs.size(), false);
  PiiTextResult result;
  for (const auto& f : findings) {
    if (f.para >= paragraphs.size()) continue;
    if (!decoded[f.para]) {
      chars[f.para] = chars_of(paragraphs[f.para]);
      decoded[f.para] = true;
    }
    const auto& cs = chars[f.para];
    const std::size_t s = std::min(f.a, cs.size());
    const std::size_t e = std::min(f.b, cs.size());
    if (s >= e) continue;
    // The kind is part of the key, so the same text found as two kinds is numbered separately in
    // each.
    auto key = std::make_pair(f.kind, normalised_value(cs, s, e));
    auto found = number_of.find(key);
    std::size_t number = 0;
    if (found != number_of.end()) {
      number = found->second;
    } else {
      // A new kind starts from zero, so its first value gets 1. Values A, B, A of one kind get 1,
      // 2, 1, in the order of the findings.
      number = ++last_number[f.kind];
      number_of.emplace(std::move(key), number);
    }
    const std::string label(kind_label(f.kind));
    ++result.counts[label];
    per_para[f.para].push_back({s, e, "[" + label + std::to_string(number) + "]"});
  }
  result.paragraphs.reserve(paragraphs.size());
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    result.paragraphs.push_back(per_para[i].empty() ? paragraphs[i] : rebuild(paragraphs[i], std::move(per_para[i])));
  }
  return result;
}

}  // namespace velmora::pii
