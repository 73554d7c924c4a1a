/*
 * Turns a picture or PDF into ledger records in two stages: recognition, then entry into the
 * history database. Each recognition path ends in the same conversion from a process result to a
 * labelled pair, and PDF pages are also joined into documents before they get their labels. Entry
 * starts only once the whole file has been read, so a read error leaves the ledger untouched. From
 * there documents go in one by one, and an error keeps those already entered.
 */
#include "ledger/file_records.hpp"

#include <fmt/format.h>

#include "extract/pages.hpp"
#include "util/crypto.hpp"
#include "util/file_kind.hpp"
#include "util/file_naming.hpp"

namespace velmora::ledger {

namespace fs = std::filesystem;

namespace {

// An error wins over fields. A result with neither came from a model that reads no documents, so
// it fails with kNotOcrResult. Both page numbers stay empty, which is how a picture is told from a
// PDF page later.
Result<RecordPair> record_of(records::ProcessResult result, std::string label) {
  if (result.error) return fail(*result.error);
  if (!result.fields) return fail(std::string(kNotOcrResult));
  return RecordPair{std::move(label), std::move(*result.fields), std::nullopt, std::nullopt};
}

}  // namespace

Result<RecordPair> file_result_to_record(const RecordSource& source, const fs::path& picture, std::string label) {
  return record_of(recognize::process_file_timed(source.model, picture.string(), source.clock), std::move(label));
}

Result<RecordPair> picture_to_record(const RecordSource& source, const fs::path& file, image::Image picture) {
  return record_of(recognize::process_image_timed(source.model, file, std::move(picture), source.clock),
                   naming::file_name_or_unknown(file.string()));
}

Result<std::vector<RecordPair>> pdf_pages_to_records(const RecordSource& source, std::span<const std::string> pages,
                                                     std::string_view name) {
  std::vector<records::ExtractedFields> read;
  read.reserve(pages.size());
  for (const std::string& page : pages) {
    // The label stays empty because a page's final name depends on which pages are joined with it
    // below.
    auto pair = file_result_to_record(source, page, {});
    if (!pair) return std::move(pair).take_error();
    read.push_back(std::move(pair->fields));
  }
  std::vector<RecordPair> pairs;
  for (extract::PageRun& run : extract::join_document_pages(std::move(read), source.clock)) {
    // Runs count pages from 0, labels and pairs from 1: a run with first 0 and last 2 becomes
    // "{name}#p1-3", and one with first and last 1 becomes "{name}#p2".
    std::string label = run.first == run.last ? fmt::format("{}#p{}", name, run.first + 1)
                                              : fmt::format("{}#p{}-{}", name, run.first + 1, run.last + 1);
    pairs.push_back({std::move(label), std::move(run.fields), run.first + 1, run.last + 1});
  }
  return pairs;
}

Result<std::vector<RecordPair>> file_to_records(const RecordSource& source, const fs::path& path) {
  const std::string name = naming::file_name_or_unknown(path.string());
  if (!files::is_pdf(path)) {
    auto pair = file_result_to_record(source, path, name);
    if (!pair) return std::move(pair).take_error();
    std::vector<RecordPair> one;
    one.push_back(std::move(*pair));
    return one;
  }
  const fs::path work = pdf::new_pdf_temp_dir();
  auto pages = pdf::pdf_pages_to_images(source.pdf, path.string(), work);
  Result<std::vector<RecordPair>> pairs = pages ? pdf_pages_to_records(source, *pages, name)
                                                : Result<std::vector<RecordPair>>(std::move(pages).take_error());
  // The page images must exist until recognition has read them, so the folder goes only now,
  // whether rendering or reading succeeded or failed. A failed removal is ignored and does not
  // change the result.
  std::error_code ec;
  fs::remove_all(work, ec);
  return pairs;
}

Result<FileEntries> enter_file(const RecordSource& source, const fs::path& file, std::optional<image::Image> picture,
                               db::HistorySlot& history, const EntryEnv& env, const FileDoor& door) {
  Result<std::vector<RecordPair>> pairs = std::vector<RecordPair>{};
  if (picture) {
    auto pair = picture_to_record(source, file, std::move(*picture));
    if (!pair) return std::move(pair).take_error();
    pairs->push_back(std::move(*pair));
  } else {
    pairs = file_to_records(source, file);
  }
  if (!pairs) return std::move(pairs).take_error();
  // Dropping a document does not renumber the rest: if page 1 is unreadable, page 2 is still
  // entered as page 2.
  std::erase_if(*pairs, [](const RecordPair& pair) { return !has_readable_field(pair.fields); });
  if (pairs->empty()) return fail(std::string(door.nothing_readable));
  const std::string file_sha256 = crypto::file_sha256(file);
  // Locked after recognition, so the model run does not hold the history slot.
  auto guard = db::lock_history(history);
  if (!guard) return fail(std::string(door.no_database));
  FileEntries out;
  for (RecordPair& pair : *pairs) {
    // A picture gets pages 0 to 0, which `enter` takes as a file without pages: its fingerprint
    // has no page number and it is never joined to a record before it.
    const EntrySource from{file, file_sha256, pair.page.value_or(0), pair.last_page.value_or(0)};
    auto entry = enter(guard->db(), env, door.record_of(pair), from);
    if (!entry) {
      out.error = entry.error();
      out.error_page = pair.page.value_or(1);
      break;
    }
    // Anything but a duplicate counts as saved, so a page joined to an earlier record adds one
    // here without adding a row.
    ++(entry->outcome == EntryOutcome::kDuplicate ? out.duplicates : out.saved);
    out.entries.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace velmora::ledger
