// Recall and precision of the personal-data rules on a set of documents with marked values, found
// as the folder scan finds them in a text file: the rules over its lines, for a delimited file
// (csv, tsv) also its table read row by row, then every other place a found value stands. Prints,
// per kind and per style of document, how many marked values were found and how many findings
// were right; with -v also every value missed and every finding that marks none. Asserts nothing.
//
//   pii_recall_bench set.jsonl [-v]
//
// One document a line: {"id", "style", "format", "paragraphs": [text, ...],
// "planted": [[kind, paragraph, a, b, value], ...]}, offsets in characters of the paragraph.
// A name or an e-mail address counts as found only when findings of its kind cover all of it (a
// part left shows the rest); a number or an address when a finding of its kind touches it.
// A finding is right when it touches a marked value of its own kind.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pii/pii.hpp"
#include "pii/rules.hpp"
#include "pii/text_mask.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace {

namespace json = velmora::json;
namespace pii = velmora::pii;
namespace text = velmora::text;

struct Marked {
  std::string kind;
  std::size_t para = 0;
  std::size_t a = 0;
  std::size_t b = 0;
  std::string value;
};

struct Tally {
  int planted = 0;
  int found = 0;
  int findings = 0;
  int right = 0;
};

// The characters of a text (an invalid byte counts as one, U+FFFD).
std::u32string chars_of(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) out.push_back(text::next_code_point(s, pos).value_or(U'\uFFFD'));
  return out;
}

bool touches(const pii::DocFinding& f, const Marked& m) {
  return f.kind == m.kind && f.para == m.para && f.a < m.b && m.a < f.b;
}

// Every character of the value that is no blank lies in some finding of its kind.
bool covered(const std::vector<pii::DocFinding>& findings, const Marked& m, const std::string& paragraph) {
  const std::u32string chars = chars_of(paragraph);
  for (std::size_t k = m.a; k < m.b && k < chars.size(); ++k) {
    if (text::is_white_space(chars[k])) continue;
    const bool in = std::any_of(findings.begin(), findings.end(), [&](const pii::DocFinding& f) {
      return f.kind == m.kind && f.para == m.para && f.a <= k && k < f.b;
    });
    if (!in) return false;
  }
  return true;
}

std::string piece(const std::string& paragraph, std::size_t a, std::size_t b) {
  const std::u32string chars = chars_of(paragraph);
  std::string out;
  for (std::size_t k = a; k < b && k < chars.size(); ++k) text::append_utf8(out, chars[k]);
  return out;
}

double ratio(int x, int y) { return y == 0 ? 1.0 : static_cast<double>(x) / static_cast<double>(y); }

void print_row(const std::string& name, const Tally& t) {
  std::printf("%-12s %4d %4d  %.2f   %4d %4d  %.2f\n", name.c_str(), t.planted, t.found, ratio(t.found, t.planted),
              t.findings, t.right, ratio(t.right, t.findings));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pii_recall_bench set.jsonl [-v]\n");
    return 2;
  }
  const bool verbose = argc > 2 && std::strcmp(argv[2], "-v") == 0;
  const auto content = velmora::files::read_all(argv[1]);
  if (!content) {
    std::fprintf(stderr, "the set cannot be read\n");
    return 1;
  }
  const pii::MaskOptions options;
  std::map<std::string, Tally> by_kind;
  std::map<std::string, Tally> by_style;
  Tally all;
  std::size_t pos = 0;
  while (pos < content->size()) {
    std::size_t end = content->find('\n', pos);
    if (end == std::string::npos) end = content->size();
    const std::string line = content->substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) continue;
    const auto doc = json::Json::parse(line);
    const auto paragraphs = doc["paragraphs"].get<std::vector<std::string>>();
    const std::string id = doc["id"].get<std::string>();
    const std::string style = doc["style"].get<std::string>();
    std::vector<Marked> marked;
    for (const auto& v : doc["planted"]) {
      marked.push_back({v[0].get<std::string>(), v[1].get<std::size_t>(), v[2].get<std::size_t>(),
                        v[3].get<std::size_t>(), v[4].get<std::string>()});
    }
    std::vector<pii::DocFinding> findings = pii::find_rule_spans(paragraphs, options);
    if (const auto delimiter = pii::table_delimiter(doc["format"].get<std::string>())) {
      pii::merge_findings(findings, pii::find_table_spans(paragraphs, pii::delimited_tables(paragraphs, *delimiter), options));
    }
    // As every output of the document does: a value found once is hidden wherever else it stands.
    pii::add_value_occurrences(paragraphs, findings);
    for (const Marked& m : marked) {
      const bool whole = m.kind == pii::kName || m.kind == pii::kEmail;
      const bool found = whole ? covered(findings, m, paragraphs[m.para])
                               : std::any_of(findings.begin(), findings.end(), [&](const auto& f) { return touches(f, m); });
      for (Tally* t : {&by_kind[m.kind], &by_style[style], &all}) {
        ++t->planted;
        t->found += found ? 1 : 0;
      }
      if (!found && verbose) std::printf("missed  %-14s %-8s %s | %s\n", id.c_str(), m.kind.c_str(), m.value.c_str(), paragraphs[m.para].c_str());
    }
    for (const pii::DocFinding& f : findings) {
      const bool right = std::any_of(marked.begin(), marked.end(), [&](const Marked& m) { return touches(f, m); });
      for (Tally* t : {&by_kind[f.kind], &by_style[style], &all}) {
        ++t->findings;
        t->right += right ? 1 : 0;
      }
      if (!right && verbose) {
        std::printf("extra   %-14s %-8s %s | %s\n", id.c_str(), f.kind.c_str(), piece(paragraphs[f.para], f.a, f.b).c_str(),
                    paragraphs[f.para].c_str());
      }
    }
  }
  std::printf("%-12s %4s %4s  %-6s %4s %4s  %s\n", "", "vals", "hit", "recall", "find", "ok", "precision");
  for (const auto& [kind, t] : by_kind) print_row(kind, t);
  std::printf("\n");
  for (const auto& [style, t] : by_style) print_row(style, t);
  std::printf("\n");
  print_row("all", all);
  return 0;
}
