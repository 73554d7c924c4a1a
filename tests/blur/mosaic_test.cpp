#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "blur/blur.hpp"
#include "support/temp_dir.hpp"

namespace velmora::blur {
namespace {

// Every pixel differs from every other: (x, y, high bits of both), so any two pixels that end up
// equal were made equal by the mosaic.
image::Image distinct_pixels(std::uint32_t width, std::uint32_t height) {
  image::Image picture = *image::Image::create(width, height, image::PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = picture.row(y) + std::size_t{x} * 3;
      p[0] = static_cast<std::uint8_t>(x % 256);
      p[1] = static_cast<std::uint8_t>(y % 256);
      p[2] = static_cast<std::uint8_t>((x / 256) * 16 + y / 256);
    }
  }
  return picture;
}

bool same_pixel(const image::Image& a, std::uint32_t ax, std::uint32_t ay, std::uint32_t bx, std::uint32_t by) {
  const std::uint8_t* p = a.row(ay) + std::size_t{ax} * 3;
  const std::uint8_t* q = a.row(by) + std::size_t{bx} * 3;
  return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
}

// Lengths of the runs of equal pixels along row `y` (or column `x` when `column`).
std::vector<std::uint32_t> runs(const image::Image& picture, std::uint32_t at, bool column) {
  const std::uint32_t n = column ? picture.height() : picture.width();
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < n; ++i) {
    const bool same = i > 0 && (column ? same_pixel(picture, at, i, at, i - 1) : same_pixel(picture, i, at, i - 1, at));
    if (same) {
      ++out.back();
    } else {
      out.push_back(1);
    }
  }
  return out;
}

// Runs of one picture side: `before` untouched pixels, the cells, `after` untouched pixels.
std::vector<std::uint32_t> expected_runs(std::uint32_t before, std::vector<std::uint32_t> cells, std::uint32_t after) {
  std::vector<std::uint32_t> out(before, 1);
  out.insert(out.end(), cells.begin(), cells.end());
  out.insert(out.end(), after, 1);
  return out;
}

TEST(ApplyMosaic, GrowsSpotsAndCutsThemIntoBlocks) {
  struct Case {
    const char* name;
    std::uint32_t size;
    Spot spot;
    std::uint32_t probe;  // row and column read through the box
    std::vector<std::uint32_t> runs;
  };
  const Case cases[] = {
      {"face grows by 20 %, 46-px blocks, 4-px last cells", 800, {"face", 0.25f, 0.25f, 0.5f, 0.5f, true}, 300,
       expected_runs(160, {46, 46, 46, 46, 46, 46, 4}, 360)},
      {"30 px box uses 8-px blocks", 30, {"face", 0.0f, 0.0f, 1.0f, 1.0f, true}, 10, {8, 8, 8, 6}},
      {"manual spot grows by 10 %", 200, {"manual", 0.25f, 0.25f, 0.75f, 0.75f, true}, 100,
       expected_runs(40, {20, 20, 20, 20, 20, 20}, 40)},
      {"spot past the edge is cut there", 64, {"person", 0.5f, 0.5f, 1.5f, 1.5f, true}, 60,
       expected_runs(25, {8, 8, 8, 8, 7}, 0)},
      {"spot that is off", 40, {"face", 0.25f, 0.25f, 0.5f, 0.5f, false}, 12, expected_runs(40, {}, 0)},
      {"inverted corners", 40, {"manual", 0.6f, 0.2f, 0.4f, 0.8f, true}, 20, expected_runs(40, {}, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    image::Image picture = distinct_pixels(c.size, c.size);
    const Spot spots[] = {c.spot};
    apply_mosaic(picture, spots);
    EXPECT_EQ(runs(picture, c.probe, false), c.runs);
    EXPECT_EQ(runs(picture, c.probe, true), c.runs);
  }
}

// A square spot keeps six cells across; a plate, long and thin, gets cells as large as a square of
// its area would, so a close-up plate's characters (about 0.65 of its height tall and 0.4 wide, as
// on a 520 x 110 mm plate) are at most a cell wide and two cells tall, and none keeps its shape.
TEST(MosaicCellSize, ScalesWithTheSpotSoNoCharacterKeepsItsShape) {
  struct Case {
    const char* name;
    std::uint32_t w, h, cell;
  };
  const Case cases[] = {
      {"30 px square: the smallest cell", 30, 30, 8},
      {"280 px square face: a sixth of its side", 280, 280, 46},
      {"tall person", 200, 600, 57},
      {"distant plate, 19 px wide grown", 23, 5, 8},
      {"plate 80 px wide grown", 96, 20, 8},
      {"close-up plate 150 px wide grown", 180, 38, 13},
      {"close-up plate 300 px wide grown", 360, 76, 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mosaic_cell_size(c.w, c.h), c.cell);
  }
  for (std::uint32_t plate_width = 150; plate_width <= 300; plate_width += 10) {
    SCOPED_TRACE(plate_width);
    const float plate_height = static_cast<float>(plate_width) * 110.0f / 520.0f;
    // The box is the plate grown by a tenth on each side.
    const std::uint32_t cell = mosaic_cell_size(plate_width * 12 / 10, static_cast<std::uint32_t>(plate_height * 1.2f));
    EXPECT_GE(static_cast<float>(cell), 0.4f * plate_height);
    EXPECT_GE(2.0f * static_cast<float>(cell), 0.65f * plate_height);
  }
}

TEST(ApplyMosaic, CellTakesTheTruncatedMeanOfItsPixels) {
  image::Image picture = distinct_pixels(30, 30);
  const Spot spots[] = {{"face", 0.0f, 0.0f, 1.0f, 1.0f, true}};
  apply_mosaic(picture, spots);
  // First cell: x and y 0..7, mean 3.5 each; last cell: 24..29, mean 26.5.
  const std::uint8_t* first = picture.row(0);
  EXPECT_EQ((std::vector<int>{first[0], first[1], first[2]}), (std::vector<int>{3, 3, 0}));
  const std::uint8_t* last = picture.row(29) + 29 * 3;
  EXPECT_EQ((std::vector<int>{last[0], last[1], last[2]}), (std::vector<int>{26, 26, 0}));
}

TEST(MosaicOutputName, KeepsPictureExtensionsAndFallsBackToJpeg) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"IMG_01.JPG", "IMG_01_모자이크.jpg"},
      {"scan.webp", "scan_모자이크.jpg"},
      {"logo.png", "logo_모자이크.png"},
      {"shot.jpeg", "shot_모자이크.jpeg"},
      {"clip.MP4", "clip_모자이크.mp4"},
      {"noext", "noext_모자이크.jpg"},
      {"", "사진_모자이크.jpg"},
      {"a:b?.png", "a_b__모자이크.png"},
      {"/home/u/사진/여름.png", "/home/u/사진/여름_모자이크.png"},
      {"C:\\photos\\x.bmp", "C:\\photos\\x_모자이크.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mosaic_output_name(c.name), c.expected);
  }
}

}  // namespace
}  // namespace velmora::blur
