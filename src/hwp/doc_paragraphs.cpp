/*
 * Tells a document's format from its file extension and reads its paragraph texts with the table
 * cell each stands in. read_doc_paragraphs settles the format before it touches the file, reads
 * the bytes once and hands them to that format's reader. The digest is taken from the same bytes,
 * so it matches the text returned.
 */
#include <fmt/format.h>

#include <span>
#include <utility>

#include "hwp/doc_text.hpp"
#include "hwp/messages.hpp"
#include "util/ascii.hpp"
#include "util/crypto.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace velmora::hwp {

namespace fs = std::filesystem;

std::string_view doc_format_name(DocFormat format) { return format == DocFormat::Hwp ? "hwp" : "hwpx"; }

std::optional<DocFormat> doc_format_of(const fs::path& path) {
  const std::string ext = path.extension().string();
  // The extension keeps its dot, so a size below 2 means none or a bare "."; substr(1) drops the
  // dot.
  if (ext.size() < 2 || !text::is_valid_utf8(ext)) return std::nullopt;
  const std::string lower = text::ascii_lower(std::string_view(ext).substr(1));
  if (lower == "hwp") return DocFormat::Hwp;
  if (lower == "hwpx") return DocFormat::Hwpx;
  return std::nullopt;
}

Result<DocParagraphs> read_doc_paragraphs(const fs::path& path) {
  const auto format = doc_format_of(path);
  if (!format) return fail(messages::kNotWordDocument);
  auto bytes = files::read_all(path);
  if (!bytes) return fail(fmt::format(fmt::runtime(messages::kCannotOpen), bytes.error()));
  const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  auto doc = *format == DocFormat::Hwp ? read_hwp_text(file) : read_hwpx_text(file);
  if (!doc) return fail(doc.error());
  DocParagraphs out;
  out.digest = crypto::sha256(*bytes);
  out.format = *format;
  out.images = doc->images;
  out.hidden = doc->hidden;
  out.paras.reserve(doc->paragraphs.size());
  out.cells.reserve(doc->paragraphs.size());
  // Both lists grow together: cells[i] is the place of paras[i].
  for (auto& p : doc->paragraphs) {
    out.paras.push_back(std::move(p.text));
    out.cells.push_back(p.cell);
  }
  return out;
}

}  // namespace velmora::hwp
