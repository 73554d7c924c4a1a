/*
 * Keeps one JSON file per camera and local date and turns it into a Day and back. The camera id is
 * mapped to a folder name and the date becomes the file name; loading, saving and range listing
 * all build on that mapping. Loading is lenient and falls back to zero counts, while saving
 * reports its errors.
 */
#include "counter/day.hpp"


#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <numeric>

#include <fmt/format.h>

#include "util/crypto.hpp"
#include "util/files.hpp"
#include "util/folder.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"

namespace velmora::counter {

namespace {

bool kept_in_folder_name(char32_t cp) {
  return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '-';
}

Result<std::array<std::uint32_t, 24>> read_hours(const json::Json& v) {
  if (!v.is_array()) return json::invalid_type(v, "an array of 24 counts");
  // Exactly 24 entries are required, so a short or long list is refused rather than padded or cut.
  if (v.size() != 24) return fail(fmt::format("invalid length {}, expected an array of 24 counts", v.size()));
  std::array<std::uint32_t, 24> hours{};
  for (std::size_t i = 0; i < 24; ++i) {
    auto n = json::read_unsigned<std::uint32_t>(v[i], "u32");
    if (!n) return fail(n.error());
    hours[i] = *n;
  }
  return hours;
}

json::Json hours_json(const std::array<std::uint32_t, 24>& hours) {
  json::Json a = json::Json::array();
  for (auto n : hours) a.push_back(n);
  return a;
}

}  // namespace

std::uint32_t hours_total(const std::array<std::uint32_t, 24>& hours) {
  // The type of the start value sets the type of the sum, so it stays a 32-bit unsigned total.
  return std::accumulate(hours.begin(), hours.end(), std::uint32_t{0});
}

std::string sanitize_camera_id(std::string_view id) {
  std::string out;
  std::size_t pos = 0;
  while (pos < id.size()) {
    const auto cp = text::next_code_point(id, pos);
    // next_code_point moves `pos` forward, which is what ends the loop. The narrowing cast only
    // sees ASCII, and a position without a valid code point also gives '_'.
    out += cp && kept_in_folder_name(*cp) ? static_cast<char>(*cp) : '_';
  }
  return out;
}

std::string camera_folder_name(std::string_view id) {
  std::string name = sanitize_camera_id(id);
  // "cam_1" stays as it is, while "cam 1" becomes "cam_1~" plus 12 hex digits. Sanitizing turns
  // '~' into '_', so a plain name cannot equal a hashed one. An empty id needs its own test: it
  // equals its sanitized form and would otherwise name the counts folder itself.
  if (id.empty() || name != id) name += "~" + crypto::sha256_hex(id).substr(0, 12);
  return name;
}

fs::path day_file_path(const fs::path& counts_folder, std::string_view camera_id, std::string_view date) {
  return counts_folder / camera_folder_name(camera_id) / (std::string(date) + ".json");
}

json::Json day_json(const Day& day) {
  json::Json j = json::Json::object();
  j["date"] = day.date;
  j["inn"] = hours_json(day.inn);
  j["out"] = hours_json(day.out);
  return j;
}

std::string write_day_json(const Day& day) { return json::dump(day_json(day)); }

Result<Day> read_day(const json::Json& v) {
  Day day;
  // The array form goes by position: date, inn, out. All three are required.
  if (v.is_array()) {
    if (v.size() != 3) return fail(fmt::format("invalid length {}, expected struct Day with 3 elements", v.size()));
    auto date = json::read_string(v[0]);
    if (!date) return fail(date.error());
    auto inn = read_hours(v[1]);
    if (!inn) return fail(inn.error());
    auto out = read_hours(v[2]);
    if (!out) return fail(out.error());
    return Day{*date, *inn, *out};
  }
  json::ObjectReader r(v, "Day");
  r.required("date", day.date, json::read_string);
  r.required("inn", day.inn, read_hours);
  r.required("out", day.out, read_hours);
  if (!r.ok()) return fail(r.error());
  return day;
}

// Never reports why a file was not used: a failed read, parse or check all give the same zero day.
Day load_day_counts(const fs::path& counts_folder, std::string_view camera_id, std::string_view date) {
  Day zero{std::string(date), {}, {}};
  auto text = files::read_all(day_file_path(counts_folder, camera_id, date));
  if (!text) return zero;
  auto doc = json::parse_strict(*text);
  if (!doc) return zero;
  auto day = read_day(*doc);
  return day ? *day : zero;
}

Result<void> save_day(const fs::path& counts_folder, std::string_view camera_id, const Day& day) {
  // The day's own date picks the file, so saving replaces the earlier record of that date.
  const fs::path target = day_file_path(counts_folder, camera_id, day.date);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // A folder that already exists is no error here.
  if (ec) return fail(ec.message());
  return files::atomic_write(target, write_day_json(day));
}

std::vector<Day> load_days_range(const fs::path& counts_folder, std::string_view camera_id,
                                 std::string_view from, std::string_view to) {
  std::vector<std::string> stems;
  std::error_code ec;
  // A camera without a folder sets `ec` at once and yields an empty list; an error during the scan
  // ends it with the names found so far.
  for (fs::directory_iterator it(counts_folder / camera_folder_name(camera_id), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The suffix test also skips temporary files left by a save.
    if (!text::is_valid_utf8(name) || name.size() < 5 || !name.ends_with(".json")) continue;
    std::string stem = name.substr(0, name.size() - 5);
    // Comparing text works as comparing dates because year, month and day have fixed widths:
    // "2026-09-30" sorts before "2026-10-01".
    if (from <= stem && stem <= to) stems.push_back(std::move(stem));
  }
  std::vector<Day> days;
  days.reserve(stems.size());
  for (const auto& stem : stems) days.push_back(load_day_counts(counts_folder, camera_id, stem));
  // Directory order is unspecified, so the days are sorted here.
  std::stable_sort(days.begin(), days.end(), [](const Day& a, const Day& b) { return a.date < b.date; });
  return days;
}

Result<fs::path> counts_folder(const fs::path& app_data_dir) { return files::held_folder(app_data_dir, "counts"); }

}  // namespace velmora::counter
