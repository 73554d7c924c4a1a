#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "blur/blur.hpp"
#include "blur/engines.hpp"
#include "blur/faces.hpp"
#include "blur/scan.hpp"
#include "engine/models_dir.hpp"
#include "image/image.hpp"
#include "support/real_models.hpp"
#include "support/temp_dir.hpp"

namespace velmora::blur {
namespace {

namespace fs = std::filesystem;

// Saves the scanned photo and checks that pixels changed, and only inside the spots' grown boxes.
void expect_only_grown_spots_change(const Photo& photo, const fs::path& street, const fs::path& out) {
  const auto saved = blur_save_task(photo, out);
  ASSERT_TRUE(saved) << saved.error();
  const auto before = image::open_image(street);
  const auto after = image::open_image(out);
  ASSERT_TRUE(before && after);
  const image::Image original = image::convert_image(before->image.view(), image::PixelFormat::Rgb8);
  const image::Image& mosaicked = after->image;
  ASSERT_EQ(mosaicked.width(), original.width());
  ASSERT_EQ(mosaicked.height(), original.height());
  const auto w = static_cast<float>(original.width());
  const auto h = static_cast<float>(original.height());
  const auto inside_grown = [&](std::uint32_t x, std::uint32_t y) {
    return std::any_of(photo.spots.begin(), photo.spots.end(), [&](const Spot& s) {
      const float gx = (s.x2 - s.x1) * 0.2f;
      const float gy = (s.y2 - s.y1) * 0.2f;
      return x >= std::floor(std::max(s.x1 - gx, 0.0f) * w) && x < std::ceil(std::min(s.x2 + gx, 1.0f) * w) &&
             y >= std::floor(std::max(s.y1 - gy, 0.0f) * h) && y < std::ceil(std::min(s.y2 + gy, 1.0f) * h);
    });
  };
  std::uint64_t changed = 0;
  for (std::uint32_t y = 0; y < original.height(); ++y) {
    const std::uint8_t* a = original.row(y);
    const std::uint8_t* b = mosaicked.row(y);
    for (std::uint32_t x = 0; x < original.width(); ++x) {
      if (std::equal(a + x * 3, a + x * 3 + 3, b + x * 3)) continue;
      ++changed;
      ASSERT_TRUE(inside_grown(x, y)) << "pixel " << x << ", " << y << " changed outside every spot";
    }
  }
  EXPECT_GT(changed, 0u);
}

// The YuNet face model on the street photo: pedestrians and a cyclist, faces small against the
// picture. The save then changes pixels only inside the faces' grown boxes.
TEST(RealModels, StreetPhotoFacesAreFoundAndOnlyTheyAreMosaicked) {
  const fs::path shared = VELMORA_SHARED_MODELS_DIR;
  const fs::path street = shared / "street.jpg";
  if (!testing::real_file_present(shared / "face_yunet.onnx"))
    GTEST_SKIP() << "face_yunet.onnx not present in " << shared;
  if (!testing::real_file_present(street)) GTEST_SKIP() << "street.jpg not present in " << shared;

  EnginesSlot slot;
  const auto engines = load_blur_engines(slot, engine::ModelsDir::fixed(shared), true);
  ASSERT_TRUE(engines) << engines.error();
  const auto photo = blur_scan_task(**engines, street.string(), BlurOptions{}, false);
  ASSERT_TRUE(photo) << photo.error();
  EXPECT_EQ(photo->name, "street.jpg");
  ASSERT_GE(photo->spots.size(), 3u);
  bool cyclist = false;
  for (const Spot& s : photo->spots) {
    SCOPED_TRACE(::testing::Message() << s.x1 << ", " << s.y1 << " - " << s.x2 << ", " << s.y2);
    EXPECT_EQ(s.kind, "face");
    EXPECT_LT(s.x2 - s.x1, 0.05f);
    cyclist = cyclist || (s.x1 >= 0.72f && s.x2 <= 0.78f && s.y1 >= 0.39f && s.y2 <= 0.46f);
  }
  EXPECT_TRUE(cyclist);

  testing::TempDir dir;
  expect_only_grown_spots_change(*photo, street, dir / "street_모자이크.png");
}

// Faces alone: a photo four times the street photo's size is decoded reduced for the face model,
// and the faces are those of a scan of the whole picture, up to rounding, at the photo's full size.
TEST(RealModels, FacesOfALargePhotoAreThoseOfTheWholePicture) {
  const fs::path shared = VELMORA_SHARED_MODELS_DIR;
  const fs::path street = shared / "street.jpg";
  if (!testing::real_file_present(shared / "face_yunet.onnx") || !testing::real_file_present(street))
    GTEST_SKIP() << "face_yunet.onnx or street.jpg not present in " << shared;
  const auto small = image::open_image(street);
  ASSERT_TRUE(small) << small.error();
  const auto large = image::resize_image(small->image.view(), small->image.width() * 4, small->image.height() * 4,
                                         image::Filter::Triangle);
  ASSERT_TRUE(large) << large.error();
  testing::TempDir dir;
  const fs::path photo_path = dir / "large.jpg";
  ASSERT_TRUE(image::save_image(large->view(), photo_path));

  EnginesSlot slot;
  const auto engines = load_blur_engines(slot, engine::ModelsDir::fixed(shared), true);
  ASSERT_TRUE(engines) << engines.error();
  const auto photo = blur_scan_task(**engines, photo_path.string(), BlurOptions{true, false, false, false}, false);
  ASSERT_TRUE(photo) << photo.error();
  EXPECT_EQ(photo->width, large->width());
  EXPECT_EQ(photo->height, large->height());

  const auto whole = image::open_image(photo_path);
  ASSERT_TRUE(whole);
  const auto faces = detect_faces(*(*engines)->face, whole->image.view(),
                                  face_plan(whole->image.width(), whole->image.height(), FaceSearch::kPhoto, (*engines)->face->kind));
  ASSERT_TRUE(faces);
  ASSERT_GE(faces->size(), 3u);
  ASSERT_EQ(photo->spots.size(), faces->size());
  for (const Spot& f : *faces) {
    SCOPED_TRACE(::testing::Message() << f.x1 << ", " << f.y1 << " - " << f.x2 << ", " << f.y2);
    EXPECT_TRUE(std::any_of(photo->spots.begin(), photo->spots.end(), [&](const Spot& s) {
      return std::abs(s.x1 - f.x1) < 0.003f && std::abs(s.y1 - f.y1) < 0.003f && std::abs(s.x2 - f.x2) < 0.003f &&
             std::abs(s.y2 - f.y2) < 0.003f;
    }));
  }
}

// The same face as `s` in the picture mirrored left to right.
Spot mirrored(const Spot& s) { return {s.kind, 1.0f - s.x2, s.y1, 1.0f - s.x1, s.y2, s.on}; }

bool has_spot_near(const std::vector<Spot>& spots, const Spot& f, float tolerance) {
  return std::any_of(spots.begin(), spots.end(), [&](const Spot& s) {
    return std::abs(s.x1 - f.x1) < tolerance && std::abs(s.y1 - f.y1) < tolerance &&
           std::abs(s.x2 - f.x2) < tolerance && std::abs(s.y2 - f.y2) < tolerance;
  });
}

// The face model finds some faces only one way round; a scan finds the same faces on the street
// photo and on its mirror image, among them the walker in the grey hoodie, the hooded man and the
// man in the patterned jacket, which a search of the picture alone missed on the mirror.
// Both face models: a photo of this size is searched mirrored too, whichever model searches it.
TEST(RealModels, TheStreetPhotoAndItsMirrorGiveTheSameFaces) {
  const fs::path shared = VELMORA_SHARED_MODELS_DIR;
  const fs::path street = shared / "street.jpg";
  if (!testing::real_file_present(street)) GTEST_SKIP() << "street.jpg not present in " << shared;
  const auto opened = image::open_image(street);
  ASSERT_TRUE(opened) << opened.error();
  const image::Image rgb = image::convert_image(opened->image.view(), image::PixelFormat::Rgb8);
  image::Image flipped = image::copy_image(rgb.view());
  for (std::uint32_t y = 0; y < flipped.height(); ++y) {
    std::uint8_t* row = flipped.row(y);
    for (std::uint32_t a = 0, b = flipped.width() - 1; a < b; ++a, --b) {
      std::swap_ranges(row + std::size_t{a} * 3, row + std::size_t{a} * 3 + 3, row + std::size_t{b} * 3);
    }
  }
  testing::TempDir dir;
  const fs::path mirror_path = dir / "mirror.png";
  ASSERT_TRUE(image::save_image(flipped.view(), mirror_path));

  struct Case {
    const char* file;
    fs::path from;
    // Centres of faces the model finds (fractions of the photo).
    std::vector<std::pair<float, float>> named;
  };
  const Case cases[] = {
      {"face_yunet.onnx", shared, {{0.359f, 0.434f}, {0.407f, 0.421f}, {0.129f, 0.442f}}},
      {"face_centerface.onnx", VELMORA_REPO_MODELS_DIR, {{0.359f, 0.434f}, {0.407f, 0.421f}, {0.754f, 0.425f}}},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path models = dir / c.file;
    if (!testing::link_real_files(c.from, {c.file}, models)) continue;
    ++ran;
    EnginesSlot slot;
    const auto engines = load_blur_engines(slot, engine::ModelsDir::fixed(models), true);
    ASSERT_TRUE(engines) << engines.error();
    const BlurOptions faces_only{true, false, false, false};
    const auto photo = blur_scan_task(**engines, street.string(), faces_only, false);
    const auto mirror = blur_scan_task(**engines, mirror_path.string(), faces_only, false);
    ASSERT_TRUE(photo && mirror);
    EXPECT_EQ(photo->spots.size(), mirror->spots.size());
    for (const Spot& f : photo->spots) {
      SCOPED_TRACE(::testing::Message() << f.x1 << ", " << f.y1 << " - " << f.x2 << ", " << f.y2);
      EXPECT_TRUE(has_spot_near(mirror->spots, mirrored(f), 0.003f));
    }
    for (const auto& [x, y] : c.named) {
      SCOPED_TRACE(::testing::Message() << "face at " << x << ", " << y);
      const auto covers = [&](const Spot& s) { return s.x1 <= x && x <= s.x2 && s.y1 <= y && y <= s.y2; };
      EXPECT_TRUE(std::any_of(photo->spots.begin(), photo->spots.end(), covers));
      const auto covers_mirrored = [&](const Spot& s) { return covers(mirrored(s)); };
      EXPECT_TRUE(std::any_of(mirror->spots.begin(), mirror->spots.end(), covers_mirrored));
    }
  }
  if (ran == 0) GTEST_SKIP() << "no face model present";
}

// A scan that also looks for people finds exactly the faces a faces-only scan finds on a large
// photo, which the faces-only scan decodes reduced.
TEST(RealModels, FacesAreTheSameWhetherPeopleAreSearchedOrNot) {
  const fs::path shared = VELMORA_SHARED_MODELS_DIR;
  const fs::path street = shared / "street.jpg";
  testing::TempDir dir;
  const fs::path models = dir / "models";
  if (!testing::link_real_files(shared, {"face_yunet.onnx", "street.jpg"}, models) ||
      !testing::link_installed_detector(models)) {
    GTEST_SKIP() << "the face model, the street photo or the detector is not installed";
  }
  const auto opened = image::open_image(street);
  ASSERT_TRUE(opened) << opened.error();
  // 12 MP at 4:3, from the middle of the square photo.
  const image::ImageView part = image::crop_view(opened->image.view(), 0, 166, 1330, 997);
  const auto large = image::resize_image(part, 4000, 3000, image::Filter::Lanczos3);
  ASSERT_TRUE(large) << large.error();
  const fs::path photo_path = dir / "street_12mp.jpg";
  ASSERT_TRUE(image::save_image(large->view(), photo_path));

  EnginesSlot slot;
  const auto engines = load_blur_engines(slot, engine::ModelsDir::fixed(models), true);
  ASSERT_TRUE(engines) << engines.error();
  const auto faces_only = blur_scan_task(**engines, photo_path.string(), BlurOptions{true, false, false, false}, false);
  const auto with_people = blur_scan_task(**engines, photo_path.string(), BlurOptions{true, false, true, false}, false);
  ASSERT_TRUE(faces_only && with_people);
  std::vector<Spot> faces;
  for (const Spot& s : with_people->spots) {
    if (s.kind == "face") faces.push_back(s);
  }
  ASSERT_GE(faces_only->spots.size(), 3u);
  ASSERT_EQ(faces.size(), faces_only->spots.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    EXPECT_EQ(faces[i].x1, faces_only->spots[i].x1);
    EXPECT_EQ(faces[i].y1, faces_only->spots[i].y1);
    EXPECT_EQ(faces[i].x2, faces_only->spots[i].x2);
    EXPECT_EQ(faces[i].y2, faces_only->spots[i].y2);
  }
}

// The installed detector and the text detector of "ocr_korean" beside the face model: the people
// on the pavement and the number plate of the white car parked behind them.
TEST(RealModels, StreetPhotoPeopleAndThePlateAreFoundAndOnlyTheyAreMosaicked) {
  const fs::path shared = VELMORA_SHARED_MODELS_DIR;
  const fs::path street = shared / "street.jpg";
  testing::TempDir dir;
  const fs::path models = dir / "models";
  if (!testing::link_real_files(shared, {"face_yunet.onnx", "street.jpg"}, models) ||
      !testing::link_installed_detector(models) ||
      !testing::link_real_files(VELMORA_REPO_MODELS_DIR,
                                {"ocr_korean.yaml", "ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx",
                                 "ppocr_keys_v1.txt"},
                                models)) {
    GTEST_SKIP() << "the face model, the street photo, the detector or the OCR models are not installed";
  }

  EnginesSlot slot;
  const auto engines = load_blur_engines(slot, engine::ModelsDir::fixed(models), true);
  ASSERT_TRUE(engines) << engines.error();
  ASSERT_NE((*engines)->detector, nullptr);
  ASSERT_NE((*engines)->text_detector, nullptr);
  const auto photo = blur_scan_task(**engines, street.string(), BlurOptions{true, true, true, false}, false);
  ASSERT_TRUE(photo) << photo.error();
  std::size_t people = 0;
  std::size_t plates_on_the_car = 0;
  for (const Spot& s : photo->spots) {
    SCOPED_TRACE(::testing::Message() << s.kind << " " << s.x1 << ", " << s.y1 << " - " << s.x2 << ", " << s.y2);
    people += s.kind == "person" ? 1 : 0;
    // The white car stands at about x 0.50-0.73, y 0.44-0.58 of the photo; its plate is low on its back.
    if (s.kind == "plate") {
      EXPECT_TRUE(s.x1 >= 0.5f && s.x2 <= 0.73f && s.y1 >= 0.44f && s.y2 <= 0.58f);
      ++plates_on_the_car;
    }
  }
  EXPECT_GE(people, 5u);
  EXPECT_GE(plates_on_the_car, 1u);

  expect_only_grown_spots_change(*photo, street, dir / "street_모자이크.png");
}

// The face model a new user has after scripts/download_models.sh alone: the installed CenterFace
// finds the street photo's faces, and the save changes only their boxes.
TEST(RealModels, TheInstalledCenterFaceFindsTheStreetPhotoFaces) {
  const fs::path installed = VELMORA_REPO_MODELS_DIR;
  const fs::path street = fs::path(VELMORA_SHARED_MODELS_DIR) / "street.jpg";
  testing::TempDir dir;
  const fs::path models = dir / "models";
  if (!testing::link_real_files(installed, {"face_centerface.onnx"}, models) || !testing::real_file_present(street)) {
    GTEST_SKIP() << "face_centerface.onnx (scripts/download_models.sh) or street.jpg not present";
  }
  EnginesSlot slot;
  const auto engines = load_blur_engines(slot, engine::ModelsDir::fixed(models), true);
  ASSERT_TRUE(engines) << engines.error();
  EXPECT_EQ((*engines)->face->kind, FaceModelKind::kCenterFace);
  const auto photo = blur_scan_task(**engines, street.string(), BlurOptions{true, false, false, false}, false);
  ASSERT_TRUE(photo) << photo.error();
  ASSERT_GE(photo->spots.size(), 5u);
  // Two faces the YuNet test names and the cyclist; the man in the patterned jacket, half turned,
  // this model does not find.
  const std::pair<float, float> named[] = {{0.359f, 0.434f}, {0.407f, 0.421f}, {0.754f, 0.425f}};
  for (const auto& [x, y] : named) {
    SCOPED_TRACE(::testing::Message() << "face at " << x << ", " << y);
    EXPECT_TRUE(std::any_of(photo->spots.begin(), photo->spots.end(),
                            [&](const Spot& s) { return s.x1 <= x && x <= s.x2 && s.y1 <= y && y <= s.y2; }));
  }
  expect_only_grown_spots_change(*photo, street, dir / "street_mosaic.png");
}

}  // namespace
}  // namespace velmora::blur
