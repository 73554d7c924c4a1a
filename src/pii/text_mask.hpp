#pragma once
// Personal data in plain lists of paragraphs: masking with '*' and numbered pseudonyms. Also the
// character masking the word-processor copies share. Positions count characters (Unicode scalar
// values; an invalid byte counts as one). Every function is pure apart from the process-wide model
// slot and may run on any number of threads at once.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/models_dir.hpp"
#include "pii/ner.hpp"
#include "pii/rules.hpp"
#include "util/json.hpp"

namespace velmora::pii {

struct PiiTextResult {
  std::map<std::string, std::size_t> counts;  // kind label → findings; labels without any absent
  std::vector<std::string> paragraphs;        // one per input paragraph, same order
};

// One character range of a paragraph to hide.
struct DocSpan {
  std::size_t para = 0;
  std::size_t a = 0;
  std::size_t b = 0;
  bool operator==(const DocSpan&) const = default;
};

// False only for White_Space characters.
bool is_maskable_char(char32_t cp);

// The ascending, distinct indexes of paragraph `para`'s characters covered by its spans, limited
// to the text and without white space.
std::vector<std::size_t> masked_char_positions(const std::vector<DocSpan>& spans, std::size_t para,
                                               std::string_view text);

// The text with the character at each (ascending) position replaced by one '*'.
std::string apply_char_mask(std::string_view text, const std::vector<std::size_t>& positions);

// Rule findings completed by the model's, then every covered non-blank character becomes '*'.
// `also`: findings the caller made over a wider view of the same paragraphs (a table row read as a
// whole), hidden and counted with the rest.
PiiTextResult mask_pii_text(NerSlot& slot, const engine::ModelsDir& models_dir,
                            const std::vector<std::string>& paragraphs, const MaskOptions& options,
                            const std::vector<DocFinding>& also = {});

// Every finding becomes "[{label}{n}]", one number per kind and normalised value, counted afresh
// for every call; whole numbers are always replaced, whatever the options say.
PiiTextResult pseudonymize_pii_text(NerSlot& slot, const engine::ModelsDir& models_dir,
                                    const std::vector<std::string>& paragraphs, const MaskOptions& options,
                                    const std::vector<DocFinding>& also = {});

}  // namespace velmora::pii
