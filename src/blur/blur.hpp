#pragma once
// The mosaic feature's public part: the areas to hide (`Spot`), the pixelation itself and the names
// and files of mosaicked copies; the video mosaic uses them frame by frame.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.hpp"
#include "records/marked_area.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::blur {

// One area to hide; its kind is "face", "person", "plate", or "manual" for areas the user draws.
using Spot = records::MarkedArea;

// What a scan or a video job looks for.
struct BlurOptions {
  bool faces = true;
  bool plates = true;
  bool people = false;
  bool keep_audio = false;  // video only: copy the sound track
};

// Absent or null gives the defaults; an object may leave out any key; an array of one to four
// booleans is read in the order faces, plates, people, keepAudio.
Result<BlurOptions> read_blur_options(const json::Json* v);

// A picture as scanned: the page shows it, edits its spots and sends it back to be saved.
struct Photo {
  std::string path;   // the file as given to the scan
  std::string name;   // its file-name part, invalid characters replaced; empty when it has none
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<Spot> spots;
};

// A spot from JSON (an object; `on` defaults to true).
Result<Spot> read_spot(const json::Json& v);
// A photo from JSON: an object with all five fields, or an array of the five in field order.
Result<Photo> read_photo(const json::Json& v);
json::Json photo_json(const Photo& photo);

// Pixelates every spot that is on, in list order, in place. Faces grow by 20 % of their size on each
// side, everything else by 10 %; the grown box is cut into square cells of mosaic_cell_size.
// `picture` must be Rgb8.
void apply_mosaic(image::Image& picture, std::span<const Spot> spots);

// The side of a mosaic cell in a box of width x height px: a sixth of the side of the square of the
// same area, at least 8 px (a sixth of the smaller side for a square box).
std::uint32_t mosaic_cell_size(std::uint32_t width, std::uint32_t height);

// "{stem}_모자이크.{ext}" in place of the file-name part of `name`: the stem with its invalid
// characters replaced ("사진" when empty), the extension kept when it is jpg, jpeg, png or mp4 (in
// lower case), else "jpg".
std::string mosaic_output_name(std::string_view name);

// Opens the original at `photo.path` again (upright), mosaics its spots and writes the copy to
// `out`; never writes over the original. Gives the written path as text.
Result<std::string> blur_save_task(const Photo& photo, const std::filesystem::path& out);

}  // namespace velmora::blur
