/*
 * Reads the settings file into an AppSettings record, writes it back, and derives the storage
 * folder and save paths from it. Parsing is strict: one bad known field rejects the whole file,
 * which load_settings turns into defaults and update_readable_settings turns into an error. Saving
 * and updating hold one process-wide mutex from the first read to the end of the write. Plain
 * loads take no lock, so they depend on the file being replaced whole.
 */
#include "command/settings.hpp"

#include <array>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "command/save_path.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace velmora::command {

namespace fs = std::filesystem;
using json::Json;

namespace {

// The order is part of the format: a key's index is its case number in read_field and its position
// in the array form. Reordering the list without the switch would put values into the wrong
// fields.
constexpr std::array<std::string_view, 6> kKeys = {"cpu_only", "storage_dir", "our_biz_no",
                                                   "last_db",  "phone_port",  "phone_token"};

// Serialises every read-modify-write of the one settings file of this process.
std::mutex& settings_lock() {
  // A std::mutex cannot be locked twice by one thread, so code that already holds it must call
  // write_unlocked, not save_settings.
  static std::mutex lock;
  return lock;
}

// Leaves `out` untouched when the value is not a string.
bool read_text(const Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// Stores one known field; false when the value has the wrong type or range.
bool read_field(std::size_t index, const Json& v, AppSettings& s) {
  switch (index) {
    case 0:
      if (!v.is_boolean()) return false;
      s.cpu_only = v.get<bool>();
      return true;
    case 1:
      return read_text(v, s.storage_dir);
    case 2:
      return read_text(v, s.our_biz_no);
    case 3:
      return read_text(v, s.last_db);
    case 4: {
      // The range test comes before the cast because the cast would wrap: 65536 would be stored as
      // 0 and -1 as 65535.
      const auto n = json::integer_literal(v);
      if (!n || *n < 0 || *n > 65535) return false;
      s.phone_port = static_cast<std::uint16_t>(*n);
      return true;
    }
    default:
      // Index 5, the last key. A seventh key needs its own case, or its value would land here as
      // well.
      return read_text(v, s.phone_token);
  }
}

// Keeps "damaged" apart from "empty": nullopt is a fault, while a valid `{}` gives a record of
// defaults. Callers that must not overwrite a damaged file rely on that difference.
std::optional<AppSettings> parse_or_fault(std::string_view bytes) {
  // The JSON parser would skip a byte-order mark by itself, so it has to be refused before
  // parsing.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  // A known key twice in the top-level object is a fault; repeats elsewhere are not ours to judge.
  int depth = 0;
  bool repeated = false;
  std::set<std::string> seen;
  // Duplicates have to be noticed during the parse, because the finished object holds each key
  // just once. The callback returns true throughout, so it watches without dropping any value.
  const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        ++depth;
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        --depth;
        break;
      case Json::parse_event_t::key:
        // Depth 1 is directly inside the outermost object. In {"a":{"last_db":"x"},"last_db":"y"}
        // the first last_db arrives at depth 2 and is passed over, so the second is no repeat.
        if (depth == 1) {
          const auto key = parsed.get<std::string>();
          const bool known = std::find(kKeys.begin(), kKeys.end(), key) != kKeys.end();
          if (known && !seen.insert(key).second) repeated = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  Json value;
  try {
    // The last two arguments make errors throw and make comments in the text an error. Text after
    // the value throws too.
    value = Json::parse(bytes.begin(), bytes.end(), watch, true, false);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (repeated) return std::nullopt;
  AppSettings s;
  if (value.is_object()) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      const auto it = value.find(std::string(kKeys[i]));
      // A missing key keeps its default; a key that is present with a wrong value spoils the whole
      // record.
      if (it != value.end() && !read_field(i, *it, s)) return std::nullopt;
    }
    return s;
  }
  if (value.is_array()) {
    // The six values by position; the writer never produces this form.
    if (value.size() > kKeys.size()) return std::nullopt;
    // A shorter array is accepted and the remaining fields keep their defaults: [true, "/data"]
    // sets cpu_only and storage_dir alone.
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!read_field(i, value[i], s)) return std::nullopt;
    }
    return s;
  }
  return std::nullopt;
}

// Appends `s` as a quoted JSON string. Quotes, backslashes and control bytes are escaped; other
// bytes, UTF-8 text included, are copied unchanged.
void append_string(std::string& out, std::string_view s) {
  out += '"';
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

constexpr unsigned kSettingsMode = 0600;

// The caller must hold settings_lock; this function does not take it, so that an update can read
// and write under a single lock.
Result<void> write_unlocked(const AppPaths& paths, const AppSettings& settings) {
  const auto path = settings_path(paths);
  if (!path) return fail("설정 폴더를 찾을 수 없습니다");
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);  // a failure shows in the write below
  // Owner-only: the file keeps the phone inbox's access token.
  auto written = files::atomic_write(*path, render_settings(settings), kSettingsMode);
  if (!written) return fail(fmt::format("설정 저장 실패: {}", written.error()));
  return ok();
}

}  // namespace

std::optional<fs::path> settings_path(const AppPaths& paths) {
  if (!paths.app_data()) return std::nullopt;
  return *paths.app_data() / "settings.json";
}

// Folds a fault into defaults, so the caller cannot tell a damaged file from one with default
// values.
AppSettings parse_settings(std::string_view bytes) {
  return parse_or_fault(bytes).value_or(AppSettings{});
}

// Put together by hand, which fixes the key order and layout. The key names must stay the same as
// kKeys, or a saved value would be skipped as unknown on the next load.
std::string render_settings(const AppSettings& s) {
  std::string out = "{\n";
  out += fmt::format("  \"cpu_only\": {},\n", s.cpu_only ? "true" : "false");
  out += "  \"storage_dir\": ";
  append_string(out, s.storage_dir);
  out += ",\n  \"our_biz_no\": ";
  append_string(out, s.our_biz_no);
  out += ",\n  \"last_db\": ";
  append_string(out, s.last_db);
  out += fmt::format(",\n  \"phone_port\": {},\n  \"phone_token\": ", s.phone_port);
  append_string(out, s.phone_token);
  out += "\n}";
  return out;
}

// Takes no lock, which lets update_settings call it while holding settings_lock.
AppSettings load_settings(const AppPaths& paths) {
  const auto path = settings_path(paths);
  if (!path) return {};
  const auto bytes = files::read_all(*path);
  if (!bytes) return {};
  return parse_settings(*bytes);
}

Result<void> save_settings(const AppPaths& paths, const AppSettings& settings) {
  std::lock_guard lock(settings_lock());
  return write_unlocked(paths, settings);
}

Result<AppSettings> update_settings(const AppPaths& paths,
                                    const std::function<void(AppSettings&)>& change) {
  std::lock_guard lock(settings_lock());
  // A damaged file loads as defaults here, so the write below replaces it with defaults plus the
  // change.
  AppSettings settings = load_settings(paths);
  change(settings);
  auto written = write_unlocked(paths, settings);
  if (!written) return std::move(written).take_error();
  return settings;
}

Result<void> update_readable_settings(const AppPaths& paths, const std::function<bool(AppSettings&)>& change) {
  std::lock_guard lock(settings_lock());
  const auto path = settings_path(paths);
  if (!path) return fail("설정 폴더를 찾을 수 없습니다");
  AppSettings settings;
  std::error_code ec;
  // When the existence check itself fails, the file is treated as present. The read then decides,
  // and defaults are not written over a file that may be there. Only a file known to be absent
  // starts from defaults.
  if (fs::exists(*path, ec) || ec) {
    const auto bytes = files::read_all(*path);
    if (!bytes) return fail(bytes.error());
    auto parsed = parse_or_fault(*bytes);
    if (!parsed) return fail("settings.json cannot be read");
    settings = std::move(*parsed);
  }
  // False from `change` means nothing to save: the call succeeds and the file is not touched.
  if (!change(settings)) return ok();
  return write_unlocked(paths, settings);
}

Result<fs::path> storage_root(const AppPaths& paths) {
  const AppSettings settings = load_settings(paths);
  // Trimming only decides whether the setting is blank; the path is used as stored, surrounding
  // spaces included.
  if (!text::trim(settings.storage_dir).empty()) return fs::path(settings.storage_dir);
  if (paths.home()) return *paths.home() / "Velmora";
  return paths.app_data();
}

Result<SavePlace> resolve_save_path(const AppPaths& paths, std::string_view sub_folder,
                                    std::string_view proposed_name) {
  auto root = storage_root(paths);
  if (!root) return std::move(root).take_error();
  // Passing a path instead of AppPaths selects the overload from save_path.hpp. The root is worked
  // out on every call, so a changed storage_dir applies from the next save.
  return resolve_save_path(*root, sub_folder, proposed_name);
}

Result<PendingSave> reserve_pending_save_path(const AppPaths& paths, std::string_view sub_folder,
                                              std::string_view proposed_name) {
  auto root = storage_root(paths);
  if (!root) return std::move(root).take_error();
  return reserve_pending_save_path(*root, sub_folder, proposed_name);
}

}  // namespace velmora::command
