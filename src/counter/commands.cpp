/*
 * Answers the commands that read or set a camera's count line, list its counted days and export
 * counts to a workbook. Each handler first needs the data folder and returns its error when there
 * is none. Files are handled by the line, day and workbook code; setting a line also updates the
 * live registry shared with the counting threads.
 */
#include "counter/commands.hpp"

#include "command/app_context.hpp"
#include "command/call.hpp"
#include "counter/counter_state.hpp"
#include "counter/day.hpp"
#include "counter/line.hpp"
#include "counter/workbook.hpp"
#include "util/log.hpp"

namespace velmora::counter {

using json::Json;

Result<Json> handle_count_line_get(command::Call& call) {
  const auto& app_data = call.app().paths.app_data();
  if (!app_data) return fail(app_data.error());
  const CountLines lines = read_count_lines(count_lines_path(*app_data));
  const auto it = lines.find(call.args().text("id"));
  // JSON null stands for a camera without a line, and also results when the lines file cannot be
  // read.
  return it == lines.end() ? Json(nullptr) : line_json(it->second);
}

Result<Json> handle_count_line_set(command::Call& call) {
  const auto& app_data = call.app().paths.app_data();
  if (!app_data) return fail(app_data.error());
  const std::string id = call.args().text("id");
  const std::optional<Line> line = call.args().record_or_null<Line>("line");

  const auto path = count_lines_path(*app_data);
  CountLines lines = read_count_lines(path);
  // A null `line` argument removes the camera's entry.
  if (line) {
    lines[id] = *line;
  } else {
    lines.erase(id);
  }
  // The file is written before the live state changes, so a failed save leaves counting on its
  // present line.
  if (auto written = write_count_lines(path, lines); !written) return fail(written.error());
  attach_live_count(call.app().features.get<CounterState>().registry, id, line);
  return Json(nullptr);
}

Result<Json> handle_count_days(command::Call& call) {
  const auto& app_data = call.app().paths.app_data();
  if (!app_data) return fail(app_data.error());
  auto counts = counts_folder(*app_data);
  if (!counts) return std::move(counts).take_error();
  Json days = Json::array();
  // A `from` later than `to` matches no day and gives an empty array.
  for (const Day& day : load_days_range(*counts, call.args().text("id"), call.args().text("from"),
                                        call.args().text("to"))) {
    days.push_back(day_json(day));
  }
  return days;
}

Result<Json> handle_count_export(command::Call& call) {
  const auto& app_data = call.app().paths.app_data();
  // Each failure of the export is logged under the same label as well as returned; success returns
  // the output path.
  if (!app_data) return logging::log_command_error<Json>("사람 수 엑셀", fail(app_data.error()));
  const std::string out = call.args().text("out");
  auto counts = counts_folder(*app_data);
  if (!counts) return logging::log_command_error<Json>("사람 수 엑셀", fail(counts.error()));
  auto written = logging::log_command_error(
      "사람 수 엑셀", export_counts_xlsx(*counts, call.args().text_pairs("cams"), call.args().text("from"),
                                      call.args().text("to"), out));
  if (!written) return std::move(written).take_error();
  return Json(out);
}

}  // namespace velmora::counter
