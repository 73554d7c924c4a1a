// Model cards (YAML) in the models folder: anyone can drop one there. A card that reads must write
// and read back as the same card (compared in its written form, where a NaN threshold equals itself).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/model_card.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view yaml(reinterpret_cast<const char*>(data), size);
  const auto card = velmora::engine::parse_model_card(yaml);
  if (!card) return 0;
  const std::string written = velmora::engine::write_model_card(*card);
  const auto again = velmora::engine::parse_model_card(written);
  if (!again || velmora::engine::write_model_card(*again) != written) std::abort();
  return 0;
}
