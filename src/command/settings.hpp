#pragma once
// settings.json in the application data folder: the user's few lasting preferences.
// Every reader reads the file afresh; every change rewrites the whole record.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "command/app_paths.hpp"
#include "command/save_path.hpp"
#include "util/result.hpp"

namespace velmora::command {

struct AppSettings {
  bool cpu_only = false;
  std::string storage_dir;  // untrimmed; blank means the default folder
  std::string our_biz_no;
  std::string last_db;
  std::uint16_t phone_port = 0;
  std::string phone_token;

  bool operator==(const AppSettings&) const = default;
};

// The data folder joined with "settings.json"; nullopt when the data folder is unknown.
std::optional<std::filesystem::path> settings_path(const AppPaths& paths);

// Reads a settings file's bytes. Any fault (bad JSON, byte-order mark, a known key twice or of the
// wrong type, text after the value) gives all six defaults; unknown keys are skipped.
AppSettings parse_settings(std::string_view bytes);

// The exact file form: eight lines, two-space indent, no line break after the closing brace.
std::string render_settings(const AppSettings& settings);

// Never fails: a missing, unreadable or damaged file gives the defaults.
AppSettings load_settings(const AppPaths& paths);

// Writes the whole record (through a temporary file and a rename, so a crash keeps the old file).
// Fails with "설정 폴더를 찾을 수 없습니다" or "설정 저장 실패: {}".
Result<void> save_settings(const AppPaths& paths, const AppSettings& settings);

// Reads the record, lets `change` edit it and writes it back, holding one process-wide lock so
// that two updates never lose each other's change. Returns the record as written.
Result<AppSettings> update_settings(const AppPaths& paths,
                                    const std::function<void(AppSettings&)>& change);

// As update_settings, for writers that must not reset the user's other choices: a settings file that
// exists but cannot be read or parsed is left as it is (an error), and nothing is written when
// `change` reports no change.
Result<void> update_readable_settings(const AppPaths& paths, const std::function<bool(AppSettings&)>& change);

// The user's storage folder: `storage_dir` when it holds anything but white space (untrimmed),
// else "Velmora" in the home folder, else the data folder. Creates nothing.
Result<std::filesystem::path> storage_root(const AppPaths& paths);

// A file name in `sub_folder` of the storage folder that overwrites nothing (see save_path.hpp).
Result<SavePlace> resolve_save_path(const AppPaths& paths, std::string_view sub_folder,
                                    std::string_view proposed_name);
// The same, reserved for a save written under its pending name first (see save_path.hpp).
Result<PendingSave> reserve_pending_save_path(const AppPaths& paths, std::string_view sub_folder,
                                              std::string_view proposed_name);

}  // namespace velmora::command
