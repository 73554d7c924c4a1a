#pragma once
// One picture or PDF file turned into ledger fields with the loaded model (one pair for a picture,
// one per document of a PDF) and entered into the ledger. Shared by the folder watch and the phone
// inbox.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/model_runner.hpp"
#include "db/db.hpp"
#include "image/image.hpp"
#include "ledger/ledger.hpp"
#include "pdf/pdf.hpp"
#include "recognize/recognize.hpp"
#include "util/result.hpp"

namespace velmora::timeutil {
class Clock;
}

namespace velmora::ledger {

inline constexpr std::string_view kNotOcrResult = "OCR 결과가 아닙니다 (OCR 모델을 로드하세요).";

// One document of a file: the label is the file's name, "{name}#p{n}" for page n of a PDF, or
// "{name}#p{n}-{m}" for a document over pages n to m.
struct RecordPair {
  std::string label;
  records::ExtractedFields fields;
  std::optional<std::size_t> page;  // a PDF's first page of the document, from 1
  std::optional<std::size_t> last_page;  // and its last
};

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
// The rendered pages in page order, joined into the documents they hold (extract's
// join_document_pages); the first error ends the whole file.
Result<std::vector<RecordPair>> pdf_pages_to_records(const RecordSource& source, std::span<const std::string> pages,
                                                     std::string_view name);
// A PDF (extension "pdf", any case) is rendered into a fresh work folder, removed afterwards.
Result<std::vector<RecordPair>> file_to_records(const RecordSource& source, const std::filesystem::path& path);

// How a door enters a file: its error texts and the record it makes of each document read.
struct FileDoor {
  std::string_view nothing_readable;  // no document holds a readable field
  std::string_view no_database;       // no history database is open
  std::function<LedgerRecord(RecordPair&)> record_of;
};

// What entering one file came to.
struct FileEntries {
  std::vector<Entry> entries;  // one per document entered, in order
  std::size_t saved = 0;       // new rows and pages joined to the record before
  std::size_t duplicates = 0;
  std::string error;           // what stopped the file part way; the entries before it stay
  std::size_t error_page = 0;  // the first page of the document it stopped at (1 for a picture)
};

// The loop of the folder watch and the phone around `enter`: the file read (`picture`, when given,
// is its picture already decoded upright; else file_to_records), the noise dropped (a picture of
// nothing readable is never entered), the file named by its digest (the same file again is the same
// document), and each document entered in order as the door makes its record, under the history
// slot held for the whole file. Fails when nothing was entered: a read error, nothing readable, no
// database.
Result<FileEntries> enter_file(const RecordSource& source, const std::filesystem::path& file,
                               std::optional<image::Image> picture, db::HistorySlot& history, const EntryEnv& env,
                               const FileDoor& door);

}  // namespace velmora::ledger
