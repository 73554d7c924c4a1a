/*
 * Finds personal data in a word-processor document and writes a copy with chosen spans hidden. A
 * scan reads the paragraphs, runs the rule, table and model finders over them and returns the
 * findings with a digest of the bytes. A save reads the source anew, compares it with that digest,
 * turns the spans into character positions and lets the rewriter of the document's format build
 * the copy. Spans name a paragraph by index and characters by offset, so they fit only the text
 * they were found in; the digest store, shared between calls behind a mutex, ties the two steps
 * together.
 */
#include "mask_doc/doc_mask.hpp"

#include <map>
#include <span>
#include <system_error>
#include <utility>

#include "mask_doc/mask_doc.hpp"
#include "util/crypto.hpp"
#include "util/file_kind.hpp"
#include "util/files.hpp"
#include "util/json_read.hpp"
#include "util/same_file.hpp"
#include "util/text.hpp"

namespace velmora::mask_doc {

namespace {

// Fills the first "{}" only, as plain text, so braces inside the detail do no harm. A pattern
// without "{}" comes back unchanged.
std::string with_detail(std::string_view pattern, std::string_view detail) {
  std::string out(pattern);
  const auto at = out.find("{}");
  if (at != std::string::npos) out.replace(at, 2, detail);
  return out;
}

// A view into `s`, which must outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Result<DocText> read_text(DocFormat format, const std::string& bytes) {
  return format == DocFormat::Hwp ? read_hwp_text(bytes_of(bytes)) : read_hwpx_text(bytes_of(bytes));
}

// Different spellings of one path share a key: links and ".." are resolved, and the file need not
// exist. If resolving fails, the path is only tidied as text, as "a/../b.hwp" to "b.hwp".
std::string digest_key(const fs::path& path) {
  std::error_code ec;
  const auto resolved = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal().string() : resolved.string();
}

Result<std::size_t> read_index(const json::Json& v) { return json::read_unsigned<std::size_t>(v, "usize"); }

// The document's tables as the rules read them: each cell its paragraphs, in order.
std::vector<pii::TableCells> doc_tables(const std::vector<std::string>& paras,
                                        const std::vector<std::optional<hwp::CellPlace>>& places) {
  // Ordered maps give the tables by number and their cells by row, then column, whatever order the
  // paragraphs come in.
  std::map<std::size_t, std::map<std::pair<std::uint32_t, std::uint32_t>, pii::TableCell>> tables;
  for (std::size_t p = 0; p < paras.size() && p < places.size(); ++p) {
    if (!places[p]) continue;
    const hwp::CellPlace& at = *places[p];
    pii::TableCell& cell = tables[at.table][{at.row, at.col}];
    cell.row = at.row;
    cell.col = at.col;
    // The piece covers the whole paragraph, counted in code points and not bytes: "홍길동" ends at 3,
    // though it takes 9 bytes in UTF-8. A second paragraph in the same cell adds a second piece.
    cell.pieces.push_back({p, 0, text::code_point_count(paras[p])});
  }
  std::vector<pii::TableCells> out;
  for (auto& [number, cells] : tables) {
    pii::TableCells& table = out.emplace_back();
    for (auto& [place, cell] : cells) table.push_back(std::move(cell));
  }
  return out;
}

}  // namespace

void ScanDigests::remember(const fs::path& path, const Digest& digest) {
  // Made before locking, so the file system is not queried while other threads wait.
  const std::string key = digest_key(path);
  std::lock_guard lock(mutex_);
  // Only a new key joins the queue, which keeps map and queue holding the same keys. A rescan
  // replaces the digest but not the key's place, so the path first remembered longest ago goes
  // first: the 257th distinct path drops the first.
  if (digests_.insert_or_assign(key, digest).second) {
    order_.push_back(key);
    if (order_.size() > kLimit) {
      digests_.erase(order_.front());
      order_.pop_front();
    }
  }
}

std::optional<Digest> ScanDigests::known(const fs::path& path) const {
  const std::string key = digest_key(path);
  std::lock_guard lock(mutex_);
  const auto it = digests_.find(key);
  if (it == digests_.end()) return std::nullopt;
  return it->second;
}

Result<pii::DocSpan> read_doc_span(const json::Json& v) {
  pii::DocSpan span;
  if (v.is_array()) {
    if (v.size() != 3) return fail(fmt::format("invalid length {}, expected struct DocSpan with 3 elements", v.size()));
    // Sets the order of the array form: [3, 0, 5] is paragraph 3, a 0, b 5.
    std::size_t* fields[] = {&span.para, &span.a, &span.b};
    for (std::size_t i = 0; i < 3; ++i) {
      auto n = read_index(v[i]);
      if (!n) return fail(n.error());
      *fields[i] = *n;
    }
    return span;
  }
  json::ObjectReader r(v, "DocSpan");
  r.required("para", span.para, read_index);
  r.required("a", span.a, read_index);
  r.required("b", span.b, read_index);
  if (!r.ok()) return fail(r.error());
  return span;
}

json::Json doc_scan_json(const DocScan& scan) {
  json::Json findings = json::Json::array();
  for (const auto& f : scan.findings) findings.push_back(pii::doc_finding_json(f));
  json::Json out = json::Json::object();
  out["path"] = scan.path;
  out["name"] = scan.name;
  out["format"] = hwp::doc_format_name(scan.format);
  out["paras"] = scan.paras;
  out["findings"] = std::move(findings);
  out["images"] = scan.images;
  return out;
}

DocScan find_in_paragraphs(pii::NerSlot& slot, const engine::ModelsDir& models_dir, const fs::path& path,
                           DocParagraphs doc, const pii::MaskOptions& options) {
  DocScan scan;
  scan.path = path.string();
  scan.name = path.has_filename() ? path.filename().string() : "";
  scan.format = doc.format;
  // Moved before the finders run, as they all read scan.paras; doc.cells is untouched by this and
  // still matches it by index.
  scan.paras = std::move(doc.paras);
  scan.images = doc.images;
  scan.digest = doc.digest;
  scan.findings = pii::find_rule_spans(scan.paras, options);
  pii::merge_findings(scan.findings, pii::find_table_spans(scan.paras, doc_tables(scan.paras, doc.cells), options));
  pii::find_ner_spans(slot, models_dir, scan.paras, options, scan.findings);
  // Runs after all three finders, so that values from any of them are looked for elsewhere;
  // previews come last to cover the findings added here.
  pii::add_value_occurrences(scan.paras, scan.findings);
  pii::fill_previews(scan.paras, scan.findings);
  return scan;
}

Result<DocScan> mask_doc_find(pii::NerSlot& slot, const engine::ModelsDir& models_dir, const fs::path& path,
                              const pii::MaskOptions& options) {
  auto doc = read_doc_paragraphs(path);
  if (!doc) return fail(doc.error());
  return find_in_paragraphs(slot, models_dir, path, std::move(*doc), options);
}

Result<fs::path> mask_doc_write(const fs::path& source, const std::vector<pii::DocSpan>& spans, const fs::path& target,
                                const std::optional<Digest>& expected) {
  const auto format = doc_format_of(source);
  if (!format) return fail(kNotWordDocument);
  if (files::same_file(source, target)) return fail(kSameAsSource);
  auto bytes = files::read_all(source);
  if (!bytes) return fail(with_detail(kCannotOpen, bytes.error()));
  // The bytes checked are the very ones rewritten below, so a change to the file after this read
  // cannot slip in. Without an expected digest nothing is compared.
  if (expected && crypto::sha256(*bytes) != *expected) return fail(kChangedSinceScan);
  auto doc = read_text(*format, *bytes);
  if (!doc) return fail(doc.error());
  MaskedPositions positions;
  std::vector<std::string> masked;
  positions.reserve(doc->paragraphs.size());
  masked.reserve(doc->paragraphs.size());
  // Every paragraph gets an entry, even one no span touches, so both lists line up with
  // doc->paragraphs by index.
  for (std::size_t i = 0; i < doc->paragraphs.size(); ++i) {
    const auto& text = doc->paragraphs[i].text;
    positions.push_back(pii::masked_char_positions(spans, i, text));
    masked.push_back(pii::apply_char_mask(text, positions.back()));
  }
  auto copy = *format == DocFormat::Hwp ? rewrite_hwp(bytes_of(*bytes), *doc, positions, masked)
                               : rewrite_hwpx(bytes_of(*bytes), *doc, positions, masked);
  if (!copy) return fail(copy.error());
  const std::string_view out(reinterpret_cast<const char*>(copy->data()), copy->size());
  // The target is first touched here, so a failure in reading, checking or rewriting leaves it as
  // it was.
  if (auto written = files::atomic_write(target, out); !written) return fail(with_detail(kCannotSave, written.error()));
  return target;
}

}  // namespace velmora::mask_doc
