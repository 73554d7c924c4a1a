/*
 * Runs the installed isnet.onnx on street.jpg and judges the cut-out by broad bounds instead of
 * comparing it with a stored picture. Both files must be present or the test skips. The session
 * opened through the slot goes to cutout_subject with the photo, and the result is then checked
 * for format, size and alpha.
 */
#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include "cutout/cutout.hpp"
#include "engine/models_dir.hpp"
#include "image/image.hpp"
#include "support/real_models.hpp"

namespace velmora::cutout {
namespace {

namespace fs = std::filesystem;

// The installed foreground model on the street photo: people and cars in front of buildings.
TEST(RealModels, StreetPhotoCutOutIsPlausible) {
  const fs::path models = VELMORA_REPO_MODELS_DIR;
  const fs::path street = fs::path(VELMORA_SHARED_MODELS_DIR) / "street.jpg";
  if (!testing::real_file_present(models / "isnet.onnx"))
    GTEST_SKIP() << "isnet.onnx not installed (bash scripts/download_models.sh)";
  if (!testing::real_file_present(street)) GTEST_SKIP() << "street.jpg not present in " << street.parent_path();

  CutoutSlot slot;
  const auto session = ensure_cutout_session(true, slot, engine::ModelsDir::fixed(models));
  ASSERT_TRUE(session.has_value()) << session.error();
  auto photo = image::open_image(street);
  ASSERT_TRUE(photo.has_value()) << photo.error();
  // Taken before the image is moved into cutout_subject, because the size limits below still need
  // them.
  const std::uint32_t w = photo->image.width();
  const std::uint32_t h = photo->image.height();

  const CutoutOptions options{true, Background::kTransparent};
  const auto r = cutout_subject(std::move(photo->image), options, session->get());
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_FALSE(r->warning.has_value()) << *r->warning;
  const image::Image& out = r->picture;
  ASSERT_EQ(out.format(), image::PixelFormat::Rgba8);
  EXPECT_EQ(r->framing, Framing::kTransparent);

  // The subject's box plus 8 % of its longer side on each side never exceeds the photo by more.
  EXPECT_GT(out.width(), 16u);
  EXPECT_GT(out.height(), 16u);
  // Integer division rounds down, hence the + 1: for w = 1330 the margin is 106 + 1, so the limit
  // is 1330 + 2 * 107 = 1544.
  EXPECT_LE(out.width(), w + 2 * (w * 8 / 100 + 1));
  EXPECT_LE(out.height(), h + 2 * (h * 8 / 100 + 1));

  std::uint64_t kept = 0, clear = 0;
  for (std::uint32_t y = 0; y < out.height(); ++y) {
    for (std::uint32_t x = 0; x < out.width(); ++x) {
      const std::uint8_t a = out.row(y)[std::size_t{x} * 4 + 3];
      // Alpha from 1 to 127 adds to neither count, so soft edges leave kept + clear below the
      // area.
      kept += a >= 128;
      clear += a == 0;
    }
  }
  const std::uint64_t area = std::uint64_t{out.width()} * out.height();
  // For an area of 100000, kept must lie between 5000 and 80000, and clear must exceed 20000.
  EXPECT_GT(kept, area / 20) << "the subject is kept";
  EXPECT_LT(kept, area * 4 / 5) << "the subject is not the whole frame";
  EXPECT_GT(clear, area / 5) << "the background is removed";
  EXPECT_EQ(out.row(0)[3], 0) << "the corner lies in the transparent margin";
}

}  // namespace
}  // namespace velmora::cutout
