// What an AI-ready record says of its document besides the text: simple metadata read from the
// paragraphs, and the file's name as text.
#include <string>
#include <string_view>
#include <vector>

#include "ai_ready/ai_ready.hpp"
#include "extract/extract.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::ai_ready {

namespace {

// Lines of all paragraphs: split at line feeds, a carriage return before one removed.
std::vector<std::string> lines_of(const std::vector<std::string>& paragraphs) {
  // A paragraph always gives at least one line: an empty one gives one empty line, and "a\r\nb\n"
  // gives "a", "b" and "". A carriage return at the very end of a paragraph, with no line feed
  // after it, stays in the line.
  std::vector<std::string> lines;
  for (const auto& p : paragraphs) {
    std::size_t from = 0;
    while (true) {
      const std::size_t lf = p.find('\n', from);
      std::string_view line = std::string_view(p).substr(from, lf == std::string::npos ? std::string::npos : lf - from);
      if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.emplace_back(line);
      if (lf == std::string::npos) break;
      from = lf + 1;
    }
  }
  return lines;
}

// Three ways to write a number, each with its own group: 1 for the part after the label ("문서번호:
// 총무-123" gives "총무-123"), 2 for the "제 … 호" form, 4 for a bare department and number. Groups 3
// and 5 only check the edges, so adding a group shifts the numbers read below.
const regex::Pattern& doc_no_pattern() {
  static const regex::Pattern p(
      R"((?:문서번호\s*[:：]?\s*([가-힣A-Za-z]+[\-–]\d+))|(제\s*\d{2,4}\s*[\-–]\s*\d+\s*호)|(^|\s)([가-힣]{2,10}(?:과|팀|실|국|부|센터)[\-–]\d{1,6})(\s|$))",
      regex::Dollar::kTextEnd);
  return p;
}

const regex::Pattern& department_pattern() {
  static const regex::Pattern p(
      R"((?:담당\s*부서|부\s*서\s*명?|담당과|소관)\s*[:：]?\s*([가-힣]{2,15}(?:과|팀|실|국|부|센터|단)))",
      regex::Dollar::kTextEnd);
  return p;
}

}  // namespace

json::Json extract_doc_metadata(const std::vector<std::string>& paragraphs, const timeutil::Clock& clock) {
  const auto lines = lines_of(paragraphs);
  std::string title;
  for (const auto& line : lines) {
    const std::string_view t = text::trim(line);
    // Skips one-character lines, table rows and lines opening with a dash and a space. The lines
    // "1", "| a |", "공문" give the title "공문"; if none is left the title is "", not null as for the
    // other fields.
    if (text::code_point_count(t) < 2 || t.starts_with("|") || t.starts_with("\u2014 ")) continue;
    title = std::string(text::first_code_points(t, 80));
    break;
  }
  json::Json doc_no = nullptr;
  for (const auto& line : lines) {
    const auto m = doc_no_pattern().find(line);
    if (!m) continue;
    // The alternatives exclude each other, so one of these groups at most is set.
    auto g = m->group(1);
    if (!g) g = m->group(2);
    if (!g) g = m->group(4);
    doc_no = text::strip_spaces(g.value_or(""));
    break;
  }
  json::Json department = nullptr;
  for (const auto& line : lines) {
    const auto m = department_pattern().find(line);
    if (!m) continue;
    department = std::string(m->group(1).value_or(""));
    break;
  }
  const auto date = extract::find_doc_date(lines, clock);
  json::Json out = json::Json::object();
  out["department"] = department;
  out["doc_date"] = date.date.empty() ? json::Json(nullptr) : json::Json(date.date);
  out["doc_no"] = doc_no;
  out["title"] = title;
  return out;
}

std::string file_stem_text(const std::filesystem::path& path) {
  // A path ending in a slash has no file name. stem() cuts one extension, so "a.tar.gz" gives
  // "a.tar", and a name like ".env" stays whole.
  if (!path.has_filename()) return "";
  return text::to_valid_utf8(path.filename().stem().string());
}

}  // namespace velmora::ai_ready
