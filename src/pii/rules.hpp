#pragma once
// The rule-based detector of personal data: nine kinds, the options that choose them, and a fixed,
// ordered set of regular expressions with digit, date, checksum, context and name tests that turn
// one text into character spans. Over a document's paragraphs it adds a table-cell label rule,
// drops contained and duplicate findings and orders them.
//
// Offsets are in characters (Unicode scalar values), end exclusive. Texts are UTF-8. The patterns
// are compiled once per process and shared; every function here is pure and may run on any number
// of threads at once.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pii/pii.hpp"
#include "records/char_row.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::pii {

struct PiiSpan {
  std::string kind;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const PiiSpan&) const = default;
};

// One finding in a paragraph of a document; JSON keys in field order.
struct DocFinding {
  std::string kind;
  std::string label;
  std::string preview;
  std::size_t para = 0;
  std::size_t a = 0;
  std::size_t b = 0;
  bool on = true;
  bool operator==(const DocFinding&) const = default;
};

json::Json doc_finding_json(const DocFinding& f);

// The first characters a personal name may start with (the syllables of the one-syllable surnames,
// then those of the two-syllable ones).
extern const std::string_view PII_SURNAMES;
// Words a name may neither begin nor end with.
extern const std::vector<std::string_view> NAME_ROLE_WORDS;

// Words that stand beside a personal name: roles in a contract, claim or insurance ("임차인",
// "피보험자"), job titles ("과장", "책임") and honorific roles ("고객"). Every one works in every title
// form of the rules: after a name ("홍길동 책임", "한지우 고객님께"), before one ("임차인 김영수",
// "피보험자: 류현진", "담당 과장 김민수") and after a short label ("작성자:홍길동과장").
// Constant-initialised, so patterns built from it while the program starts see every word.
extern const std::span<const std::string_view> NAME_TITLE_WORDS;

// A word of Hangul syllables that names a real administrative unit with its suffix: a province or
// metropolitan city ("경기도", "부산광역시"), a city ("수원시"), a county ("양평군") or a district
// ("강남구"). "다시", "연구", "보도" are none.
bool is_region_word(std::string_view word);

// The spans of one text, sorted by start (stable: equal starts keep the rules' order).
std::vector<PiiSpan> pii_rule_scan(std::string_view text, const MaskOptions& options);

// The part of a line that carries on an address the line before ends with ("수영로 309, 5층",
// "101동 1502호"), as a character range [a, b), or nothing.
std::optional<std::pair<std::size_t, std::size_t>> address_goes_on(std::string_view line);

// Where a line that ends with real region words ("… 부산광역시 남구") starts them, in characters:
// an address the next line may finish.
std::optional<std::size_t> region_words_ending(std::string_view line);

// 2 to 4 characters, the first in PII_SURNAMES, neither beginning nor ending with a role word.
bool surname_check(std::string_view candidate);

// A name before or after a title word or after a short label ("담당:"): it passes `surname_check`,
// is a full name (three syllables, or three or four after a two-syllable surname) and is no label
// word, nor a title ("홍반장"), nor a word of a team or office ("인사팀", "사무실"), nor an ordinary
// word or one with a particle or suffix ("신청은", "진급자"). `beside_title`: a title or label
// stands right before or after it and nothing of a sentence follows, so a name that spells an
// office word ("이하은", "이동건") is taken.
bool titled_name_check(std::string_view candidate, bool beside_title = false);

// A full name whose first two syllables are an office word and whose last is one that ends given
// names as well ("이하은", "유지은", "안정은", "이동건"). The word list stops it only where it
// stands alone.
bool office_word_name(std::string_view candidate);

// A personal name in Latin letters: `min_words` (two, or one where the place says a person stands
// there) to four words, each a capital followed by letters, apostrophes, hyphens or full stops
// ("O'Neil", "Al-Farsi", "KIM MINSU"), with a comma after the family name at most ("Lee,
// Min-ji"); none of them a word of a company, a team, a role or a placeholder ("Co.", "Team",
// "Staff", "TBD", "Customer").
bool latin_name_check(std::string_view candidate, std::size_t min_words = 2);

// The words of Hangul at the start of `value` that may be a foreign name ("응우옌 반 안", "알리 하산"):
// two or three of one to four syllables, up to a label, title or office word ("김철수 부장", "해당
// 없음"); nothing when there are fewer. `whole`: the value is a cell, and all of it must be such
// words; else words run on after a label, and a Korean full name first ("김철수 외") is none.
std::optional<std::string_view> foreign_name_words(std::string_view value, bool whole = false);

// One of NAME_TITLE_WORDS ("이사", "반장", "고객").
bool is_title_word(std::string_view word);

// An office word that begins like a name ("안내", "정보"), such a word of two syllables with a
// particle or suffix ("신청은", "진급자", "인사말"), or a longer word ending in a particle ("동의서가").
bool is_ordinary_word(std::string_view candidate);

// A label, a column header or a placeholder ("성명", "담당", "휴대전화", "미정"), with or without a
// particle or a trailing colon: never a name, nor the value of a label.
bool is_label_word(std::string_view text);

// The kind whose label a table cell holds ("성명:", "주소", "입금 계좌번호"…), among enabled kinds.
std::optional<std::string> cell_label_kind(std::string_view text, const MaskOptions& options);

// Whether a text may be the value of a label cell of that kind.
bool cell_value_valid(std::string_view kind, std::string_view text);

// The label of a form field, beside its value or on the row above it: a label cell ("성명",
// "주소:", "입금 계좌") or the header of a column of names ("담당자", "고객명"). Under a bare "담당"
// a team may stand as well as a person, so there a name must start with a surname.
struct FieldLabel {
  std::string kind;
  bool needs_surname = false;
  bool operator==(const FieldLabel&) const = default;
};
std::optional<FieldLabel> field_label(std::string_view text, const MaskOptions& options);

// Whether a text may be the value of that label: valid for its kind, no label nor header word itself,
// and a name starting with a surname where the label asks for one.
bool field_value_valid(const FieldLabel& label, std::string_view text, const MaskOptions& options);

// The kind a column's header cell names (a label cell, or "담당자", "작성자", "고객명", "담당") and
// whether, as under a bare "담당", only a full name is taken below it.
struct ColumnKind {
  std::string kind;
  bool full_name_only = false;
};
std::optional<ColumnKind> column_header_kind(std::string_view cell, const MaskOptions& options);

// Whether a cell below such a header is its value; `shifted`: the cell may stand in another column
// (a row that leaves out empty or merged cells), so only a name that starts with a surname is taken.
bool column_value_valid(const ColumnKind& column, std::string_view cell, bool shifted, const MaskOptions& options);

// Six characters of context on each side; the range's non-blank characters become "●"; "…" marks
// text cut off at either end.
std::string finding_preview(std::string_view text, std::size_t a, std::size_t b);

// Gives every finding without a preview its finding_preview, reading each paragraph once however
// many findings it holds.
void fill_previews(const std::vector<std::string>& paragraphs, std::vector<DocFinding>& findings);

// Appends the finding of [a, b) in paragraph `para` (nothing when a >= b), without its preview
// (fill_previews).
void push_doc_finding(std::vector<DocFinding>& findings, std::size_t para, std::string_view kind, std::size_t a,
                      std::size_t b);

// False when another finding (differing in some field) of the same paragraph and kind covers it.
bool doc_finding_not_covered(const std::vector<DocFinding>& all, const DocFinding& finding);

// The rule findings of a document given as its paragraphs, sorted by (para, a), without covered
// findings nor second findings of the same range.
std::vector<DocFinding> find_rule_spans(const std::vector<std::string>& paragraphs, const MaskOptions& options);

// ---- Pages --------------------------------------------------------------------------------------

// Characters [start, end) of row `row` of a page.
struct RowSpan {
  std::size_t row = 0;
  std::string kind;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const RowSpan&) const = default;
};

// The rule findings of a page's rows, in row order: each row's own `pii_rule_scan` spans, then,
// for a column header row ("성명", "계좌번호"), every valid value row of its column below it, up
// to the next header or a gap of 2.5 header heights (an address header takes none: any long line
// would pass), and for a label row ("성명", "주소:") the whole value row on its line within 0.35 of
// the page width after it, else (when it heads no column) the nearest row under it.
std::vector<RowSpan> page_rule_spans(std::span<const records::CharRow> rows, const MaskOptions& options);

// ---- Tables -------------------------------------------------------------------------------------

// Characters [a, b) of the caller's paragraph `para`.
struct TextPiece {
  std::size_t para = 0;
  std::size_t a = 0;
  std::size_t b = 0;
  bool operator==(const TextPiece&) const = default;
};

// One cell of a table: its row and column and the pieces its text is made of, in order.
struct TableCell {
  std::size_t row = 0;
  std::size_t col = 0;
  std::vector<TextPiece> pieces;
};
using TableCells = std::vector<TableCell>;

// Between the cells of a table row's line.
inline constexpr std::string_view kCellSeparator = " | ";

// The byte offset of `part`, a view into `whole`.
inline std::size_t offset_in(std::string_view whole, std::string_view part) {
  return static_cast<std::size_t>(part.data() - whole.data());
}

// The findings of a document's tables read row by row: each row one line of its cells joined by
// kCellSeparator, the rows of a table one after the other, so a header cell naming a kind marks the cells
// below it ("성명" over names) and a label cell the value beside it. Every found
// range is cut back into the pieces of the cells it covers; previews are filled.
std::vector<DocFinding> find_table_spans(const std::vector<std::string>& paragraphs,
                                         const std::vector<TableCells>& tables, const MaskOptions& options);

// The delimiter of a format whose text is a table of delimited lines ("csv" ',', "tsv" tab).
std::optional<char> table_delimiter(std::string_view format);

// The lines of the paragraphs as table rows, split at `delimiter` outside double quotes (the quotes
// around a field are no part of it); a line with another number of fields than the one before
// starts another table.
std::vector<TableCells> delimited_tables(const std::vector<std::string>& paragraphs, char delimiter);

// The same kinds with every number found whole (as pseudonyms replace them).
MaskOptions whole_number_options(MaskOptions options);

// Every finding of `more` not covered by one of `findings` is added; the list is sorted by
// (para, a) again.
void merge_findings(std::vector<DocFinding>& findings, const std::vector<DocFinding>& more);

}  // namespace velmora::pii
