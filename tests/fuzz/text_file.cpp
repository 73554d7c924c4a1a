// Plain-text files: encoding detection, UTF-16 and CP949 decoding, line splitting and trimming.
// Every line must come out as valid UTF-8 whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "read/read.hpp"
#include "util/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : velmora::read::text_file_paragraphs(bytes)) {
    if (!velmora::text::is_valid_utf8(line)) std::abort();
  }
  return 0;
}
