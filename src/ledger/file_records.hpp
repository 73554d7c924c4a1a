#pragma once
// One picture or PDF file turned into ledger fields with the loaded model: one pair for a picture,
// one per page for a PDF. Shared by the folder watch and the phone inbox.
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "einvoice/einvoice.hpp"
#include "engine/engine.hpp"
#include "image/image.hpp"
#include "pdf/pdf.hpp"
#include "util/result.hpp"

namespace velmora::timeutil {
class Clock;
}

namespace velmora::ledger {

inline constexpr std::string_view kNotOcrResult = "OCR 결과가 아닙니다 (OCR 모델을 로드하세요).";

// (label, fields): the label is the file's name, or "{name}#p{n}" for page n of a PDF.
using RecordPair = std::pair<std::string, records::ExtractedFields>;

// What recognition needs: the loaded model, the PDF engine and the clock of the field checks.
struct RecordSource {
  const engine::ModelRunner& model;
  pdf::PdfEnv pdf;
  const timeutil::Clock& clock;
};

Result<RecordPair> file_result_to_record(const RecordSource& source, const std::filesystem::path& picture,
                                         std::string label);
// A picture already decoded upright, labelled with the name of the file it came from.
Result<RecordPair> picture_to_record(const RecordSource& source, const std::filesystem::path& file,
                                     image::Image picture);
// The rendered pages in page order; the first error ends the whole file.
Result<std::vector<RecordPair>> pdf_pages_to_records(const RecordSource& source, std::span<const std::string> pages,
                                                     std::string_view name);
// A PDF (extension "pdf", any case) is rendered into a fresh work folder, removed afterwards.
Result<std::vector<RecordPair>> file_to_records(const RecordSource& source, const std::filesystem::path& path);

}  // namespace velmora::ledger
