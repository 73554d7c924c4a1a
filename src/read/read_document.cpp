// read_document_text: a file of any supported kind as paragraphs, by the kind its extension names.
#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "engine/model_runner.hpp"
#include "engine/page_ocr.hpp"
#include "hwp/doc_text.hpp"
#include "hwp/hwp.hpp"
#include "read/read_kinds.hpp"
#include "util/file_kind.hpp"
#include "util/files.hpp"

namespace velmora::read {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kTextChunkTokens = 512;

// The word-processor reader with chunks; our own paragraph reader when it cannot give any.
Result<TextDocument> read_hwp_document(const fs::path& path) {
  if (auto bytes = files::read_all(path)) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    if (auto parsed = hwp::parse(std::span<const std::uint8_t>(data, bytes->size()))) {
      std::vector<hwp::HwpChunk> chunks = hwp::chunk(*parsed, kTextChunkTokens);
      if (!chunks.empty()) {
        TextDocument doc{files::lowercase_extension(path), TextSource::Text, {}, {}};
        doc.paragraphs.reserve(chunks.size());
        doc.chunks.reserve(chunks.size());
        for (hwp::HwpChunk& c : chunks) {
          doc.paragraphs.push_back(c.text);
          doc.chunks.push_back(DocChunk{std::move(c.text), std::move(c.heading_path), std::move(c.kind), c.tokens, c.tables});
        }
        return doc;
      }
    }
  }
  auto paragraphs = hwp::read_doc_paragraphs(path);
  if (!paragraphs) return fail(paragraphs.error());
  // The body only: the texts after it (alt texts, comments, link targets, a linked file's path) are
  // searched on the masking page and emptied in its copies, never written out as text.
  paragraphs->paras.resize(paragraphs->paras.size() - std::min(paragraphs->hidden, paragraphs->paras.size()));
  return TextDocument{std::string(hwp::doc_format_name(paragraphs->format)), TextSource::Text,
                      std::move(paragraphs->paras), {}};
}

Result<TextDocument> read_text_document(const fs::path& path) {
  auto bytes = files::read_all(path);
  if (!bytes) return fail(fmt::format(fmt::runtime(kCannotReadFile), bytes.error()));
  return TextDocument{files::lowercase_extension(path), TextSource::Text, text_file_paragraphs(*bytes), {}};
}

// The model for a picture: refused without a slot, or with an empty one.
Result<std::shared_ptr<const engine::ModelRunner>> take_model(const ReadEnv& env, std::string_view without_slot) {
  if (!env.engine) return fail(std::string(without_slot));
  std::shared_ptr<const engine::ModelRunner> model = (*env.engine) ? (*env.engine)() : nullptr;
  if (!model) return fail(std::string(kNoOcrModel));
  return model;
}

// Removes the work folder however the read ends: its page pictures are unmasked and nothing reads
// them once the read has returned.
class WorkFolder {
 public:
  explicit WorkFolder(fs::path folder) : folder_(std::move(folder)) {}
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& path() const { return folder_; }

 private:
  fs::path folder_;
};

Result<TextDocument> read_pdf_document(const fs::path& path, const ReadEnv& env) {
  const fs::path name = pdf::new_pdf_temp_dir();
  if (auto made = pdf::create_pdf_work_dir(name); !made) return fail(made.error());
  const WorkFolder folder(name);
  // Pictures only for the pages without a text layer, and only when a model is there to read them;
  // without one the first such page ends the read.
  const bool readable = env.engine && (*env.engine)() != nullptr;
  auto pages = pdf::pdf_page_texts(env.pdf, path.string(), folder.path(),
                                   readable ? pdf::TextlessPages::kDraw : pdf::TextlessPages::kEnd);
  if (!pages) {
    // The marker asks the masking page for a password; a report or a list shows a sentence.
    if (pages.error().starts_with(pdf::kPasswordMarker)) return fail(std::string(kEncryptedPdf));
    return fail(pages.error());
  }

  TextDocument doc{"pdf", TextSource::Text, {}, {}};
  std::shared_ptr<const engine::ModelRunner> model;  // taken on the first page without text
  for (std::size_t i = 0; i < pages->size(); ++i) {
    pdf::PdfPageText& page = (*pages)[i];
    doc.paragraphs.push_back(fmt::format(fmt::runtime(kPageMark), i + 1));
    std::vector<CharRow> rows;
    if (page.layer) {
      float aspect = engine::picture_aspect(page.picture.width, page.picture.height);
      // Text running down or up a turned page is read as it stands upright.
      const std::uint16_t angle = pdf::text_layer_turn(*page.layer, aspect);
      if (angle % 180 != 0) aspect = 1.0f / aspect;
      rows = page_rows(pdf::turn_lines(std::move(*page.layer), angle), aspect);
    } else {
      if (!model) {
        auto taken = take_model(env, kScannedPdfNeedsModel);
        if (!taken) return fail(taken.error());
        model = std::move(*taken);
      }
      auto read = ocr_picture_rows(*model, page.picture_path);
      if (!read) return fail(read.error());
      rows = std::move(*read);
      doc.source = TextSource::Ocr;
    }
    const std::vector<std::string> read = reading_text(rows);
    doc.paragraphs.insert(doc.paragraphs.end(), read.begin(), read.end());
    doc.pages.push_back(std::move(rows));
  }
  return doc;
}

Result<TextDocument> read_picture_document(const fs::path& path, const ReadEnv& env) {
  auto model = take_model(env, kPictureNeedsModel);
  if (!model) return fail(model.error());
  auto rows = ocr_picture_rows(**model, path);
  if (!rows) return fail(rows.error());
  TextDocument doc{"image", TextSource::Ocr, reading_text(*rows), {}};
  doc.pages.push_back(std::move(*rows));
  return doc;
}

}  // namespace

Result<TextDocument> read_document_text(const fs::path& path, const ReadEnv& env) {
  const std::optional<files::FileKind> kind = files::file_kind_of(path);
  if (!kind) return fail(std::string(kNoKind));
  switch (*kind) {
    case files::FileKind::Hwp:
      return read_hwp_document(path);
    case files::FileKind::Pdf:
      return read_pdf_document(path, env);
    case files::FileKind::Image:
      return read_picture_document(path, env);
    case files::FileKind::Sheet:
      return detail::read_sheet_text(path);
    case files::FileKind::Text:
      return read_text_document(path);
  }
  return fail(std::string(kNoKind));
}

}  // namespace velmora::read
