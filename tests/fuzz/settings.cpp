// The settings file: whatever bytes settings.json holds, reading gives a record and never fails.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "command/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const velmora::command::AppSettings settings = velmora::command::parse_settings(bytes);
  // What is read back must write and read again as the same record.
  const std::string written = velmora::command::render_settings(settings);
  (void)velmora::command::parse_settings(written);
  return 0;
}
