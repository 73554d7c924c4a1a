#pragma once
// A camera's count line and count_lines.json, the file that keeps the lines of all cameras.
#include <filesystem>
#include <map>
#include <string>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::counter {

// A segment in frame fractions (0..1, origin top-left) from (x1, y1) to (x2, y2). Walking across it
// from its positive side counts "in"; `flip` swaps in and out.
struct Line {
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
  bool flip = false;
  bool operator==(const Line&) const = default;
};

// An object (x1..y2 required, flip optional) or an array of four numbers with an optional bool.
Result<Line> read_line(const json::Json& v);
json::Json line_json(const Line& line);

// Camera id -> line, ids in byte order.
using CountLines = std::map<std::string, Line>;

// The lines of count_lines.json; a missing, unreadable or damaged file reads as no lines.
CountLines read_count_lines(const std::filesystem::path& path);
// The file's text: pretty, two spaces of indent, "{}" when empty.
std::string count_lines_text(const CountLines& lines);
// Written beside the file and renamed over it, so a crash never loses every camera's line.
Result<void> write_count_lines(const std::filesystem::path& path, const CountLines& lines);

std::filesystem::path count_lines_path(const std::filesystem::path& app_data_dir);

}  // namespace velmora::counter
