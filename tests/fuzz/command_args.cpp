// A command's body as the page sends it: the first byte picks a row of the command table, the rest is
// the body, read and judged by the row's argument rules (with the record readers such as
// `read_preset` and `read_photo_options`) exactly as the dispatcher does; the strict JSON reader
// reads it too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "util/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<velmora::command::CommandRow> table = velmora::app::command_table();
  if (size == 0) return 0;
  const velmora::command::CommandRow& row = table[data[0] % table.size()];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  // As the dispatcher reads a body.
  velmora::json::Json payload;
  std::string parse_error;
  try {
    payload = velmora::json::Json::parse(body);
  } catch (const velmora::json::Json::exception& e) {
    parse_error = e.what();
  }
  (void)velmora::command::read_args(row.name, row.args, parse_error.empty() ? &payload : nullptr, parse_error);
  // The strict reader behind the files and records the program reads.
  (void)velmora::json::parse_strict(body);
  return 0;
}
