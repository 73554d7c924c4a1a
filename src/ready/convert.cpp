/*
 * Converts one input file into chunks, tables and a summary, and renders these as JSON or
 * Markdown. A word-processor document goes through its chunking reader first; other files, and
 * those that reader gives up on, are read as paragraphs and packed into chunks up to a token
 * limit. Personal data is then hidden in place, in chunks, cells, captions and headings together.
 * Metadata is therefore taken before the hiding, for the date, and again after it, for what the
 * outputs show. A file that cannot be converted ends with a status and a message in its summary,
 * not with a failed Result.
 */
#include "ready/convert.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <system_error>

#include "ai_ready/ai_ready.hpp"
#include "hwp/hwp.hpp"
#include "pii/text_mask.hpp"
#include "util/file_kind.hpp"
#include "util/files.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"

namespace velmora::ready {

namespace fs = std::filesystem;
using json::Json;

namespace {

// A title that begins with one of these is a list item or a bracketed note, not a title.
constexpr std::array<char32_t, 23> kTitleMarkers = {U'ㅇ', U'□', U'○', U'●', U'◦', U'-', U'*', U'※',
                                                    U'·', U'•', U'▪', U'■', U'◆', U'◇', U'▶', U'►',
                                                    U'[', U'<', U'(', U'「', U'『', U'|', U'—'};

// The minimum counts Hangul syllables only, the maximum counts all code points. A metadata title
// with no Hangul thus never passes, and the file name is used instead.
constexpr std::size_t kTitleMinSyllables = 6;
constexpr std::size_t kTitleMaxChars = 80;

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

// A key that is absent, or holds null or anything else but a string, reads as empty text.
std::string json_text(const Json& metadata, const char* key) {
  const auto it = metadata.find(key);
  if (it == metadata.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Empty text is not a number, although all_of alone would say so.
bool is_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Ends an item without a document. What the summary has gathered so far, such as path and format,
// is kept.
ConvertResult ended(ReadyItemSummary summary, ItemStatus status, std::string message) {
  summary.status = status;
  summary.message = std::move(message);
  return {std::move(summary), std::nullopt};
}

// The word-processor document through the chunking reader, or nothing when it cannot be read or
// parsed (the caller then reads it the other way).
std::optional<ReadyDocument> read_hwp_chunked(const fs::path& path, std::uint64_t limit) {
  auto bytes = files::read_all(path);
  if (!bytes) return std::nullopt;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  auto parsed = hwp::parse(std::span<const std::uint8_t>(data, bytes->size()));
  if (!parsed) return std::nullopt;
  ReadyDocument doc;
  doc.format = files::lowercase_extension(path);
  doc.source = records::TextSource::Text;
  for (auto& c : hwp::chunk(*parsed, limit)) {
    doc.chunks.push_back(records::DocChunk{std::move(c.text), std::move(c.heading_path), std::move(c.kind), c.tokens, c.tables});
  }
  // Tables too small to be data are dropped here; the text of the chunks is not touched by that.
  for (const auto& table : hwp::tables(*parsed)) {
    if (auto kept = hwp_table_to_doc_table(table)) doc.tables.push_back(std::move(*kept));
  }
  return doc;
}


// The findings of the tables read row by row, as their chunk shows them, cut back into the cells:
// a name under the column header "성명" or a value beside its label cell ("급여 계좌") is hidden
// in the workbook and the preview as in the chunk. The cells are `texts` from `first` on; a
// delimited file's lines (CSV) are a table of their own in the chunk texts.
std::vector<pii::DocFinding> table_findings(const ReadyDocument& doc, const std::vector<std::string>& texts,
                                            std::size_t first, const pii::MaskOptions& options) {
  std::vector<pii::TableCells> tables;
  // Follows the order in which hide_personal_data lays out the texts: chunks first, then the cells
  // table by table. With three chunks, the first cell of the first table is texts[3]. A change of
  // order there must be made here too, or findings land in the wrong text.
  std::size_t index = first;
  for (const DocTable& t : doc.tables) {
    pii::TableCells cells;
    for (const DocTableCell& c : t.cells) {
      // The cell's span is its whole text, measured in code points, not bytes.
      cells.push_back({c.row, c.col, {{index, 0, text::code_point_count(texts[index])}}});
      ++index;
    }
    tables.push_back(std::move(cells));
  }
  if (const auto delimiter = pii::table_delimiter(doc.format)) {
    // Only the chunk texts are searched for delimited lines. They stand at the front of `texts`,
    // so an index into this copy is also an index into the whole.
    const std::vector<std::string> chunk_texts(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(first));
    for (auto& table : pii::delimited_tables(chunk_texts, *delimiter)) tables.push_back(std::move(table));
  }
  return pii::find_table_spans(texts, tables, options);
}

// Masks or pseudonymises every text of the document in one call, so one value keeps one pseudonym
// across chunk texts, cells, captions and headings. The counts are those of the chunk texts and the
// headings.
std::map<std::string, std::size_t> hide_personal_data(ReadyDocument& doc, const ReadyOptions& options,
                                                      const ConvertEnv& env, const records::TextDocument* read) {
  // The masking page's defaults: a number keeps its first and last groups (010-****-5678).
  const pii::MaskOptions mask_options;
  // Only the searches made in this function and in table_findings take the whole-number variant,
  // and only for pseudonyms. Both branches of `run` get mask_options as they are.
  const pii::MaskOptions finding_options = options.pseudonym ? pii::whole_number_options(mask_options) : mask_options;
  // The values of the document as read, before its paragraphs were joined into chunks, and of its
  // pages' layout: hidden here as in the folder check and the masked copy.
  const pii::FoundValues known =
      read != nullptr ? pii::document_values(read->paragraphs, read->pages, finding_options) : pii::FoundValues{};
  // Used twice below: once for the texts to be shown, and once, where there are tables, for the
  // counts alone.
  auto run = [&](const std::vector<std::string>& texts, const std::vector<pii::DocFinding>& also) {
    return options.pseudonym ? pii::pseudonymize_pii_text(env.ner, env.models_dir, texts, mask_options, also, known)
                             : pii::mask_pii_text(env.ner, env.models_dir, texts, mask_options, also, known);
  };

  // Chunks under one heading repeat it in their paths. Each distinct heading is passed on once, so
  // it is also counted once however many chunks stand under it.
  std::vector<std::string> headings;  // distinct, in order of first use
  for (const auto& c : doc.chunks) {
    for (const auto& h : c.heading_path) {
      if (std::find(headings.begin(), headings.end(), h) == headings.end()) headings.push_back(h);
    }
  }

  // The order is chunks, cells, captions, headings. The results come back by position and are read
  // with a single running index, so the loops after the call must walk the document in exactly
  // this order.
  std::vector<std::string> texts;
  for (const auto& c : doc.chunks) texts.push_back(c.text);
  for (const auto& t : doc.tables) {
    for (const auto& cell : t.cells) texts.push_back(cell.text);
  }
  for (const auto& t : doc.tables) {
    // A table without a caption takes no place in the list. The same test on the way back keeps
    // the index in step.
    if (t.caption) texts.push_back(*t.caption);
  }
  texts.insert(texts.end(), headings.begin(), headings.end());

  pii::PiiTextResult all = run(texts, table_findings(doc, texts, doc.chunks.size(), finding_options));
  std::size_t i = 0;
  for (auto& c : doc.chunks) c.text = std::move(all.paragraphs[i++]);
  for (auto& t : doc.tables) {
    for (auto& cell : t.cells) cell.text = std::move(all.paragraphs[i++]);
  }
  for (auto& t : doc.tables) {
    if (t.caption) t.caption = std::move(all.paragraphs[i++]);
  }
  std::map<std::string, std::string> heading_map;
  // Keyed by the heading as read, since the chunks still hold that text when they look up its
  // replacement.
  for (const auto& h : headings) heading_map[h] = std::move(all.paragraphs[i++]);
  for (auto& c : doc.chunks) {
    for (auto& h : c.heading_path) h = heading_map[h];
  }
  // Without tables the call saw nothing but chunk texts and headings, so its counts are already
  // the ones wanted.
  if (doc.tables.empty()) return all.counts;

  // Counts again without cells and captions, so that a value standing in both a chunk and a cell
  // is not counted for each. `texts` still holds the text as read, while the chunks of the
  // document have been overwritten. Only the counts of this second call are used.
  std::vector<std::string> counted;
  for (std::size_t k = 0; k < doc.chunks.size(); ++k) counted.push_back(texts[k]);
  counted.insert(counted.end(), headings.begin(), headings.end());
  return run(counted, {}).counts;
}

}  // namespace

// A chunk size out of range is not refused when the options are read; it is brought to the nearer
// bound here. Conversion must use this and not chunk_tokens itself.
std::uint64_t ReadyOptions::limit() const { return std::clamp(chunk_tokens, kMinChunkTokens, kMaxChunkTokens); }

// No options at all, or null, gives the defaults. An error from any of the keys is looked at once,
// after all of them have been read.
Result<ReadyOptions> read_ready_options(const Json* v) {
  ReadyOptions o;
  if (v == nullptr || v->is_null()) return o;
  json::ObjectReader r(*v, "ReadyOptions");
  r.optional("mask", o.mask, json::read_bool);
  r.optional("pseudonym", o.pseudonym, json::read_bool);
  r.optional("chunkTokens", o.chunk_tokens,
             [](const Json& x) { return json::read_unsigned<std::uint64_t>(x, "u64"); });
  if (!r.ok()) return fail(r.error());
  return o;
}

std::string_view item_status_name(ItemStatus status) {
  switch (status) {
    case ItemStatus::Ok: return "ok";
    case ItemStatus::Skipped: return "skipped";
    case ItemStatus::Empty: return "empty";
    case ItemStatus::NotRun: return "notrun";
    // Error leaves the switch for the return below, which also catches a value outside the enum.
    case ItemStatus::Error: break;
  }
  return "error";
}

Json summary_json(const ReadyItemSummary& s) {
  // Made an object from the start, so that no findings give {} and not null.
  Json by_kind = Json::object();
  for (const auto& [label, n] : s.pii_by_kind) by_kind[label] = n;
  return Json{{"path", s.path},       {"rel", s.rel},
              {"format", s.format},   {"status", item_status_name(s.status)},
              {"message", s.message}, {"title", s.title},
              {"docNo", s.doc_no},    {"docDate", s.doc_date},
              {"department", s.department}, {"chunks", s.chunks},
              {"tables", s.tables},   {"chars", s.chars},
              {"pii", s.pii},         {"piiByKind", std::move(by_kind)}};
}

Json table_json(const DocTable& t) {
  Json cells = Json::array();
  for (const auto& c : t.cells) {
    cells.push_back(
        Json{{"row", c.row}, {"col", c.col}, {"rowSpan", c.row_span}, {"colSpan", c.col_span}, {"text", c.text}});
  }
  return Json{{"rows", t.rows},
              {"cols", t.cols},
              {"caption", t.caption ? Json(*t.caption) : Json(nullptr)},
              {"cells", std::move(cells)}};
}

// Gives nothing for a table of one row or one column, or with at most one cell that has text: a
// 1×5 table is dropped, as is a 3×3 one with a single filled cell, while a 2×2 one with two filled
// cells stays. Empty cells of a kept table are kept too.
std::optional<DocTable> hwp_table_to_doc_table(const hwp::HwpTable& table) {
  DocTable out;
  out.rows = table.rows;
  out.cols = table.columns;
  if (table.caption) {
    std::string caption(text::trim(*table.caption));
    if (!caption.empty()) out.caption = std::move(caption);
  }
  std::size_t filled = 0;
  for (const auto& c : table.cells) {
    // A span of 0 is raised to 1, so each cell covers at least its own place.
    DocTableCell cell{c.row, c.column, std::max<std::uint16_t>(c.row_span, 1),
                      std::max<std::uint16_t>(c.column_span, 1), std::string(text::trim(c.text))};
    if (!cell.text.empty()) ++filled;
    out.cells.push_back(std::move(cell));
  }
  if (out.rows <= 1 || out.cols <= 1 || filled <= 1) return std::nullopt;
  return out;
}

// Closes the chunk being gathered. A buffer of blanks makes no chunk but is still emptied, and the
// token count is that of the trimmed text.
void flush_text_chunk(std::string& buffer, std::vector<records::DocChunk>& chunks) {
  const std::string_view t = text::trim(buffer);
  if (!t.empty()) chunks.push_back(records::DocChunk{std::string(t), {}, "text", hwp::token_estimate(t), 0});
  buffer.clear();
}

// Fills chunks greedily and never splits a paragraph. With a limit of 500 and paragraphs of 300,
// 150 and 100 tokens, the first two make a chunk of 450, since the third would bring it to 550,
// and the third opens the next. A sum of exactly 500 still fits. A paragraph over the limit gets a
// chunk of its own that exceeds it.
std::vector<records::DocChunk> chunk_paragraphs(const std::vector<std::string>& paragraphs, std::uint64_t limit,
                                       std::string_view separator) {
  std::vector<records::DocChunk> chunks;
  std::string buffer;
  // Blanks count for nothing, so the buffer's count is the sum of its paragraphs' counts: kept
  // as it grows instead of counted again for every paragraph.
  hwp::TokenCount in_buffer;
  for (const auto& p : paragraphs) {
    if (is_blank(p)) continue;
    // Only the end is trimmed, so the indentation of a paragraph inside a chunk survives; the
    // first one loses its own when the chunk is flushed.
    const std::string_view kept = text::trim_end(p);
    const hwp::TokenCount count = hwp::count_tokens(kept);
    if (!buffer.empty() && in_buffer.total() + count.total() > limit) {
      flush_text_chunk(buffer, chunks);
      in_buffer = {};
    }
    if (!buffer.empty()) buffer.append(separator);
    buffer.append(kept);
    in_buffer += count;
  }
  flush_text_chunk(buffer, chunks);
  return chunks;
}

// Takes the metadata title only when it looks like one: no list marker in front, enough Hangul and
// not too long. "2024년 예산 집행 계획" has seven syllables and passes; "예산 계획" has four, so the title is
// made from the file name.
std::string choose_title(std::string_view metadata_title, const fs::path& path) {
  const std::string_view t = text::trim(metadata_title);
  if (!t.empty()) {
    std::size_t pos = 0;
    const auto first = text::next_code_point(t, pos);
    const bool marked =
        first && std::find(kTitleMarkers.begin(), kTitleMarkers.end(), *first) != kTitleMarkers.end();
    std::size_t syllables = 0;
    for (pos = 0; pos < t.size();) {
      const auto cp = text::next_code_point(t, pos);
      if (cp && text::is_hangul_syllable(*cp)) ++syllables;
    }
    if (!marked && syllables >= kTitleMinSyllables && text::code_point_count(t) <= kTitleMaxChars) {
      return std::string(t);
    }
  }
  // The file name is split at underscores and spaces. "20240315_예산_계획" becomes "예산 계획"; in
  // "2024_예산" the number stays, as it has fewer than five digits; a name that is only a number
  // stays whole, because the last word is never dropped.
  const std::string stem = ai_ready::file_stem_text(path);
  // Views into `stem`, which must stay unchanged while they are in use.
  std::vector<std::string_view> words;
  std::size_t start = 0;
  // Runs one step past the end so that the last word is closed as well. Separators in a row give
  // no empty word.
  for (std::size_t i = 0; i <= stem.size(); ++i) {
    if (i == stem.size() || stem[i] == '_' || stem[i] == ' ') {
      if (i > start) words.push_back(std::string_view(stem).substr(start, i - start));
      start = i + 1;
    }
  }
  // A leading date or serial number ("20240315_") is not part of the title.
  std::size_t first = 0;
  while (words.size() - first > 1 && is_ascii_digits(words[first]) && words[first].size() >= 5) ++first;
  std::string title;
  for (std::size_t i = first; i < words.size(); ++i) {
    if (!title.empty()) title += ' ';
    title.append(words[i]);
  }
  // The title is empty only when the name holds no word, for example only underscores; the name is
  // then given as it is.
  return title.empty() ? stem : title;
}

// Writes a heading only where the path departs from that of the chunk before, so chunks of one
// section share one heading line.
std::string chunks_to_markdown(std::string_view title, const ReadyDocument& document) {
  std::string out = fmt::format("# {}\n\n", title);
  const std::vector<std::string> none;
  const std::vector<std::string>* previous = &none;
  for (const auto& c : document.chunks) {
    const auto& path = c.heading_path;
    std::size_t j = 0;
    while (j < path.size() && j < previous->size() && path[j] == (*previous)[j]) ++j;
    // The document title has the single #, so path level 0 gets two, and levels from 4 on all get
    // six. After a chunk under A, B, one under A, C prints only "### C". A blank heading prints
    // nothing, yet those below it keep their depth.
    for (std::size_t k = j; k < path.size(); ++k) {
      const std::string_view h = text::trim(path[k]);
      if (!h.empty()) out += fmt::format("{} {}\n\n", std::string(std::min<std::size_t>(k + 2, 6), '#'), h);
    }
    // Points into the document's own chunks, so no path is copied. It moves on even when the chunk
    // has no text, because its headings have been written.
    previous = &path;
    const std::string_view t = text::trim(c.text);
    if (!t.empty()) {
      out.append(t);
      out += "\n\n";
    }
  }
  return out;
}

ConvertResult ready_convert_file(const fs::path& path, const std::string& rel, const ReadyOptions& options,
                                 const ConvertEnv& env) {
  ReadyItemSummary summary;
  summary.path = text::to_valid_utf8(path.string());
  summary.rel = rel;
  summary.format = files::lowercase_extension(path);
  const std::uint64_t limit = options.limit();

  // Decided by kind before anything is read, so a picture is passed over whatever its size.
  if (files::file_kind_of(path) == files::FileKind::Image) {
    return ended(std::move(summary), ItemStatus::Skipped, std::string(kPictureSkipped));
  }
  std::error_code ec;
  // A size that cannot be found is no reason to stop: the reading that follows reports its own
  // failure. A file of exactly the maximum is still taken, and the message gives whole MiB,
  // rounded down.
  if (const auto size = fs::file_size(path, ec); !ec && size > kMaxInputBytes) {
    return ended(std::move(summary), ItemStatus::Skipped,
                 fmt::format(fmt::runtime(kTooLarge), size / (1024 * 1024), kMaxInputBytes / (1024 * 1024)));
  }

  const bool word_processor = files::is_hwp_path(path);
  std::optional<ReadyDocument> doc;
  if (word_processor) doc = read_hwp_chunked(path, limit);
  std::optional<records::TextDocument> read_as_text;
  if (!doc) {
    auto read = env.read_text(path);
    if (!read) {
      // A scanned document is told only by these words in the reader's error. If that wording
      // changes, such files end as errors and no longer as skipped.
      if (read.error().find("글자 인식") != std::string::npos) {
        return ended(std::move(summary), ItemStatus::Skipped, std::string(kScannedSkipped));
      }
      return ended(std::move(summary), ItemStatus::Error, read.error());
    }
    doc.emplace();
    doc->format = read->format;
    doc->source = read->source;
    // A word-processor document read this way keeps a blank line between paragraphs; other files
    // keep one line per paragraph.
    doc->chunks = chunk_paragraphs(read->paragraphs, limit, word_processor ? "\n\n" : "\n");
    // Moved only after format, source and paragraphs have been used. The paragraphs and pages are
    // kept because the search for known values needs the text from before chunking.
    read_as_text = std::move(*read);
  }
  // The reader's word replaces the extension: read_sheet_text, for one, says "xlsx" whatever the
  // file is called.
  summary.format = doc->format;

  // A copy, because the hiding below overwrites the chunks; it serves the date and the later check
  // for changes.
  std::vector<std::string> as_read;
  for (const auto& c : doc->chunks) as_read.push_back(c.text);
  const Json read_metadata = ai_ready::extract_doc_metadata(as_read, env.clock);

  if (options.mask) {
    // A document from the chunking reader has no paragraph text to pass, so no values are looked
    // up beforehand for it.
    summary.pii_by_kind = hide_personal_data(*doc, options, env, read_as_text ? &*read_as_text : nullptr);
    for (const auto& [label, n] : summary.pii_by_kind) summary.pii += n;
  }
  // Title, number and department from what the outputs show, the date from the text as read.
  Json metadata = read_metadata;
  if (options.mask) {
    std::vector<std::string> shown;
    for (const auto& c : doc->chunks) shown.push_back(c.text);
    // Nothing hidden: the same text gives the same metadata.
    if (shown != as_read) metadata = ai_ready::extract_doc_metadata(shown, env.clock);
  }
  summary.title = choose_title(json_text(metadata, "title"), path);
  summary.doc_no = json_text(metadata, "doc_no");
  summary.doc_date = json_text(read_metadata, "doc_date");
  summary.department = json_text(metadata, "department");

  summary.chunks = doc->chunks.size();
  summary.tables = doc->tables.size();
  // Only chunks count here: a document with tables but no chunk is Empty too. Its summary still
  // carries the title, which may come from the file name.
  if (doc->chunks.empty()) return ended(std::move(summary), ItemStatus::Empty, std::string(kNoText));
  // Counted in code points after the hiding, so this is the length of the text put out, not of the
  // text read.
  for (const auto& c : doc->chunks) summary.chars += text::code_point_count(c.text);
  summary.status = ItemStatus::Ok;
  return {std::move(summary), std::move(doc)};
}

}  // namespace velmora::ready
