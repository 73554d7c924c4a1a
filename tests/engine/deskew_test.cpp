#include "engine/deskew.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fixture_models.hpp"

namespace velmora::engine {
namespace {

using testing::solid;

// Horizontal strokes 3 pixels thick, 40 apart, turned by `degrees` about the picture's centre
// (positive: going down to the right), in the grey value `ink`.
image::Image ruled_page(std::uint32_t w, std::uint32_t h, float degrees, std::uint8_t paper,
                        std::uint8_t ink, image::PixelFormat format = image::PixelFormat::Rgb8) {
  image::Image page = solid(w, h, format, {paper, paper, paper, 255});
  const double slope = std::tan(degrees * 3.14159265358979 / 180.0);
  const std::uint32_t ch = page.channels();
  for (std::uint32_t line = 60; line + 60 < h; line += 40) {
    for (std::uint32_t x = w / 8; x < w - w / 8; ++x) {
      const double y = line + (static_cast<double>(x) - w / 2.0) * slope;
      for (int t = 0; t < 3; ++t) {
        const auto yy = static_cast<std::int64_t>(std::lround(y)) + t;
        if (yy < 0 || yy >= static_cast<std::int64_t>(h)) continue;
        std::uint8_t* p = page.row(static_cast<std::uint32_t>(yy)) + std::size_t{x} * ch;
        for (std::uint32_t c = 0; c < std::min<std::uint32_t>(ch, 3); ++c) p[c] = ink;
      }
    }
  }
  return page;
}

bool is_white(const image::Image& picture, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = picture.row(y) + std::size_t{x} * 3;
  return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

TEST(DeskewImage, TurnsAPageTiltedByThreeDegreesLevel) {
  for (const auto format : {image::PixelFormat::Rgb8, image::PixelFormat::Grey8}) {
    SCOPED_TRACE(static_cast<int>(format));
    const image::Image page = ruled_page(600, 400, 3.0f, 255, 0, format);
    const auto level = deskew_image(page.view());
    ASSERT_TRUE(level);
    EXPECT_EQ(level->format(), image::PixelFormat::Rgb8);
    const double r = 3.0 * 3.14159265358979 / 180.0;
    EXPECT_NEAR(level->width(), std::ceil(std::sin(r) * 400 + std::cos(r) * 600), 1.0);
    EXPECT_NEAR(level->height(), std::ceil(std::cos(r) * 400 + std::sin(r) * 600), 1.0);
    const std::uint32_t right = level->width() - 1;
    const std::uint32_t bottom = level->height() - 1;
    EXPECT_TRUE(is_white(*level, 0, 0));
    EXPECT_TRUE(is_white(*level, right, 0));
    EXPECT_TRUE(is_white(*level, 0, bottom));
    EXPECT_TRUE(is_white(*level, right, bottom));
    EXPECT_FALSE(deskew_image(level->view())) << "the turned page is level";
  }
}

// A photographed sheet: `page` (Rgb8) pasted at (x, y) onto a `w` x `h` surround that `paint`
// colours pixel by pixel.
template <typename Paint>
image::Image on_surround(const image::Image& page, std::uint32_t w, std::uint32_t h, std::uint32_t x,
                         std::uint32_t y, Paint paint) {
  image::Image photo = solid(w, h, image::PixelFormat::Rgb8, {0, 0, 0, 255});
  for (std::uint32_t py = 0; py < h; ++py) {
    for (std::uint32_t px = 0; px < w; ++px) {
      std::uint8_t* p = photo.row(py) + std::size_t{px} * 3;
      const bool on_page = px >= x && py >= y && px < x + page.width() && py < y + page.height();
      const std::uint8_t v = on_page ? page.row(py - y)[std::size_t{px - x} * 3] : paint(px, py);
      std::fill_n(p, 3, v);
    }
  }
  return photo;
}

// The tilt is measured on the sheet's own lines: a dark table, a wooden desk whose level grain is
// darker than the paper, a hand over the sheet's edge, or a shadow across the sheet must not hold
// it at 0 degrees.
TEST(DeskewImage, MeasuresTheTiltOnTheSheetNotOnItsSurround) {
  const image::Image page = ruled_page(500, 420, 3.0f, 235, 30);
  struct Case {
    std::string name;
    image::Image photo;
  };
  image::Image shadowed = page;
  for (std::uint32_t y = 0; y < shadowed.height(); ++y) {
    for (std::uint32_t x = 0; x < shadowed.width(); ++x) {
      // Everything below a line rising to the right at 30 degrees lies in shadow.
      if (static_cast<double>(y) < 300.0 - 0.58 * x) continue;
      std::uint8_t* p = shadowed.row(y) + std::size_t{x} * 3;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(p[c] * 0.5);
    }
  }
  Case cases[] = {
      {"dark table", on_surround(page, 800, 640, 150, 110, [](std::uint32_t, std::uint32_t) { return std::uint8_t{40}; })},
      {"wooden desk with level grain",
       on_surround(page, 800, 640, 150, 110,
                   [](std::uint32_t, std::uint32_t y) { return static_cast<std::uint8_t>(y % 14 < 4 ? 35 : 140); })},
      {"hand over the edge", on_surround(page, 800, 640, 150, 110,
                                         [](std::uint32_t x, std::uint32_t y) {
                                           const double dx = x - 120.0, dy = y - 400.0;
                                           return static_cast<std::uint8_t>(dx * dx + dy * dy < 140.0 * 140.0 ? 170 : 50);
                                         })},
      {"shadow across the sheet", std::move(shadowed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeskewSearch found = deskew_search(deskew_points(c.photo.view()));
    EXPECT_NEAR(found.angle, 3.0f, 0.25f);
    EXPECT_TRUE(deskew_image(c.photo.view()));
  }
}

// A stroke's box found on the level picture, taken back through the turn, covers the stroke where
// the tilted page shows it, and no more than its tilt needs.
TEST(LinesBeforeTurn, BoxesOnTheLevelPictureCoverTheirTextOnTheTiltedOne) {
  for (const float tilt : {3.0f, -4.0f}) {
    SCOPED_TRACE(tilt);
    const image::Image page = ruled_page(600, 400, tilt, 255, 0);
    const auto level = straighten_image(page.view());
    ASSERT_TRUE(level);
    const image::Image& flat = level->picture;
    const auto dark = [&](std::uint32_t x, std::uint32_t y) { return flat.row(y)[std::size_t{x} * 3] < 128; };
    // The first stroke below the top of the level picture's middle column, and its extent.
    const std::uint32_t mid = flat.width() / 2;
    std::uint32_t top = 0;
    while (top < flat.height() && !dark(mid, top)) ++top;
    ASSERT_LT(top, flat.height());
    std::uint32_t bottom = top;
    while (bottom + 1 < flat.height() && dark(mid, bottom + 1)) ++bottom;
    const std::uint32_t row = (top + bottom) / 2;
    std::uint32_t left = mid;
    std::uint32_t right = mid;
    while (left > 0 && dark(left - 1, row)) --left;
    while (right + 1 < flat.width() && dark(right + 1, row)) ++right;
    const auto fw = static_cast<float>(flat.width());
    const auto fh = static_cast<float>(flat.height());
    const OcrLine found{"stroke", 0.9f, left / fw, top / fh, (right + 1) / fw, (bottom + 1) / fh};

    const OcrLine back = lines_before_turn({found}, level->turn).front();
    EXPECT_EQ(back.text, "stroke");
    // Every dark pixel of that stroke on the tilted page lies in the box (a pixel of slack).
    const double slope = std::tan(tilt * 3.14159265358979 / 180.0);
    const double line = 60 + 40 * std::round(((back.y1 + back.y2) / 2 * 400 - 60) / 40);
    for (std::uint32_t x = 600 / 8 + 2; x + 2 < 600 - 600 / 8; x += 7) {
      const double y = line + (static_cast<double>(x) - 300.0) * slope + 1;
      EXPECT_GE(y, back.y1 * 400 - 1.5) << x;
      EXPECT_LE(y, back.y2 * 400 + 1.5) << x;
    }
    EXPECT_NEAR(back.x1 * 600, 600 / 8, 3.0);
    EXPECT_NEAR(back.x2 * 600, 600 - 600 / 8, 3.0);
    EXPECT_LT((back.y2 - back.y1) * 400, std::abs(slope) * 450 + 8);
  }
  // An unturned reading stays where it was.
  const OcrLine same = lines_before_turn({{"a", 1.0f, 0.1f, 0.2f, 0.3f, 0.4f}}, {0.0f, {100, 50}, {100, 50}}).front();
  EXPECT_FLOAT_EQ(same.x1, 0.1f);
  EXPECT_FLOAT_EQ(same.y1, 0.2f);
  EXPECT_FLOAT_EQ(same.x2, 0.3f);
  EXPECT_FLOAT_EQ(same.y2, 0.4f);
}

TEST(DeskewImage, LeavesPagesWithoutAClearTiltAlone) {
  struct Case {
    std::string name;
    image::Image page;
  };
  image::Image few = solid(600, 400, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  for (std::uint32_t y = 100; y < 110; ++y) std::fill(few.row(y) + 300 * 3, few.row(y) + 315 * 3, 0);
  Case cases[] = {
      {"blank page", solid(600, 400, image::PixelFormat::Rgb8, {255, 255, 255, 0})},
      {"150 dark pixels", std::move(few)},
      {"tilted by 0.3 degrees", ruled_page(600, 400, 0.3f, 255, 0)},
      {"level", ruled_page(600, 400, 0.0f, 255, 0)},
      {"dark page with lines at 31", ruled_page(600, 400, 3.0f, 35, 31)},
      {"empty picture", image::Image{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(deskew_image(c.page.view()));
  }
  // On the same dark page, lines below 30 do count.
  EXPECT_TRUE(deskew_image(ruled_page(600, 400, 3.0f, 35, 20).view()));
}

TEST(DeskewSearch, BreaksTiesTowardsTheSmallerTiltThenTheFirstFound) {
  // Two strokes mirrored about the vertical axis score exactly alike at +2 and -2: -2 comes first.
  std::vector<DarkPoint> mirrored;
  const float slope = std::tan(2.0f * 0.017453292f);
  for (int x = -200; x <= 200; ++x) {
    const auto fx = static_cast<float>(x);
    mirrored.push_back({fx, fx * slope});
    mirrored.push_back({-fx, fx * slope});
  }
  EXPECT_EQ(deskew_angle_score(mirrored, 2.0f), deskew_angle_score(mirrored, -2.0f));
  // The fine steps near -2 land within one step of it, never near +2.
  EXPECT_NEAR(deskew_search(mirrored).angle, -2.0f, 0.15f);

  // Two points share a row from 0.5 to 1 degree and nowhere else among the coarse angles.
  const std::vector<DarkPoint> pair{{0.0f, 0.0f}, {70.0f, 1.0f}};
  EXPECT_EQ(deskew_angle_score(pair, 0.5f), 4.0);
  EXPECT_EQ(deskew_angle_score(pair, 1.0f), 4.0);
  EXPECT_EQ(deskew_angle_score(pair, 0.0f), 2.0);
  EXPECT_EQ(deskew_angle_score(pair, 1.5f), 2.0);
  const DeskewSearch found = deskew_search(pair);
  EXPECT_NEAR(found.angle, 0.5f, 1e-5f);
  EXPECT_EQ(found.score, 4.0);
  EXPECT_EQ(found.level, 2.0);
}

TEST(DeskewAngleScore, SumsSquaredRowCounts) {
  const std::vector<DarkPoint> points{{0, 0}, {5, 0}, {9, 0.4f}, {0, 2}, {0, -1e30f}};
  // Rows 0, 0, 0, 2 and a saturated one: 3^2 + 1 + 1.
  EXPECT_EQ(deskew_angle_score(points, 0.0f), 11.0);
  EXPECT_EQ(deskew_angle_score({}, 0.0f), 0.0);
}

TEST(DeskewWorkSize, SearchesAtMostEightHundredPixels) {
  struct Case {
    std::uint32_t w, h, ww, wh;
  };
  const Case cases[] = {{4000, 3000, 800, 600}, {3000, 4000, 600, 800}, {600, 400, 600, 400},
                        {1000, 700, 800, 560},  {0, 0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    const image::ImageSize size = deskew_work_size(c.w, c.h);
    EXPECT_EQ(size.width, c.ww);
    EXPECT_EQ(size.height, c.wh);
  }
}

// A detected line's box: `length` by `height` pixels about (cx, cy), its long side sloping by
// `degrees` (positive: going down to the right), corners in the detector's order.
TextBox line_box(float cx, float cy, float length, float height, float degrees) {
  const float r = degrees * 3.14159265f / 180.0f;
  const float ux = std::cos(r), uy = std::sin(r), vx = -uy, vy = ux;
  const auto corner = [&](float su, float sv) {
    return TextPoint{cx + su * length / 2 * ux + sv * height / 2 * vx, cy + su * length / 2 * uy + sv * height / 2 * vy};
  };
  TextBox b;
  b.corners = {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)};
  return b;
}

// The tilt left on a page is read off the lines the detector found: their length-weighted median
// slope, whatever a hand, a table's edge or a word box says.
TEST(TextBoxTilt, IsTheMedianSlopeOfTheLongLines) {
  const auto lines = [](std::size_t n, float length, float height, float degrees, std::vector<TextBox> more = {}) {
    for (std::size_t i = 0; i < n; ++i) more.push_back(line_box(300, 50.0f + 40.0f * i, length, height, degrees));
    return more;
  };
  struct Case {
    const char* name;
    std::vector<TextBox> boxes;
    std::optional<float> tilt;
  };
  const Case cases[] = {
      {"seven lines at 3 degrees", lines(7, 500, 24, 3.0f), 3.0f},
      {"lines found upright", lines(6, 400, 20, 0.0f), 0.0f},
      {"two edges of a table among the lines", lines(7, 500, 24, -2.5f, lines(2, 900, 30, 20.0f)), -2.5f},
      {"word boxes are no lines", lines(5, 500, 24, 1.0f, lines(9, 60, 24, 10.0f)), 1.0f},
      {"long lines outweigh short ones", lines(3, 800, 24, 2.0f, lines(3, 120, 24, -4.0f)), 2.0f},
      {"too few lines", lines(4, 500, 24, 3.0f), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<float> tilt = text_box_tilt(c.boxes);
    ASSERT_EQ(tilt.has_value(), c.tilt.has_value());
    if (tilt) {
      EXPECT_NEAR(*tilt, *c.tilt, 0.01f);
    }
  }
}

// Turned by the tilt its lines show, a page's strokes come out level, and the turn is recorded.
TEST(TurnImage, LevelsAPageByTheGivenTilt) {
  const image::Image page = ruled_page(500, 420, 4.0f, 235, 30);
  const auto turned = turn_image(page.view(), 4.0f);
  ASSERT_TRUE(turned);
  EXPECT_FLOAT_EQ(turned->turn.angle, 4.0f);
  EXPECT_EQ(turned->turn.from.width, 500u);
  EXPECT_NEAR(deskew_search(deskew_points(turned->picture.view())).angle, 0.0f, 0.25f);
}

}  // namespace
}  // namespace velmora::engine
