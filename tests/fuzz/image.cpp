// Pictures as the user hands them over: the bytes are written to a file whose extension comes from
// the first byte, then opened the way the program opens them (signature first, orientation applied,
// the extension as the fallback) and read for their size from the header alone. The image core's
// own memory cap applies.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "image/image.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& work_folder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("velmora-fuzz-image-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::array<const char*, 9> kExtensions = {".jpg", ".png", ".gif", ".bmp", ".tif",
                                                             ".webp", ".heic", ".jpeg", ""};
  if (size == 0) return 0;
  const fs::path file = work_folder() / (std::string("picture") + kExtensions[data[0] % kExtensions.size()]);
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  (void)velmora::image::open_image(file);
  (void)velmora::image::decode_image_file(file);
  const auto format = velmora::image::guess_image_format(bytes);
  (void)velmora::image::read_image_size(bytes, format);
  fs::remove(file);
  return 0;
}
