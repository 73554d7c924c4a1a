#pragma once
// The results folder: captures (a PNG and its JSON record) and per-day count logs, kept under
// "Velmora 결과" in the storage folder, one folder per result kind and in it one per local day.
// The storage folder and the time come in as parameters; nothing is kept in memory.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/folder.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace velmora::camera {

inline constexpr std::string_view kResultsFolder = "Velmora 결과";
inline constexpr std::string_view kCountLogName = "개수기록.csv";

// "image", "camera" or "cctv" to the kind's folder name; any other text (case counts) is refused
// with "알 수 없는 결과 종류: {}".
Result<std::string_view> results_kind_folder(std::string_view kind);

// The kind folder under the storage folder; the storage folder's error passes through. Creates
// nothing.
Result<std::filesystem::path> results_kind_dir(const Result<std::filesystem::path>& storage_root,
                                               std::string_view kind);

// Today's folder ("%Y-%m-%d" of `now`) in the kind folder, created with its parents below the
// storage folder (never through a link) and held open; failure "결과 폴더를 만들 수 없습니다 ({}): {}".
Result<files::Folder> results_day_dir(const Result<std::filesystem::path>& storage_root, std::string_view kind,
                                      timeutil::SystemTime now);

// results_dir: the kind folder, created with its parents below the storage folder, never through a
// link (the system's text on failure).
Result<std::filesystem::path> results_dir(const Result<std::filesystem::path>& storage_root,
                                          std::string_view kind);

struct SavedResult {
  std::filesystem::path image_path;
  std::filesystem::path json_path;
  std::filesystem::path dir;

  // {image_path, json_path, dir}, in that order.
  json::Json to_json() const;
};

// results_save: decodes `png` (Base64, after any leading "data:image/png;base64," prefixes) into
// "{HHMMSS}_{name}.png" of today's folder, taking the first free "_{n}" by exclusive creation, and
// writes the capture record beside it as pretty JSON with every object's keys sorted; an object
// `meta` gains `saved_at` and `image_file`. Logs INFO "결과 저장: {}" or ERROR "결과 저장: {}".
Result<SavedResult> results_save(const Result<std::filesystem::path>& storage_root, std::string_view kind,
                                 std::string_view name, std::string_view png, const json::Json& meta,
                                 timeutil::SystemTime now);

struct CountRow {
  std::string label;
  std::uint32_t n = 0;
};

// One element of the `counts` argument: `label` (text) and `n` (u32), both required; other keys are
// ignored.
Result<CountRow> read_count_row(const json::Json& v);
Result<std::vector<CountRow>> read_count_rows(const json::Json& v);

// results_log_counts: appends one line per row ("(없음)" and 0 for none) to today's "개수기록.csv"
// of the kind, with one write; a new file starts with the byte-order mark and the header. Answers
// the log's path. Writes no log line.
Result<std::filesystem::path> results_log_counts(const Result<std::filesystem::path>& storage_root,
                                                 std::string_view kind, std::string_view source,
                                                 std::span<const CountRow> counts,
                                                 timeutil::SystemTime now);

}  // namespace velmora::camera
