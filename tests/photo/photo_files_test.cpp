// Finding the photos of a run in its folders and loading them, whole or at a reduced scale.
#include "photo/photo_run.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "photo/apply_preset.hpp"
#include "photo/messages.hpp"
#include "photo/photo_test_support.hpp"
#include "support/psnr.hpp"
#include "support/temp_dir.hpp"

namespace velmora::photo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::psnr;

// The expected list keeps `b.PNG`, so the extension is matched whatever its case. A leading dot on
// a folder leaves out everything below it, as `.cache/c.jpg` shows, and a name without an
// extension is passed over.
TEST(CollectPhotoFiles, WalksFoldersInPathOrderSkippingDotFilesAndOtherKinds) {
  TempDir dir;
  const fs::path in = dir / "in";
  touch(in / "a.jpg");
  touch(in / ".hidden.jpg");
  touch(in / "notes.txt");
  touch(in / "sub" / "b.PNG");
  touch(in / ".cache" / "c.jpg");
  touch(in / "noext");
  std::vector<fs::path> list;
  std::vector<NamedFailure> unreadable;
  collect_photo_files(in, dir / "out", list, unreadable);
  EXPECT_EQ(relative(list, in), (std::vector<std::string>{"a.jpg", "sub/b.PNG"}));

  // A listed path that does not exist is taken by its extension; other kinds are not.
  list.clear();
  // Both calls append to the same list, so the single expected entry also shows that `gone.doc`
  // added nothing.
  collect_photo_files(dir / "gone.HEIC", dir / "out", list, unreadable);
  collect_photo_files(dir / "gone.doc", dir / "out", list, unreadable);
  EXPECT_EQ(relative(list, dir.path()), (std::vector<std::string>{"gone.HEIC"}));
  // `unreadable` is not cleared along with the list, so this covers all three calls: neither a
  // skipped file nor a missing path counts as a failure.
  EXPECT_TRUE(unreadable.empty());
}

TEST(CollectPhotoFiles, AFolderThatCannotBeListedIsReportedWithItsReason) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  TempDir dir;
  touch(dir / "in" / "a.jpg");
  std::vector<fs::path> list;
  std::vector<NamedFailure> unreadable;
  {
    // The guard covers the listing alone. The folder is made before it and the checks run after
    // it, when descriptors can be had again.
    const NoFreeDescriptors guard;
    collect_photo_files(dir / "in", dir / "out", list, unreadable);
  }
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(unreadable, (std::vector<NamedFailure>{
                            {(dir / "in").string(), "폴더를 읽지 못했어요: Too many open files"}}));
}

TEST(CollectPhotoFiles, LeavesOutTheOutputFolderAndSurvivesFolderLinkLoops) {
  TempDir dir;
  const fs::path in = dir / "in";
  touch(in / "a.jpg");
  // The photo lies one folder below the output folder, so the whole subtree has to be left out,
  // not just the files directly in it.
  touch(in / "results" / "old" / "a.jpg");
  touch(in / "resultsX" / "b.jpg");  // shares a prefix of characters, not of components
  fs::create_directory_symlink(in, in / "loop");
  std::vector<fs::path> list;
  std::vector<NamedFailure> unreadable;
  collect_photo_files(in, in / "results", list, unreadable);
  std::vector<std::string> got = relative(list, in);
  // How far the walk follows the link is left open. The test asks only that it ends and that the
  // paths outside `loop/` are right.
  std::erase_if(got, [](const std::string& p) { return p.starts_with("loop/"); });
  EXPECT_EQ(got, (std::vector<std::string>{"a.jpg", "resultsX/b.jpg"}));
}

TEST(LoadPhoto, RefusesHeicWithoutReadingAndWrapsDecoderErrors) {
  TempDir dir;
  for (const char* name : {"x.heic", "y.HEIF"}) {
    SCOPED_TRACE(name);
    auto r = load_photo(dir / name);  // does not exist: the refusal comes first
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), messages::kHeicRefused);
  }
  // This file exists and has an accepted extension, so it reaches the decoder. The decoder's
  // reason then follows the fixed opening of the message.
  touch(dir / "bad.jpg");
  auto r = load_photo(dir / "bad.jpg");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "사진을 열 수 없어요: 사진 파일이 아니에요");
}

// A JPEG much larger than the output is decoded at a reduced scale; the result has the full
// decode's size and looks the same.
TEST(LoadPhotoFor, ReducedDecodeKeepsEverySizeAndLooksTheSame) {
  TempDir dir;
  write_scene_jpeg(dir / "scene.jpg", 1600, 1200);
  const auto whole = load_photo(dir / "scene.jpg");
  ASSERT_TRUE(whole) << whole.error();
  PhotoOptions png;
  // PNG is lossless, so the comparison below measures the reduced decode and not the compression
  // of the output.
  png.format = "png";
  const auto custom = [](std::string mode, std::uint32_t w, std::uint32_t h) {
    Preset p;
    p.id = mode;
    p.mode = preset_mode_of(mode);
    p.width = w;
    p.height = h;
    return p;
  };
  struct Case {
    const char* name;
    Preset preset;
    std::uint32_t reduced_width;
  };
  // The decode keeps a margin above the output. For width 300 a quarter scale would give 400
  // pixels, yet a half (800) is expected; for width 120 an eighth (200) is enough. A long side of
  // 2000 exceeds the photo, so nothing is reduced.
  const Case cases[] = {
      {"crop", custom("crop", 400, 400), 800},
      {"fit on a canvas", custom("fit", 500, 300), 800},
      {"width", custom("width", 300, 0), 800},
      {"small width", custom("width", 120, 0), 200},
      {"long side kept", custom("long", 2000, 0), 1600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reduced = load_photo_for(dir / "scene.jpg", std::span<const Preset>(&c.preset, 1), png);
    ASSERT_TRUE(reduced) << reduced.error();
    EXPECT_EQ(reduced->full, (Size{1600, 1200}));
    EXPECT_EQ(reduced->picture.width(), c.reduced_width);
    const auto a = apply_preset(whole->view(), c.preset, png, 0.3f, 0.6f);
    // The reduced picture no longer tells the photo's real size, so `full` goes in with it. The
    // other arguments match the call above, leaving the decode scale as the one difference.
    const auto b = apply_preset(reduced->picture.view(), reduced->full, c.preset, png, 0.3f, 0.6f);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    EXPECT_GE(psnr(*image::decode_image(a->bytes), *image::decode_image(b->bytes)), 40.0);
  }
  // The cut-out works on the whole photo.
  PhotoOptions cutout = png;
  cutout.cutout = true;
  // The same crop preset was decoded 800 pixels wide in the loop; turning the cut-out on is all
  // that brings it back to 1600.
  const auto kept = load_photo_for(dir / "scene.jpg", std::span<const Preset>(&cases[0].preset, 1), cutout);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->picture.width(), 1600u);
  // Refusals and messages are those of load_photo.
  EXPECT_EQ(load_photo_for(dir / "a.heic", {}, png).error(), messages::kHeicRefused);
  EXPECT_EQ(load_photo_for(dir / "none.jpg", {}, png).error(), "사진을 열 수 없어요: 파일이 없어요");
}

}  // namespace
}  // namespace velmora::photo
