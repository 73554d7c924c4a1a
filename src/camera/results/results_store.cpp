/*
 * Stores analysis results under the storage root, in one folder per kind and, below it, one per
 * local day. A capture becomes an image and a JSON record with the same stem; counts are appended
 * to a CSV log in the day's folder. Both take the route results_kind_dir, results_day_dir, then
 * file access through the opened folder, and any failing step returns its error at once. The
 * caller passes one time value, so the folder's day and the stamps inside agree even around
 * midnight.
 */
#include "camera/results/results_store.hpp"

#include <fcntl.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "util/base64.hpp"
#include "util/csv.hpp"
#include "util/file_naming.hpp"
#include "util/files.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"

namespace velmora::camera {

namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr std::string_view kPngPrefix = "data:image/png;base64,";
// Starts with the UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of
// the Korean text.
constexpr std::string_view kCountHeader = "\xEF\xBB\xBF시각,카메라,종류,개수\n";

struct KindFolder {
  std::string_view kind;
  std::string_view folder;
};
// The accepted kinds. Folder names come from this table, so the caller's text never becomes part
// of a path.
constexpr KindFolder kKinds[] = {{"image", "이미지 분석"}, {"camera", "내장 카메라"}, {"cctv", "CCTV"}};

// The capture record's text: every object's keys in ascending byte order, two-space indentation.
std::string sorted_pretty(const Json& value) {
  // A plain nlohmann::json keeps object keys in a std::map, so parsing the dump again is what
  // sorts them, nested objects included.
  const nlohmann::json sorted = nlohmann::json::parse(value.dump());
  return sorted.dump(2);
}

// Writes the image before the record, so a record is not written for an image that failed. The
// input is decoded before any name is taken, so bad Base64 leaves no file behind.
Result<SavedResult> save_capture(const Result<fs::path>& storage_root, std::string_view kind,
                                 std::string_view name, std::string_view png, const Json& meta,
                                 timeutil::SystemTime now) {
  auto dir = results_day_dir(storage_root, kind, now);
  if (!dir) return std::move(dir).take_error();

  // The data URL prefix is optional: bare Base64 passes unchanged, and a repeated prefix is
  // stripped each time.
  std::string_view data = png;
  while (data.starts_with(kPngPrefix)) data.remove_prefix(kPngPrefix.size());
  auto bytes = base64::decode_checked(data);
  if (!bytes) return fail(fmt::format("이미지 데이터 오류: {}", bytes.error()));

  // The name is taken by creating it, so two saves in one second never share a file.
  const naming::NameSeries names{
      fmt::format("{}_{}", timeutil::format_local(now, "%H%M%S"), naming::sanitize_file_name(name)), ".png",
      naming::Suffix::kUnderscore};
  auto placed = naming::place_first_free(dir->reach(""), names, naming::create_exclusively);
  if (!placed) return fail(fmt::format("이미지 저장 실패: {}", placed.error()));
  // The name actually obtained, which may differ from the first choice when that was taken; the
  // record's name and its image_file entry both derive from it.
  const std::string image_name = placed->filename().string();
  if (auto written = files::atomic_write(dir->reach(image_name), *bytes); !written) {
    std::error_code ignored;
    // Removes the file that was created to hold the name. An error in doing so is ignored, so the
    // caller sees why the write failed.
    fs::remove(dir->reach(image_name), ignored);
    return fail(fmt::format("이미지 저장 실패: {}", written.error()));
  }

  Json record = meta;
  // Only an object can take the two extra keys, which replace any of the same name in meta; other
  // JSON is stored as it came.
  if (record.is_object()) {
    record["saved_at"] = timeutil::format_local(now, "%Y-%m-%d %H:%M:%S");
    record["image_file"] = image_name;
  }
  const std::string json_name = fs::path(image_name).replace_extension(".json").string();
  if (auto written = files::atomic_write(dir->reach(json_name), sorted_pretty(record)); !written) {
    return fail(fmt::format("결과 저장 실패: {}", written.error()));
  }
  return SavedResult{dir->shown(image_name), dir->shown(json_name), dir->path()};
}

}  // namespace

// Matches exactly, letter case included: "cctv" gives the folder "CCTV", while "CCTV" as a kind is
// an error.
Result<std::string_view> results_kind_folder(std::string_view kind) {
  for (const KindFolder& k : kKinds) {
    if (k.kind == kind) return k.folder;
  }
  return fail(fmt::format("알 수 없는 결과 종류: {}", kind));
}

// Only builds the path and touches no disk. It also checks the storage root for its callers, which
// dereference it once this has succeeded.
Result<fs::path> results_kind_dir(const Result<fs::path>& storage_root, std::string_view kind) {
  if (!storage_root) return fail(storage_root.error());
  auto folder = results_kind_folder(kind);
  if (!folder) return std::move(folder).take_error();
  return *storage_root / fs::path(kResultsFolder) / fs::path(*folder);
}

Result<files::Folder> results_day_dir(const Result<fs::path>& storage_root, std::string_view kind,
                                      timeutil::SystemTime now) {
  auto kind_dir = results_kind_dir(storage_root, kind);
  if (!kind_dir) return std::move(kind_dir).take_error();
  // open_below takes the root and the part below it separately, so the root is cut off again,
  // leaving the results folder, the kind's folder and a day such as 2024-05-01.
  const fs::path day = kind_dir->lexically_relative(*storage_root) / timeutil::format_local(now, "%Y-%m-%d");
  auto folder = files::Folder::open_below(*storage_root, day);
  if (!folder) return fail(fmt::format("결과 폴더를 만들 수 없습니다 ({}): {}", (*storage_root / day).string(), folder.error()));
  return folder;
}

Result<fs::path> results_dir(const Result<fs::path>& storage_root, std::string_view kind) {
  auto kind_dir = results_kind_dir(storage_root, kind);
  if (!kind_dir) return std::move(kind_dir).take_error();
  // Opened only as a check: a folder that cannot be opened gives an error instead of a path.
  auto folder = files::Folder::open_below(*storage_root, kind_dir->lexically_relative(*storage_root));
  if (!folder) return fail(folder.error());
  return kind_dir;
}

Json SavedResult::to_json() const {
  Json j = Json::object();
  j["image_path"] = image_path.string();
  j["json_path"] = json_path.string();
  j["dir"] = dir.string();
  return j;
}

// Wraps save_capture so that each of its many exits, good or bad, ends in one log line.
Result<SavedResult> results_save(const Result<fs::path>& storage_root, std::string_view kind,
                                 std::string_view name, std::string_view png, const Json& meta,
                                 timeutil::SystemTime now) {
  auto saved = save_capture(storage_root, kind, name, png, meta, now);
  if (saved) {
    logging::log_line("INFO", logging::format_capped("결과 저장: {}", saved->image_path.string()));
  } else {
    logging::log_line("ERROR", logging::format_capped("결과 저장: {}", saved.error()));
  }
  return saved;
}

Result<CountRow> read_count_row(const Json& v) {
  CountRow row;
  json::ObjectReader r(v, "CountRow");
  r.required("label", row.label, json::read_string);
  r.required("n", row.n, [](const Json& n) { return json::read_unsigned<std::uint32_t>(n, "u32"); });
  // One check after both fields is enough, as the reader holds on to an error.
  if (!r.ok()) return fail(r.error());
  return row;
}

Result<std::vector<CountRow>> read_count_rows(const Json& v) { return json::read_list<CountRow>(v, read_count_row); }

Result<fs::path> results_log_counts(const Result<fs::path>& storage_root, std::string_view kind,
                                    std::string_view source, std::span<const CountRow> counts,
                                    timeutil::SystemTime now) {
  auto dir = results_day_dir(storage_root, kind, now);
  if (!dir) return std::move(dir).take_error();
  const fs::path log = dir->reach(kCountLogName);

  std::error_code ec;
  // Must be asked before the open below, whose O_CREAT would make the file exist. A failed status
  // counts as new.
  const bool is_new = !fs::exists(fs::status(log, ec)) || static_cast<bool>(ec);
  // Appended to in place, so never through a link put at its name.
  files::Fd fd(::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(fmt::format("개수 기록 파일 열기 실패: {}", files::errno_text(errno)));

  const std::string time = timeutil::format_local(now, "%Y-%m-%d %H:%M:%S");
  const std::string quoted_source = csv::csv_quote(source);
  std::string text = is_new ? std::string(kCountHeader) : std::string();
  // No counts still leave a row with 0, so the log shows that the source was looked at.
  if (counts.empty()) text += fmt::format("{},{},(없음),0\n", time, quoted_source);
  // One line per label, all with the same time: two labels give two lines.
  for (const CountRow& row : counts) {
    text += fmt::format("{},{},{},{}\n", time, quoted_source, csv::csv_quote(row.label), row.n);
  }
  auto written = files::write_all_synced(fd.get(), text);
  // Closing can report a late write error, so its result counts too, but only if the write itself
  // succeeded; the first error is the one returned.
  if (written) written = fd.close();
  if (!written) return fail(fmt::format("개수 기록 실패: {}", written.error()));
  return dir->shown(kCountLogName);
}

}  // namespace velmora::camera
