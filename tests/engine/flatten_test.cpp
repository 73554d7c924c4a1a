// Flattening a photographed page: what is refused, what comes back, and the pieces it rests on
// (Otsu's threshold, the homography solver, the corner inset, the outside grey sum).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/deskew.hpp"
#include "engine/flatten.hpp"
#include "engine/flatten_steps.hpp"
#include "image/image.hpp"
#include "image/pictures.hpp"
#include "support/page_photo.hpp"

namespace velmora::engine {
namespace {

using image::Image;
using image::PixelFormat;

constexpr std::uint8_t kPaper = 235;
constexpr std::uint8_t kDesk = 70;

Image blank_page(std::uint8_t grey) { return *Image::filled(400, 300, PixelFormat::Rgb8, {grey, grey, grey, 0}); }

Quad rect_quad(float x0, float y0, float x1, float y1) { return {QuadPoint{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

float distance(QuadPoint a, QuadPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Centres of the dark runs (grey below `below`) along a line of samples.
std::vector<double> dark_run_centres(const std::vector<std::uint8_t>& samples, std::uint8_t below) {
  std::vector<double> centres;
  std::size_t start = 0;
  bool inside = false;
  for (std::size_t i = 0; i <= samples.size(); ++i) {
    const bool dark = i < samples.size() && samples[i] < below;
    if (dark && !inside) start = i;
    if (!dark && inside) centres.push_back((start + i - 1) / 2.0);
    inside = dark;
  }
  return centres;
}

std::vector<std::uint8_t> grey_row(const Image& grey, std::uint32_t y) {
  return {grey.row(y), grey.row(y) + grey.width()};
}

std::vector<std::uint8_t> grey_column(const Image& grey, std::uint32_t x) {
  std::vector<std::uint8_t> out(grey.height());
  for (std::uint32_t y = 0; y < grey.height(); ++y) out[y] = grey.row(y)[x];
  return out;
}

// The ruled lines crossed near 30 % and near 70 % of the way (halfway between two lines of the
// other direction) must be the same lines at the same places
// (within 0.15 % of the side: a corner found on the 640-pixel work copy may be a pixel off, which
// bends the map a little): then every line runs
// straight across or down the picture. The outermost 1 % at each end is left out.
void expect_lines_axis_aligned(const Image& flat, std::size_t lines_across, std::size_t lines_down) {
  const Image grey = image::convert_image(flat.view(), PixelFormat::Grey8);
  constexpr std::uint8_t kInkBelow = 180;
  const auto inner_lines = [](const std::vector<std::uint8_t>& samples) {
    const double end = samples.size() * 0.01;
    std::vector<double> lines;
    for (const double c : dark_run_centres(samples, kInkBelow)) {
      if (c > end && c < samples.size() - end) lines.push_back(c);
    }
    return lines;
  };
  const auto compare = [&](const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second,
                           std::size_t expected) {
    const std::vector<double> a = inner_lines(first), b = inner_lines(second);
    ASSERT_EQ(a.size(), expected);
    ASSERT_EQ(b.size(), expected);
    const double tolerance = std::max(1.5, first.size() * 0.0015);
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "line " << i;
  };
  const auto at = [](std::uint32_t n, double share) { return static_cast<std::uint32_t>(n * share); };
  {
    SCOPED_TRACE("vertical lines");
    compare(grey_row(grey, at(grey.height(), 0.28)), grey_row(grey, at(grey.height(), 0.72)), lines_down);
  }
  {
    SCOPED_TRACE("horizontal lines");
    compare(grey_column(grey, at(grey.width(), 0.325)), grey_column(grey, at(grey.width(), 0.675)), lines_across);
  }
}

TEST(FlattenDocument, RefusesPicturesWithoutAClearSheet) {
  const Image paper = blank_page(kPaper);
  struct Case {
    std::string name;
    Image picture;
  };
  const auto photo = [&](std::uint32_t w, std::uint32_t h, const Quad& q, std::uint8_t desk) {
    return testing::page_photo(paper.view(), w, h, q, desk);
  };
  // A 640 x 480 picture is its own work copy: 1.2 % of its width is 7.68 pixels.
  std::vector<Case> cases;
  cases.push_back({"63 pixels wide", *Image::filled(63, 1000, PixelFormat::Rgb8, {255, 255, 255, 0})});
  cases.push_back({"63 pixels high", *Image::filled(1000, 63, PixelFormat::Rgb8, {255, 255, 255, 0})});
  cases.push_back({"one grey value", *Image::filled(800, 600, PixelFormat::Rgb8, {200, 200, 200, 0})});
  cases.push_back({"one dark grey value", *Image::filled(800, 600, PixelFormat::Rgb8, {40, 40, 40, 0})});
  cases.push_back({"sheet covering 95 %", photo(640, 480, rect_quad(8, 6, 632, 474), kDesk)});
  cases.push_back({"sheet covering 5 %", photo(640, 480, rect_quad(250, 190, 390, 290), kDesk)});
  // The corner found on the work copy lies about 3 pixels inside the drawn one: at 5 here.
  cases.push_back({"corner 2 px from the left edge",
                   photo(640, 480, {QuadPoint{2, 150}, {400, 60}, {560, 400}, {120, 430}}, kDesk)});
  cases.push_back({"desk only 30 grey levels darker", photo(640, 480, rect_quad(120, 90, 520, 390), kPaper - 30)});
  cases.push_back({"dark sheet on a bright desk", photo(640, 480, rect_quad(120, 90, 520, 390), 250)});
  {
    // A bright triangle pointing right: its tip is both the top-right and the bottom-right corner.
    Image triangle = *Image::filled(640, 480, PixelFormat::Rgb8, {kDesk, kDesk, kDesk, 0});
    for (std::uint32_t y = 0; y < 480; ++y) {
      for (std::uint32_t x = 100; x < 500; ++x) {
        const int off = std::abs(static_cast<int>(y) - 240);
        if (off * 8 <= static_cast<int>(500 - x) * 5) std::fill_n(triangle.row(y) + x * 3, 3, kPaper);
      }
    }
    cases.push_back({"bright triangle", std::move(triangle)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(flatten_document(c.picture.view()).has_value());
  }
}

// A shadow across a sheet: Otsu's threshold falls between the lit and the shaded paper, and the lit
// part alone, bounded by the shadow's slanted edge, is no sheet. Flattening it would shear the page
// along the shadow and leave the shaded part out.
TEST(FlattenDocument, DoesNotTakeTheLitPartOfAShadowedSheetForTheSheet) {
  const Image page = testing::ruled_page(1000, 800, 50, 5, kPaper, 110);
  Image photo = testing::page_photo(page.view(), 640, 480, {QuadPoint{170, 60}, {480, 80}, {470, 430}, {160, 410}}, kDesk);
  for (std::uint32_t y = 0; y < photo.height(); ++y) {
    for (std::uint32_t x = 0; x < photo.width(); ++x) {
      // Below a line falling 35 degrees to the right, half the light, faded in over 40 pixels.
      const float below = static_cast<float>(y) - 150.0f - 0.7f * static_cast<float>(x);
      const float light = 1.0f - 0.5f * std::clamp(below / 40.0f + 0.5f, 0.0f, 1.0f);
      std::uint8_t* p = photo.row(y) + std::size_t{x} * 3;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(static_cast<float>(p[c]) * light);
    }
  }
  EXPECT_FALSE(flatten_document(photo.view()).has_value());
}

// The same sheets as above with the one thing that was wrong put right come back, and so does a
// small picture that is enlarged for the work copy.
TEST(FlattenDocument, AcceptsTheSameSheetsOnceTheyFit) {
  const Image paper = blank_page(kPaper);
  struct Case {
    std::string name;
    std::uint32_t width, height;
    Quad quad;
    std::uint8_t desk;
  };
  const Case cases[] = {
      {"corner 12 px from the left edge", 640, 480, {QuadPoint{12, 150}, {400, 60}, {560, 400}, {120, 430}}, kDesk},
      {"desk 40 grey levels darker", 640, 480, rect_quad(120, 90, 520, 390), kPaper - 40},
      {"sheet covering 50 %", 640, 480, rect_quad(95, 70, 545, 410), kDesk},
      {"100 x 80 picture", 100, 80, rect_quad(20, 15, 80, 65), kDesk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image photo = testing::page_photo(paper.view(), c.width, c.height, c.quad, c.desk);
    const std::optional<Image> flat = flatten_document(photo.view());
    ASSERT_TRUE(flat.has_value());
    EXPECT_EQ(flat->format(), PixelFormat::Rgb8);
  }
}

// A ruled sheet photographed at an angle comes back upright: its size follows the longer of each
// pair of opposite edges, and the ruled lines run straight across and down.
TEST(FlattenDocument, StraightensASheetPhotographedAtAnAngle) {
  const Image page = testing::ruled_page(1000, 800, 50, 5, kPaper, 110);  // 19 lines down, 15 across
  struct Case {
    std::string name;
    std::uint32_t width, height;
    Quad quad;
  };
  const Case cases[] = {
      {"640 x 480", 640, 480, {QuadPoint{130, 65}, {505, 95}, {560, 445}, {95, 400}}},
      {"1280 x 960", 1280, 960, {QuadPoint{260, 130}, {1010, 190}, {1100, 900}, {190, 800}}},
      {"1000 x 1400, upright frame", 1000, 1400, {QuadPoint{180, 300}, {820, 260}, {880, 1150}, {120, 1060}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image photo = testing::page_photo(page.view(), c.width, c.height, c.quad, kDesk);
    const std::optional<Image> flat = flatten_document(photo.view());
    ASSERT_TRUE(flat.has_value());
    ASSERT_EQ(flat->format(), PixelFormat::Rgb8);

    // The sheet's own longer edges less the cut (1.2 % and one work-copy pixel at each end), give
    // or take the pixel or two by which corners found on the blurred work copy miss the drawn ones.
    const Quad& q = c.quad;
    const float k = 640.0f / static_cast<float>(std::max(c.width, c.height));
    const float across = std::max(distance(q[0], q[1]), distance(q[3], q[2]));
    const float down = std::max(distance(q[0], q[3]), distance(q[1], q[2]));
    const auto near_inset = [k](float side) { return std::pair{side * 0.97f - 8.0f / k, side * 0.976f + 2.0f / k}; };
    const auto [least_w, most_w] = near_inset(across);
    const auto [least_h, most_h] = near_inset(down);
    EXPECT_GE(flat->width(), least_w);
    EXPECT_LE(flat->width(), most_w);
    EXPECT_GE(flat->height(), least_h);
    EXPECT_LE(flat->height(), most_h);
    expect_lines_axis_aligned(*flat, 15, 19);

    // Grey in, RGB of the same size out.
    const Image grey = image::convert_image(photo.view(), PixelFormat::Grey8);
    const std::optional<Image> from_grey = flatten_document(grey.view());
    ASSERT_TRUE(from_grey.has_value());
    EXPECT_EQ(from_grey->format(), PixelFormat::Rgb8);
    EXPECT_EQ(from_grey->width(), flat->width());
    EXPECT_EQ(from_grey->height(), flat->height());
  }
}

TEST(FlattenDocument, LargePhotoStaysWithin2400PixelsAndGivesTheSameResultTwice) {
  const Image page = testing::ruled_page(1000, 800, 50, 5, kPaper, 110);
  const Image photo = testing::page_photo(page.view(), 6000, 4000,
                                          {QuadPoint{900, 500}, {5100, 700}, {5300, 3500}, {700, 3300}}, kDesk);
  const std::optional<Image> first = flatten_document(photo.view());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::max(first->width(), first->height()), 2400u);
  EXPECT_GE(std::min(first->width(), first->height()), 16u);
  expect_lines_axis_aligned(*first, 15, 19);

  const std::optional<Image> second = flatten_document(photo.view());
  ASSERT_TRUE(second.has_value());
  ASSERT_EQ(second->width(), first->width());
  ASSERT_EQ(second->height(), first->height());
  EXPECT_TRUE(std::equal(first->pixels().begin(), first->pixels().end(), second->pixels().begin()));
}

// A page whose text runs 1.2 degrees off its edges, photographed on a dark desk: the flattened page
// keeps no strip of the desk (a dark straight frame would hold deskew at 0 degrees), so deskew
// finds the tilt of the text and turns it level.
TEST(FlattenDocument, LeavesNoDeskFrameSoDeskewFindsTheTiltOfTheText) {
  const auto page = image::open_image(std::filesystem::path(VELMORA_FIXTURES_DIR) / "text_pages" / "page08.png");
  ASSERT_TRUE(page) << page.error();
  const Image rgb = image::convert_image(page->image.view(), PixelFormat::Rgb8);
  const Image photo =
      testing::page_photo(rgb.view(), 1600, 1200, {QuadPoint{520, 90}, {1110, 110}, {1140, 1100}, {490, 1080}}, 60);
  const std::optional<Image> flat = flatten_document(photo.view());
  ASSERT_TRUE(flat.has_value());

  const Image grey = image::convert_image(flat->view(), PixelFormat::Grey8);
  const auto darkest = [](const std::vector<std::uint8_t>& samples) { return *std::min_element(samples.begin(), samples.end()); };
  EXPECT_GT(darkest(grey_row(grey, 0)), 200);
  EXPECT_GT(darkest(grey_row(grey, grey.height() - 1)), 200);
  EXPECT_GT(darkest(grey_column(grey, 0)), 200);
  EXPECT_GT(darkest(grey_column(grey, grey.width() - 1)), 200);

  const DeskewSearch tilt = deskew_search(deskew_points(flat->view()));
  EXPECT_NEAR(tilt.angle, -1.2f, 0.3f);
  EXPECT_TRUE(deskew_image(flat->view()).has_value());
}

// Output pixel centres map onto source pixel centres when the corners are the picture's own (or
// its mirror image's), so the warp must give those pixels back exactly, last row and column
// included.
TEST(WarpQuad, GivesThePictureBackThroughItsOwnCorners) {
  using image::testing::pattern;
  const Image rgb = pattern(37, 23, PixelFormat::Rgb8);
  const Image big = pattern(60, 40, PixelFormat::Rgb8);
  const image::ImageView crop = image::crop_view(big.view(), 5, 7, 37, 23);  // rows wider than the crop
  const Image grey = pattern(37, 23, PixelFormat::Grey8);
  Image mirrored = *Image::create(37, 23, PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < 23; ++y) {
    for (std::uint32_t x = 0; x < 37; ++x) std::copy_n(rgb.row(y) + (36 - x) * 3, 3, mirrored.row(y) + x * 3);
  }
  const Quad own = rect_quad(0, 0, 37, 23);
  const Quad mirror = {QuadPoint{37, 0}, {0, 0}, {0, 23}, {37, 23}};
  struct Case {
    std::string name;
    image::ImageView picture;
    Quad corners;
    Image expected;
  };
  const Case cases[] = {
      {"own corners", rgb.view(), own, image::copy_image(rgb.view())},
      {"a crop of a wider picture", crop, own, image::copy_image(crop)},
      {"grey comes out as RGB", grey.view(), own, image::convert_image(grey.view(), PixelFormat::Rgb8)},
      {"corners mirrored left to right", rgb.view(), mirror, std::move(mirrored)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Image> out = detail::warp_quad(c.picture, c.corners, 37, 23);
    ASSERT_TRUE(out.has_value());
    EXPECT_TRUE(image::testing::same_pixels(out->view(), c.expected.view()));
  }
  EXPECT_FALSE(detail::warp_quad(rgb.view(), {QuadPoint{3, 3}, {3, 3}, {3, 3}, {3, 3}}, 37, 23).has_value());
  EXPECT_FALSE(detail::warp_quad(rgb.view(), own, 0, 23).has_value());
}

TEST(OtsuThreshold, SplitsTwoValuesAndKeeps128ForOne) {
  struct Case {
    std::string name;
    std::uint8_t low, high;
    std::uint32_t high_columns;  // of 10; the rest are low
    std::uint8_t min_t, max_t;   // min_t <= t <= max_t
  };
  const Case cases[] = {
      {"half and half", 50, 200, 5, 50, 199},
      {"mostly dark", 10, 240, 1, 10, 239},
      {"mostly bright", 100, 101, 9, 100, 100},
      {"one value 0", 0, 0, 5, 128, 128},
      {"one value 200", 200, 200, 5, 128, 128},
      {"one value 255", 255, 255, 5, 128, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image grey = *Image::create(10, 4, PixelFormat::Grey8);
    for (std::uint32_t y = 0; y < 4; ++y) {
      for (std::uint32_t x = 0; x < 10; ++x) grey.row(y)[x] = x < 10 - c.high_columns ? c.low : c.high;
    }
    const std::uint8_t t = detail::otsu_threshold(grey.view());
    EXPECT_GE(t, c.min_t);
    EXPECT_LE(t, c.max_t);
  }
}

TEST(SolveHomography, MapsEachCornerAndRefusesDegenerateCorners) {
  const Quad rect = rect_quad(0, 0, 400, 300);
  const Quad tilted = {QuadPoint{130, 65}, {505, 95}, {545, 425}, {95, 400}};
  {
    const auto m = detail::solve_homography(rect, tilted);
    ASSERT_TRUE(m.has_value());
    const auto [a, b, c, d, e, f, g, h] = *m;
    for (std::size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const double u = rect[k].x, v = rect[k].y, den = g * u + h * v + 1.0;
      EXPECT_NEAR((a * u + b * v + c) / den, tilted[k].x, 1e-6);
      EXPECT_NEAR((d * u + e * v + f) / den, tilted[k].y, 1e-6);
    }
  }
  {
    // Scale by 2 and move by (10, 20): an affine map, no perspective terms.
    const auto m = detail::solve_homography(rect, rect_quad(10, 20, 810, 620));
    ASSERT_TRUE(m.has_value());
    const std::array<double, 8> expected = {2, 0, 10, 0, 2, 20, 0, 0};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR((*m)[i], expected[i], 1e-9) << i;
  }
  struct Case {
    std::string name;
    Quad from, to;
  };
  const Case degenerate[] = {
      {"every target corner the same point", rect, {QuadPoint{5, 5}, {5, 5}, {5, 5}, {5, 5}}},
      {"every source corner the same point", {QuadPoint{7, 7}, {7, 7}, {7, 7}, {7, 7}}, tilted},
      {"source corners on one line", {QuadPoint{0, 0}, {1, 1}, {2, 2}, {3, 3}}, tilted},
      {"an output of zero width", rect_quad(0, 0, 0, 300), tilted},
  };
  for (const Case& c : degenerate) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(detail::solve_homography(c.from, c.to).has_value());
  }
}

TEST(InsetQuad, CutsInsideTheEdgesInTheSheetsOwnPerspective) {
  const auto near = [](const Quad& got, const Quad& expected) {
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(got[k].x, expected[k].x, 1e-3) << k;
      EXPECT_NEAR(got[k].y, expected[k].y, 1e-3) << k;
    }
  };
  {
    SCOPED_TRACE("a rectangle: shares of its width and height");
    const auto q = inset_quad(rect_quad(0, 0, 100, 50), 0.1f, 0.2f);
    ASSERT_TRUE(q);
    near(*q, rect_quad(10, 10, 90, 40));
  }
  // In perspective the middle of the sheet is where its diagonals cross, not the corners' mean.
  const Quad tilted = {QuadPoint{0, 0}, {100, 20}, {100, 80}, {0, 100}};
  {
    SCOPED_TRACE("no cut");
    const auto q = inset_quad(tilted, 0.0f, 0.0f);
    ASSERT_TRUE(q);
    near(*q, tilted);
  }
  {
    SCOPED_TRACE("cut to the middle");
    const auto q = inset_quad(tilted, 0.5f, 0.5f);
    ASSERT_TRUE(q);
    near(*q, {QuadPoint{62.5f, 50}, {62.5f, 50}, {62.5f, 50}, {62.5f, 50}});  // the diagonals cross at (62.5, 50)
  }
  EXPECT_FALSE(inset_quad({QuadPoint{5, 5}, {5, 5}, {5, 5}, {5, 5}}, 0.1f, 0.1f));
}

TEST(GreySumOutsideMask, CountsAndAddsOnlyUnmaskedPixels) {
  Image grey = *Image::create(3, 2, PixelFormat::Grey8);
  const std::uint8_t values[] = {10, 20, 30, 40, 50, 255};
  std::copy(std::begin(values), std::end(values), grey.data());
  const std::vector<std::uint8_t> filled = {1, 0, 0, 1, 1, 0};
  const GreySum s = grey_sum_outside_mask(grey.view(), filled);
  EXPECT_EQ(s.count, 3u);
  EXPECT_DOUBLE_EQ(s.sum, 20.0 + 30.0 + 255.0);
}

}  // namespace
}  // namespace velmora::engine
