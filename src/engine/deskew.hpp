#pragma once
// Deskew: the tilt of the text on a page, found by a projection-profile search over -10..+10
// degrees on a small grey work copy, and the page turned level when the tilt is clear. The tilt is
// measured on the sheet's own ink: on a photo of a sheet lying on a table or held in a hand, the
// surround's points would hold it at the table's level.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/model_output.hpp"
#include "engine/text_detection.hpp"
#include "image/image.hpp"

namespace velmora::engine {

// A dark pixel of the work copy, relative to the work copy's centre.
struct DarkPoint {
  float x = 0.0f;
  float y = 0.0f;
};

// The turn that levelled a picture: `angle` degrees about the centres of the `from` picture and of
// the `to` picture (the turned bounding box), as deskew_image samples it.
struct Straightening {
  float angle = 0.0f;
  image::ImageSize from;
  image::ImageSize to;
};

struct Straightened {
  image::Image picture;
  Straightening turn;
};

// deskew_image with the turn it made, for mapping what is found on the level picture back.
std::optional<Straightened> straighten_image(const image::ImageView& picture);

// The picture turned by `degrees` as straighten_image turns it, with the turn; nothing over the
// picture memory cap.
std::optional<Straightened> turn_image(const image::ImageView& picture, float degrees);

// The tilt, in the degrees straighten_image turns by, of the lines a text detector found: the
// length-weighted median slope of the boxes at least four times as long as high, the print's own
// lines whatever lies around the sheet. Nothing when fewer than five such boxes were found.
std::optional<float> text_box_tilt(std::span<const TextBox> boxes);

// Lines found on a straightened picture as fractions of the picture before the turn: each box
// becomes the bounding box of its four corners taken back through the turn, clamped to 0..1, so
// it covers its text where the unturned picture shows it.
std::vector<OcrLine> lines_before_turn(std::vector<OcrLine> lines, const Straightening& turn);

// The picture (any pixel format) turned so that its text lines are level: an 8-bit RGB picture
// enlarged to the rotated bounding box, white where no input pixel lands. Nothing when there are
// fewer than 200 dark pixels, the tilt is below half a degree, the best angle scores no more than
// 2 % above level, or the turned picture would exceed the picture memory cap. Never fails.
std::optional<image::Image> deskew_image(const image::ImageView& picture);

// The size of the grey work copy the tilt is searched on: the largest aspect-kept size inside
// floor(w k) x floor(h k), k = min(800 / long side, 1).
image::ImageSize deskew_work_size(std::uint32_t width, std::uint32_t height);

// The dark points of a picture: those of its grey work copy darker than max(m - 40, 30), m the mean
// of a square around the pixel of side 1/25 of the long side; when a clearly darker surround (at
// least 5 % of the picture, its mean 50 grey levels below) lies around the largest lit part, only
// points of that part at least half a square inside its edge.
std::vector<DarkPoint> deskew_points(const image::ImageView& picture);

// The angle search over the dark points: 41 coarse angles from -10 by 0.5, then fine steps of 0.1
// within half a degree of the coarse best. Ties go to the smaller tilt, then to the first found.
struct DeskewSearch {
  float angle = 0.0f;
  double score = 0.0;  // at `angle`
  double level = 0.0;  // at 0 degrees
};
DeskewSearch deskew_search(std::span<const DarkPoint> points);

// How well the points line up in rows at `degrees`: the sum over rows of (points in the row)^2,
// a point's row being round(y cos - x sin).
double deskew_angle_score(std::span<const DarkPoint> points, float degrees);

}  // namespace velmora::engine
