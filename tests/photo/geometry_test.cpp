/*
 * Checks the size arithmetic behind the presets without touching a pixel. A plan starts with the
 * choice between cropping and fitting, made from the share a crop would lose, and then works out
 * the output size, the place on the canvas or the window in the source. The built-in presets
 * supply real sizes, and single fields are changed where an edge case needs it. The expected
 * numbers are exact, so a change in rounding, clamping or the order of the two shows up here.
 */
#include "photo/geometry.hpp"

#include <gtest/gtest.h>

#include "photo/builtin_preset.hpp"

namespace velmora::photo {
namespace {

TEST(CropLoss, IsTheShareCutAwayForCropPresetsOnly) {
  struct Case {
    const char* name;
    Size src;
    Preset preset;
    float loss;
  };
  const Preset square = builtin("smartstore_main");
  Preset zero_height = square;
  zero_height.height = 0;
  // The loss is the part of the picture outside the crop window: a 4000 x 3000 photo keeps 3000 of
  // 4000 columns for a square and loses 0.25, while 3000 x 1000 keeps a third. Zero sides give 0
  // and not a division by zero.
  const Case cases[] = {
      {"4:3 to square", {4000, 3000}, square, 0.25f},
      {"3:1 to square", {3000, 1000}, square, 1.0f - 1.0f / 3.0f},
      {"portrait 1:3 to square", {1000, 3000}, square, 1.0f - 1.0f / 3.0f},
      {"same aspect", {2000, 2000}, square, 0.0f},
      {"fit preset", {3000, 1000}, builtin("coupang_main"), 0.0f},
      {"zero preset height", {3000, 1000}, zero_height, 0.0f},
      {"zero picture side", {0, 1000}, square, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(crop_loss(c.src.width, c.src.height, c.preset), c.loss);
  }
  EXPECT_NEAR(crop_loss(3000, 1000, square), 0.667f, 0.0005f);
}

TEST(ShouldCrop, CropsOnlyCropPresetsWithinTheLossLimit) {
  const Preset square = builtin("smartstore_main");
  Preset zero_height = square;
  zero_height.height = 0;
  Preset zero_width = square;
  zero_width.width = 0;
  struct Case {
    const char* name;
    Size src;
    Preset preset;
    bool no_crop, auto_fit, crops;
  };
  // A loss of 0.25 is accepted and 0.667 is not, unless auto_fit is off; no_crop overrules both. A
  // missing height rules a crop out, but a zero width still counts as one, so the caller has to
  // refuse it, as apply_preset does with its zero-side error.
  const Case cases[] = {
      {"loss 0.25", {4000, 3000}, square, false, true, true},
      {"loss 0.667", {3000, 1000}, square, false, true, false},
      {"loss 0.667 without autoFit", {3000, 1000}, square, false, false, true},
      {"noCrop", {4000, 3000}, square, true, true, false},
      {"fit preset", {4000, 3000}, builtin("coupang_main"), false, true, false},
      {"crop without height", {4000, 3000}, zero_height, false, true, false},
      {"autoFit with zero preset width", {3000, 1000}, zero_width, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(should_crop(c.src.width, c.src.height, c.preset, c.no_crop, c.auto_fit), c.crops);
  }
}

TEST(PlanGeometry, FollowsEachModeOnTheWorkedExamples) {
  PhotoOptions defaults;
  PhotoOptions no_auto_fit;
  no_auto_fit.auto_fit = false;
  PhotoOptions no_crop;
  no_crop.no_crop = true;
  PhotoOptions not_smart;
  not_smart.smart = false;
  struct Case {
    const char* name;
    Size src;
    const char* preset;
    PhotoOptions options;
    float fx, fy;
    Shape shape;
    Size output, inner;
    Offset at;
    Window window;
  };
  // Crop windows are in source pixels, centred on the focus and then held inside: a focus of 0.3
  // on 4000 gives 1200 - 1500 = -300, held at 0, and 0.9 gives 2100, held at 4000 - 3000 = 1000.
  // Fitted sizes are rounded before they are centred: 1080 x 1080 / 1920 = 607.5 becomes 608, and
  // (1920 - 608) / 2 = 656.
  const Case cases[] = {
      {"4000x3000 cropped to a centred square", {4000, 3000}, "smartstore_main", defaults, 0.5f, 0.5f,
       Shape::kCrop, {1000, 1000}, {1000, 1000}, {}, {500, 0, 3000, 3000}},
      {"crop window follows the focus", {4000, 3000}, "smartstore_main", defaults, 0.3f, 0.5f,
       Shape::kCrop, {1000, 1000}, {1000, 1000}, {}, {0, 0, 3000, 3000}},
      {"crop window stays inside the picture", {4000, 3000}, "smartstore_main", defaults, 0.9f, 0.1f,
       Shape::kCrop, {1000, 1000}, {1000, 1000}, {}, {1000, 0, 3000, 3000}},
      {"focus ignored without smart", {4000, 3000}, "smartstore_main", not_smart, 0.9f, 0.1f,
       Shape::kCrop, {1000, 1000}, {1000, 1000}, {}, {500, 0, 3000, 3000}},
      {"3000x1000 fitted on a canvas", {3000, 1000}, "smartstore_main", defaults, 0.5f, 0.5f,
       Shape::kFitCanvas, {1000, 1000}, {1000, 333}, {0, 333}, {}},
      {"3000x1000 cropped without autoFit", {3000, 1000}, "smartstore_main", no_auto_fit, 0.5f, 0.5f,
       Shape::kCrop, {1000, 1000}, {1000, 1000}, {}, {1000, 0, 1000, 1000}},
      {"noCrop fits", {4000, 3000}, "smartstore_main", no_crop, 0.5f, 0.5f,
       Shape::kFitCanvas, {1000, 1000}, {1000, 750}, {0, 125}, {}},
      {"4:3 crop of a portrait", {3000, 4000}, "delivery_43", no_auto_fit, 0.5f, 0.5f,
       Shape::kCrop, {1200, 900}, {1200, 900}, {}, {0, 875, 3000, 2250}},
      {"coupang_main enlarges", {500, 500}, "coupang_main", defaults, 0.5f, 0.5f,
       Shape::kFitCanvas, {1000, 1000}, {1000, 1000}, {0, 0}, {}},
      {"story_916 on a landscape photo", {1920, 1080}, "story_916", defaults, 0.5f, 0.5f,
       Shape::kFitCanvas, {1080, 1920}, {1080, 608}, {0, 656}, {}},
      {"web_1920 keeps a smaller photo", {1200, 800}, "web_1920", defaults, 0.5f, 0.5f,
       Shape::kLong, {1200, 800}, {1200, 800}, {}, {}},
      {"web_1920 limits the long side", {3000, 4000}, "web_1920", defaults, 0.5f, 0.5f,
       Shape::kLong, {1440, 1920}, {1440, 1920}, {}, {}},
      {"smartstore_detail shrinks to 860", {1720, 1000}, "smartstore_detail", defaults, 0.5f, 0.5f,
       Shape::kWidth, {860, 500}, {860, 500}, {}, {}},
      {"smartstore_detail enlarges to 860", {430, 250}, "smartstore_detail", defaults, 0.5f, 0.5f,
       Shape::kWidth, {860, 500}, {860, 500}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GeometryPlan plan = plan_geometry(c.src, builtin(c.preset), c.options, c.fx, c.fy);
    EXPECT_EQ(plan.shape, c.shape);
    EXPECT_EQ(plan.output, c.output);
    EXPECT_EQ(plan.inner, c.inner);
    // The offset belongs to canvas plans and the window to crop plans, so each is compared only
    // for its own shape; the table leaves the other one empty.
    if (c.shape == Shape::kFitCanvas) {
      EXPECT_EQ(plan.at, c.at);
    }
    if (c.shape == Shape::kCrop) {
      EXPECT_EQ(plan.window, c.window);
    }
  }
}

// The reduction a run may decode at is the smallest any of its presets allows.
TEST(MaxReduction, LeavesEveryPresetItsMarginOfSourcePixels) {
  struct Case {
    const char* name;
    Size full;
    std::vector<std::string> presets;
    std::uint32_t expected;
  };
  // The source pixels per output pixel are divided by the margin of 1.5 and rounded down, but
  // never below 1. The crop has 3000 / 1000 = 3, giving 2; the width preset has 4000 / 860 = 4.65,
  // giving 3. A crop counts its window, not the whole photo: 4000 / 1000 would also give 2, but
  // with less to spare.
  const Case cases[] = {
      {"12 MP to a 1000 square crop (3000 wide window)", {4000, 3000}, {"smartstore_main"}, 2},
      {"12 MP to 860 wide", {4000, 3000}, {"smartstore_detail"}, 3},
      {"both: the smaller", {4000, 3000}, {"smartstore_detail", "smartstore_main"}, 2},
      {"a photo kept at its size needs every pixel", {1200, 800}, {"smartstore_detail", "web_1920"}, 1},
      {"no presets", {4000, 3000}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Preset> presets;
    for (const auto& id : c.presets) presets.push_back(builtin(id));
    EXPECT_EQ(max_reduction(c.full, presets, PhotoOptions{}, 1.5f), c.expected);
  }
}

TEST(PlanGeometry, ModesWithoutHeightAndUnknownModesOnlyLimitTheLongSide) {
  struct Case {
    const char* mode;
    std::uint32_t height;
  };
  // Fit and crop need a height to make a box; without one they act like the long mode. An unknown
  // mode does so even with a height, so the 500 is ignored.
  const Case cases[] = {{"fit", 0}, {"crop", 0}, {"long", 0}, {"stretch", 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Preset p = builtin("web_1920");
    p.mode = preset_mode_of(c.mode);
    p.width = 1000;
    p.height = c.height;
    const GeometryPlan big = plan_geometry({4000, 2000}, p, {}, 0.5f, 0.5f);
    EXPECT_EQ(big.shape, Shape::kLong);
    EXPECT_EQ(big.output, (Size{1000, 500}));
    // Smaller than the limit on both sides, so it is kept and not enlarged.
    EXPECT_EQ(plan_geometry({800, 600}, p, {}, 0.5f, 0.5f).output, (Size{800, 600}));
  }
}

TEST(FitWithin, RoundsEachSideAndKeepsAtLeastOnePixel) {
  EXPECT_EQ(fit_within({3000, 1000}, 1000, 1000), (Size{1000, 333}));
  EXPECT_EQ(fit_within({100, 50}, 1000, 1000), (Size{1000, 500}));
  // The flat side would be 0.01 pixels, which rounds to 0, so it is raised to 1 to keep a picture
  // that can be made.
  EXPECT_EQ(fit_within({10000, 1}, 100, 100), (Size{100, 1}));
  EXPECT_EQ(fit_within({3, 2}, 2, 2), (Size{2, 1}));  // 1.333 rounds to 1
}

TEST(CropWindow, KeepsThePresetAspectWithinThePicture) {
  EXPECT_EQ(crop_window({4000, 3000}, 1000, 1000, 0.5f, 0.5f), (Window{500, 0, 3000, 3000}));
  EXPECT_EQ(crop_window({1, 1000}, 1000, 1, 0.5f, 0.5f), (Window{0, 500, 1, 1}));  // width 1, height rounds to 0 -> 1
  // The window is as high as the picture, so it has no room to move: a focus of 1.0 at the bottom
  // is still held at y = 0.
  EXPECT_EQ(crop_window({1000, 1000}, 1, 1000, 0.0f, 1.0f), (Window{0, 0, 1, 1000}));
}

TEST(ShrinkStep, FitsWithinEightyFivePercentOfEachSide) {
  EXPECT_EQ(shrink_step({1920, 1280}), (Size{1632, 1088}));
  EXPECT_EQ(shrink_step({1000, 1000}), (Size{850, 850}));
  // The box sides are cut to whole numbers, 170.85 to 170 and 2.55 to 2. The height allows 2 / 3
  // and the width 170 / 201, so the smaller scale wins: 201 x 2 / 3 = 134.
  EXPECT_EQ(shrink_step({201, 3}), (Size{134, 2}));  // box (170, 2): the flat side decides
}

TEST(LogoPlacement, SizesAndPlacesTheLogoOnEachCorner) {
  EXPECT_EQ(logo_target_width(0.18f, {1000, 800}), 180u);
  EXPECT_EQ(logo_target_width(0.01f, {1000, 800}), 30u);   // clamped to 0.03
  EXPECT_EQ(logo_target_width(2.0f, {1000, 800}), 900u);   // clamped to 0.9
  // The share alone would give 100 x 0.03 = 3 pixels, so the lower bound of 8 is applied after the
  // share has been clamped.
  EXPECT_EQ(logo_target_width(0.03f, {100, 100}), 8u);     // at least 8
  struct Case {
    const char* position;
    Offset at;
  };
  const Size picture{1000, 800};
  const Size logo{180, 90};
  // Corners keep a margin of 24: 1000 - 180 - 24 = 796 and 800 - 90 - 24 = 686. The centre uses no
  // margin, (1000 - 180) / 2 = 410 and (800 - 90) / 2 = 355. An unknown name falls back to the
  // bottom right.
  const Case cases[] = {
      {"tl", {24, 24}}, {"tr", {796, 24}}, {"bl", {24, 686}}, {"center", {410, 355}}, {"br", {796, 686}},
      {"anything", {796, 686}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(logo_position(c.position, picture, logo), c.at);
  }
  // A logo wider than a tiny picture hangs over its edge (signed offsets).
  EXPECT_EQ(logo_position("center", {4, 4}, {8, 2}), (Offset{-2, 1}));
}

}  // namespace
}  // namespace velmora::photo
