/*
 * Converts count lines between JSON and Line, and loads and saves the file that maps camera ids to
 * them. Reading the file is all or nothing and yields an empty map on any fault; writing always
 * replaces the whole map.
 */
#include "counter/line.hpp"

#include <fmt/format.h>

#include "util/files.hpp"
#include "util/json_read.hpp"

namespace velmora::counter {

Result<Line> read_line(const json::Json& v) {
  Line line;
  if (v.is_array()) {
    // The fifth element is the optional flip; with four, the field keeps its initial value.
    if (v.size() != 4 && v.size() != 5) {
      return fail(fmt::format("invalid length {}, expected struct Line with 4 or 5 elements", v.size()));
    }
    // This order fixes the array form as x1, y1, x2, y2.
    float* points[] = {&line.x1, &line.y1, &line.x2, &line.y2};
    for (std::size_t i = 0; i < 4; ++i) {
      auto n = json::read_f32(v[i]);
      if (!n) return fail(n.error());
      *points[i] = *n;
    }
    if (v.size() == 5) {
      auto flip = json::read_bool(v[4]);
      if (!flip) return fail(flip.error());
      line.flip = *flip;
    }
    return line;
  }
  json::ObjectReader r(v, "Line");
  r.required_edges(line);
  r.optional("flip", line.flip, json::read_bool);
  // Errors from the edges and from flip are checked together here, before the line is handed out.
  if (!r.ok()) return fail(r.error());
  return line;
}

json::Json line_json(const Line& line) {
  json::Json j = json::Json::object();
  j["x1"] = json::f32(line.x1);
  j["y1"] = json::f32(line.y1);
  j["x2"] = json::f32(line.x2);
  j["y2"] = json::f32(line.y2);
  j["flip"] = line.flip;
  return j;
}

CountLines read_count_lines(const std::filesystem::path& path) {
  auto text = files::read_all(path);
  if (!text) return {};
  auto doc = json::parse_strict(*text);
  if (!doc || !doc->is_object()) return {};
  CountLines lines;
  for (const auto& [id, value] : doc->items()) {
    auto line = read_line(value);
    // One invalid line discards the lines already read as well, so callers never get part of a
    // file.
    if (!line) return {};
    lines[id] = *line;
  }
  return lines;
}

std::string count_lines_text(const CountLines& lines) {
  json::Json doc = json::Json::object();
  for (const auto& [id, line] : lines) doc[id] = line_json(line);
  // Indented by two spaces, unlike the compact day files.
  return json::dump(doc, 2);
}

Result<void> write_count_lines(const std::filesystem::path& path, const CountLines& lines) {
  return files::atomic_write(path, count_lines_text(lines));
}

std::filesystem::path count_lines_path(const std::filesystem::path& app_data_dir) {
  return app_data_dir / "count_lines.json";
}

}  // namespace velmora::counter
