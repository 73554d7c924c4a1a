/*
 * Runs one file through the normal conversion and packs the outcome into a JSON reply of bounded
 * size. The Markdown is built from the whole document and then shortened, while chunks and tables
 * are capped by count. Without a document those parts stay empty and only the summary tells why.
 */
#include "ready/preview.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace velmora::ready {

using json::Json;

Json ready_preview(const std::filesystem::path& path, const ReadyOptions& options, const ConvertEnv& env) {
  const std::string rel = text::to_valid_utf8(path.filename().string());
  auto converted = ready_convert_file(path, rel, options, env);
  std::string markdown;
  bool cut = false;
  Json chunks = Json::array();
  Json tables = Json::array();
  if (converted.document) {
    const ReadyDocument& doc = *converted.document;
    markdown = chunks_to_markdown(converted.summary.title, doc);
    // Counted in code points, not bytes, so the cut never splits a multi-byte Hangul character.
    if (text::code_point_count(markdown) > kPreviewMarkdownChars) {
      markdown = std::string(text::first_code_points(markdown, kPreviewMarkdownChars));
      cut = true;
    }
    // A document with 45 chunks shows 30, one with 12 shows all 12; the cut flag covers the
    // Markdown only.
    for (std::size_t i = 0; i < std::min(kPreviewChunks, doc.chunks.size()); ++i) {
      const auto& c = doc.chunks[i];
      chunks.push_back(Json{{"headingPath", c.heading_path}, {"kind", c.kind}, {"tokens", c.tokens}, {"text", c.text}});
    }
    for (std::size_t i = 0; i < std::min(kPreviewTables, doc.tables.size()); ++i) {
      tables.push_back(table_json(doc.tables[i]));
    }
  }
  return Json{{"result", summary_json(converted.summary)},
              {"markdown", std::move(markdown)},
              {"markdownCut", cut},
              {"chunks", std::move(chunks)},
              {"tables", std::move(tables)}};
}

}  // namespace velmora::ready
