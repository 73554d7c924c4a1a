// The results of a job's processed items, kept beside its job file so a resumed job still has the
// results of the runs before. Append-only: a crash can cut only the last line short, and that line
// belongs to an item the job file does not count yet.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "batch/batch.hpp"
#include "batch/export.hpp"
#include "util/files.hpp"
#include "util/json_read.hpp"

namespace velmora::batch {

namespace {

// One line: {"index":N,"result":{...}}; nullopt for a line that does not read.
std::optional<std::pair<std::size_t, records::ProcessResult>> read_line(std::string_view line) {
  auto value = json::parse_strict(line);
  if (!value || !value->is_object() || !value->contains("index") || !value->contains("result")) return std::nullopt;
  auto index = json::read_unsigned<std::uint64_t>(value->at("index"), "u64");
  if (!index) return std::nullopt;
  auto result = read_process_result(value->at("result"));
  if (!result) return std::nullopt;
  return std::pair{static_cast<std::size_t>(*index), std::move(*result)};
}

}  // namespace

fs::path results_file_path(const fs::path& folder, std::string_view id) {
  return folder / fmt::format("{}.results.jsonl", id);
}

StoredResults read_results_file(const fs::path& folder, std::string_view id, std::size_t total) {
  StoredResults stored;
  auto text = files::read_all(results_file_path(folder, id));
  if (!text) return stored;
  std::string_view rest = *text;
  for (std::size_t end = rest.find('\n'); end != std::string_view::npos; end = rest.find('\n')) {
    auto read = read_line(rest.substr(0, end));
    rest.remove_prefix(end + 1);
    stored.whole_size += end + 1;
    // An item run again after a crash has a later line, which replaces the earlier one.
    if (read && read->first < total) stored.results.insert_or_assign(read->first, std::move(read->second));
  }
  return stored;
}

Result<ResultsWriter> ResultsWriter::open(const fs::path& folder, std::string_view id, std::uint64_t whole_size) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  const fs::path path = results_file_path(folder, id);
  auto fd = std::make_unique<files::Fd>(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (fd->get() < 0) return fail(files::errno_text(errno));
  // A line cut short by a crash goes, so the next line starts on a line of its own.
  const off_t size = ::lseek(fd->get(), 0, SEEK_END);
  if (size < 0) return fail(files::errno_text(errno));
  if (static_cast<std::uint64_t>(size) > whole_size && ::ftruncate(fd->get(), static_cast<off_t>(whole_size)) != 0) {
    return fail(files::errno_text(errno));
  }
  return ResultsWriter(std::move(fd));
}

ResultsWriter::ResultsWriter(std::unique_ptr<files::Fd> fd) : fd_(std::move(fd)) {}
ResultsWriter::ResultsWriter(ResultsWriter&&) noexcept = default;
ResultsWriter& ResultsWriter::operator=(ResultsWriter&&) noexcept = default;
ResultsWriter::~ResultsWriter() = default;

void ResultsWriter::add(std::size_t index, std::string_view result_json) {
  pending_ += fmt::format("{{\"index\":{},\"result\":{}}}\n", index, result_json);
}

Result<void> ResultsWriter::flush() {
  auto written = files::write_all_synced(fd_->get(), pending_);
  pending_.clear();
  return written;
}

void delete_results_file(const fs::path& folder, std::string_view id) {
  std::error_code ec;
  fs::remove(results_file_path(folder, id), ec);
}

}  // namespace velmora::batch
