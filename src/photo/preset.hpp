#pragma once
// The records of a photo request: a marketplace picture rule (`Preset`), the user's choices that
// apply to every preset (`PhotoOptions`) and the optional logo (`Watermark`); their readers from a
// command's JSON arguments, and the built-in preset table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::photo {

// How a preset shapes the picture. The page's texts are "crop", "width", "fit" and "long"; any other
// text behaves as "long".
enum class PresetMode : std::uint8_t { Crop, Width, Fit, Long };

PresetMode preset_mode_of(std::string_view text);
std::string_view preset_mode_name(PresetMode mode);

struct Preset {
  std::string id;
  std::string group;
  std::string label;
  std::uint32_t width = 0;   // for mode "long": the limit of the longer side
  std::uint32_t height = 0;  // 0: no fixed height
  PresetMode mode = PresetMode::Long;
  std::uint32_t max_kb = 0;  // file-size cap in KiB; 0: no cap
  std::string note;
  std::optional<std::string> fill;  // "blur", "white", "transparent"; absent: the options' fill
};

struct Watermark {
  std::string path;  // empty after trimming: no watermark
  float scale = 0;   // logo width / picture width, clamped to 0.03..0.9 when used
  std::string position;  // "tl", "tr", "bl", "center"; anything else bottom right
  float opacity = 0;     // clamped to 0..1 when used
};

struct PhotoOptions {
  std::string format = "jpg";  // "png" writes PNG, anything else JPEG
  std::uint8_t quality = 88;   // clamped to 45..100 when used
  std::string fill = "white";  // "transparent", "blur", anything else white
  bool smart = true;
  bool no_crop = false;
  bool auto_fit = true;
  std::optional<Watermark> watermark;
  bool cutout = false;
  std::string cutout_bg = "white";  // "transparent", anything else white
};

// Readers of command arguments. The error is the reader's fault description ("missing field
// `note`", "invalid value: integer `300`, expected u8"), which the dispatcher wraps.
// `photo_presets`: the nine built-in presets as a JSON array (`fill` null where a preset has none).
Result<json::Json> photo_presets();

Result<Preset> read_preset(const json::Json& v);
Result<std::vector<Preset>> read_presets(const json::Json& v);
Result<Watermark> read_watermark(const json::Json& v);
// A missing (nullptr) or null argument means all defaults.
Result<PhotoOptions> read_photo_options(const json::Json* v);

// The reply form of a preset: keys in declaration order, `fill` null when absent.
json::Json preset_json(const Preset& p);

// The nine built-in marketplace presets, parsed afresh from the table held in the program (a fault
// in that table is the only possible error).
Result<std::vector<Preset>> builtin_presets();

// The preset's fill when it has one, else the options' fill.
const std::string& effective_fill(const Preset& preset, const PhotoOptions& options);

// Whether the options' watermark draws anything (present, with a path not blank).
bool has_watermark(const PhotoOptions& options);

}  // namespace velmora::photo
