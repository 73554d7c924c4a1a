#pragma once
// Personal data in plain lists of paragraphs: masking with '*' and numbered pseudonyms. Also the
// character masking the word-processor copies share. Positions count characters (Unicode scalar
// values; an invalid byte counts as one). Every function is pure apart from the process-wide model
// slot and may run on any number of threads at once.
#include <cstddef>
#include <compare>
#include <map>
#include <set>
#include <span>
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

// ---- One set of values per document --------------------------------------------------------------

// A value found somewhere in a document (the characters a finding hides, trimmed), looked for
// wherever else the document's outputs write it.
struct FoundValue {
  std::string kind;
  std::string text;
  auto operator<=>(const FoundValue&) const = default;
};
using FoundValues = std::set<FoundValue>;

// Adds the values of `findings` (each `para` an index into `texts`) that stand for one person
// wherever they are written: a name of two to five Hangul syllables that is no label or office
// word (of two, only with a surname first), a foreign name of five characters or more, an address
// of six, an e-mail address of five, any other kind with six digits or more (not the middle group
// of a telephone number, not a year).
void add_found_values(FoundValues& values, const std::vector<std::string>& texts,
                      const std::vector<DocFinding>& findings);

// Adds the values the rules find in the layout of one page (`page_rule_spans`).
void add_page_values(FoundValues& values, std::span<const records::CharRow> rows, const MaskOptions& options);

// The values the rules find in a document read as paragraphs and, for pages read from pictures,
// in their rows: what every output of the document hides, whichever view it finds by.
FoundValues document_values(const std::vector<std::string>& paragraphs,
                            const std::vector<std::vector<records::CharRow>>& pages, const MaskOptions& options);

// Every occurrence of a value in `texts` that stands as a word of its own and that `findings`
// (each `para` an index into `texts`) leave partly readable, as a finding of the value's kind,
// longer values first. A word of its own: no letter, digit or syllable of the same word glued on
// either side, except that after a name a title, an honorific and a particle may follow
// ("함소율님께", "옥채원과장은"), never another word ("하나은행" for "하나").
std::vector<DocFinding> value_occurrences(const std::vector<std::string>& texts, const FoundValues& values,
                                          const std::vector<DocFinding>& findings);

// Adds to `findings` every occurrence (value_occurrences) of their own values and of `known`.
void add_value_occurrences(const std::vector<std::string>& texts, std::vector<DocFinding>& findings,
                           const FoundValues& known = {});

// ---- Masking -------------------------------------------------------------------------------------

// Rule findings completed by the model's, then every occurrence of their values and of `known`
// (values found in another view of the same document) hidden as well; every covered non-blank
// character becomes '*'. `also`: findings the caller made over a wider view of the same paragraphs
// (a table row read as a whole), hidden and counted with the rest.
PiiTextResult mask_pii_text(NerSlot& slot, const engine::ModelsDir& models_dir,
                            const std::vector<std::string>& paragraphs, const MaskOptions& options,
                            const std::vector<DocFinding>& also = {}, const FoundValues& known = {});

// Every finding (as for mask_pii_text) becomes "[{label}{n}]", one number per kind and normalised
// value, counted afresh for every call; whole numbers are always replaced, whatever the options say.
PiiTextResult pseudonymize_pii_text(NerSlot& slot, const engine::ModelsDir& models_dir,
                                    const std::vector<std::string>& paragraphs, const MaskOptions& options,
                                    const std::vector<DocFinding>& also = {}, const FoundValues& known = {});

}  // namespace velmora::pii
