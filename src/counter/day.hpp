#pragma once
// The people counted by one camera on one local date, and the day files that keep them:
// <counts folder>/<camera folder>/<date>.json.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::counter {

namespace fs = std::filesystem;

struct Day {
  std::string date;                      // "2026-12-16"
  std::array<std::uint32_t, 24> inn{};   // counted in during each local hour
  std::array<std::uint32_t, 24> out{};
  bool operator==(const Day&) const = default;
};

// The day's count over its 24 hours.
std::uint32_t hours_total(const std::array<std::uint32_t, 24>& hours);

// Keeps ASCII letters, digits and '-'; every other character becomes one '_'.
std::string sanitize_camera_id(std::string_view id);

// The camera's folder under the counts folder. An id that sanitizing would change (or an empty one)
// gets a short hash of itself appended, so two ids never share a folder and overwrite each other's
// counts.
std::string camera_folder_name(std::string_view id);

fs::path day_file_path(const fs::path& counts_folder, std::string_view camera_id, std::string_view date);

// Compact JSON: {"date":…,"inn":[24 integers],"out":[24 integers]}.
std::string write_day_json(const Day& day);
json::Json day_json(const Day& day);
// The object (keys in any order, extra keys ignored) or an array of the three values.
Result<Day> read_day(const json::Json& v);

// The day file's Day; a missing, unreadable or damaged file gives `date` with zero counts.
Day load_day_counts(const fs::path& counts_folder, std::string_view camera_id, std::string_view date);

// Writes "<date>.tmp" beside the day file and renames it over; creates the camera's folder.
Result<void> save_day(const fs::path& counts_folder, std::string_view camera_id, const Day& day);

// The recorded days with from <= date <= to (byte-wise), sorted by date; days without a file are
// absent and a damaged file is its date with zero counts.
std::vector<Day> load_days_range(const fs::path& counts_folder, std::string_view camera_id,
                                 std::string_view from, std::string_view to);

// "counts" in the data folder, held open and never a link (files::held_folder).
Result<fs::path> counts_folder(const fs::path& app_data_dir);

}  // namespace velmora::counter
