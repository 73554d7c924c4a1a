// Previews and runs of photos through presets: crops, caches, focus points, output files and stopping.
#include "photo/photo_run.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "cutout/cutout.hpp"
#include "cutout/detector_models.hpp"
#include "engine/models_dir.hpp"
#include "photo/apply_preset.hpp"
#include "photo/builtin_preset.hpp"
#include "photo/messages.hpp"
#include "photo/photo_test_support.hpp"
#include "support/hostile_jpegs.hpp"
#include "support/page_contract.hpp"
#include "support/temp_dir.hpp"
#include "util/events.hpp"
#include "util/files.hpp"
#include "util/jobs.hpp"
#include "util/json.hpp"

namespace velmora::photo {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::TempDir;

// Stores the payload of every event a run sends, for the test to read afterwards. Photos can be
// worked on side by side, so a mutex guards the list. `on_event` runs inside `emit`, after the
// event is stored, which lets a test stop a run at the very moment a photo reports.
class RecordingSink : public events::EventSink {
 public:
  void emit(std::string_view event, json::Json payload) override {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(event, kPhotoProgressEvent);
    events_.push_back(std::move(payload));
    if (on_event) on_event();
  }
  // It must not call `events()` or `emit()` on the same sink: the mutex is not recursive, so the
  // thread would wait for itself. Stopping a job through the registry is what the tests do here.
  std::function<void()> on_event;  // called under the sink's lock
  // Returns a copy, so the caller can read it without the lock. Take a value from
  // `events().back()`, not a reference, since the temporary list is gone after the statement.
  std::vector<Json> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<Json> events_;
};

// Returns nothing because `ASSERT_TRUE` needs a void function. A failed save ends only this
// helper; the calling test goes on, already marked as failed.
void write_photo(const fs::path& path, std::uint32_t w = 64, std::uint32_t h = 48) {
  fs::create_directories(path.parent_path());
  const image::Image img = *image::Image::filled(w, h, image::PixelFormat::Rgb8, {200, 90, 30, 255});
  ASSERT_TRUE(image::save_image(img.view(), path)) << path;
}

// Presets made here all carry the same id, so tests using several of them also show that neither
// the preview cache nor the output folders can rest on the id alone.
Preset custom(std::string group, std::string label, std::uint32_t w, std::uint32_t h, std::string mode) {
  Preset p;
  p.id = "custom-1";
  p.group = std::move(group);
  p.label = std::move(label);
  p.width = w;
  p.height = h;
  p.mode = preset_mode_of(mode);
  return p;
}

// Every regular file under `root`, relative, sorted.
std::vector<std::string> files_under(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.push_back(e.path().lexically_relative(root).generic_string());
  }
  // The directory iterator promises no order, while the expected lists are compared element by
  // element.
  std::ranges::sort(out);
  return out;
}

// Gives each test its own folder, event sink, job registry and model slots. The models folder is
// empty, so a test that wants a focus detector puts an engine into `detector_` itself. The usual
// course is `prepare`, then `work()` on the result, then a look at the sink and the output folder.
class PhotoRunTest : public ::testing::Test {
 protected:
  PhotoModels models() { return PhotoModels{detector_, cutout_, models_dir_}; }

  Result<PreparedPhotoRun> prepare(std::vector<std::string> paths, std::vector<Preset> presets,
                                   std::optional<std::string> out, std::string id = "run-1") {
    PhotoRunRequest request{std::move(id), std::move(paths), std::move(presets), PhotoOptions{},
                            std::move(out)};
    // As the command does: the job is registered first and dropped when the run is refused.
    jobs::PendingJob job = runs_.add(request.id);
    // The registry has read `request.id` by now; the move must come after that. The stop flag ties
    // the run to its job, so `runs_.stop(id)` reaches it.
    auto run = prepare_photo_run(std::move(request), models(), fs::path(dir_ / "storage"),
                                 job.stop_flag(), sink_);
    // A prepared run's job is kept until the test ends, so that a later stop still finds it. For a
    // refused run the local `job` is destroyed on return, which takes the id out of the registry
    // again.
    if (run) pending_.push_back(std::move(job));
    return run;
  }

  TempDir dir_;
  // Kept apart from `dir_`, so listings of `dir_` hold only what the test and the code under test
  // put there.
  TempDir empty_models_;
  engine::ModelsDir models_dir_ = engine::ModelsDir::fixed(empty_models_.path());
  cutout::FocusDetectorSlot detector_;
  cutout::CutoutSlot cutout_;
  RecordingSink sink_;
  jobs::JobRegistry runs_;
  // Declared after `runs_` and therefore destroyed before it: each job goes while its registry
  // still exists.
  std::vector<jobs::PendingJob> pending_;
};

TEST_F(PhotoRunTest, PreviewOfAWidePhotoReportsCropLossAndFitsWithoutCropping) {
  write_photo(dir_ / "wide.png", 3000, 1000);
  // Taken once the photo is on disk, so any difference at the end would come from the preview.
  const auto before = files_under(dir_.path());
  auto reply = photo_preview(dir_ / "wide.png", builtin("smartstore_main"), PhotoOptions{}, models());
  ASSERT_TRUE(reply) << reply.error();
  const Json& r = *reply;
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  // The list is compared in order, so moving a key fails the test just as a missing one does.
  EXPECT_EQ(keys, (std::vector<std::string>{"dataUrl", "width", "height", "bytes", "quality", "overLimit",
                                            "srcWidth", "srcHeight", "cropLoss", "cropped", "noSubject"}));
  EXPECT_TRUE(r["dataUrl"].get<std::string>().starts_with("data:image/jpeg;base64,/9j/"));
  EXPECT_EQ(r["width"], 1000);
  EXPECT_EQ(r["height"], 1000);
  EXPECT_EQ(r["srcWidth"], 3000);
  EXPECT_EQ(r["srcHeight"], 1000);
  // A square cut from 3000×1000 keeps 1000×1000, a third of the area, so the loss is 2/3, about
  // 0.667. It is reported even though `cropped` is false: it tells what a crop would cost, while
  // this preview fits the whole photo.
  EXPECT_NEAR(r["cropLoss"].get<double>(), 0.667, 0.0005);
  EXPECT_EQ(r["cropped"], false);
  EXPECT_EQ(r["quality"], 88);
  EXPECT_EQ(r["overLimit"], false);
  EXPECT_GT(r["bytes"].get<std::uint64_t>(), 0u);
  EXPECT_TRUE(r["noSubject"].is_null());
  EXPECT_EQ(files_under(dir_.path()), before);  // nothing written

  PhotoOptions png;
  png.format = "png";
  auto as_png = photo_preview(dir_ / "wide.png", builtin("smartstore_main"), png, models());
  ASSERT_TRUE(as_png) << as_png.error();
  EXPECT_TRUE((*as_png)["dataUrl"].get<std::string>().starts_with("data:image/png;base64,iVBOR"));
  EXPECT_EQ((*as_png)["quality"], 100);

  auto heic = photo_preview(dir_ / "a.heic", builtin("smartstore_main"), PhotoOptions{}, models());
  ASSERT_FALSE(heic);
  EXPECT_EQ(heic.error(), messages::kHeicRefused);
}

TEST_F(PhotoRunTest, PreviewCacheAnswersAsAFreshDecodeWouldAsPresetsAndFilesChange) {
  write_scene_jpeg(dir_ / "scene.jpg", 1600, 1200);
  PhotoOptions low;
  low.quality = 60;
  struct Step {
    const char* name;
    std::function<void()> before;  // changes the file, when the step says so
    const char* file;
    Preset preset;
    PhotoOptions options;
  };
  // The order matters, since each step meets the cache the previous one left. The second needs
  // less than the half scale already kept, the fourth needs more than either, and the fifth
  // changes the photo under an unchanged path, where an old picture or size would show up in the
  // reply.
  const Step steps[] = {
      {"first preview, decoded at 1/2", nullptr, "scene.jpg", custom("g", "crop", 400, 400, "crop"), {}},
      {"another preset needing 1/8", nullptr, "scene.jpg", custom("g", "small", 120, 0, "width"), {}},
      {"same preset, lower quality", nullptr, "scene.jpg", custom("g", "small", 120, 0, "width"), low},
      {"full size needed", nullptr, "scene.jpg", custom("g", "long", 2000, 0, "long"), {}},
      {"file replaced by a smaller photo", [&] { write_scene_jpeg(dir_ / "scene.jpg", 900, 700); }, "scene.jpg",
       custom("g", "long", 2000, 0, "long"), {}},
      {"not a JPEG", [&] { write_photo(dir_ / "wide.png", 900, 300); }, "wide.png",
       custom("g", "crop", 200, 200, "crop"), {}},
      {"not a JPEG, again", nullptr, "wide.png", custom("g", "small", 120, 0, "width"), {}},
  };
  PreviewCache cache;
  PhotoModels cached = models();
  cached.preview_cache = &cache;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The file changes before both previews, so the fresh and the cached reply describe the same
    // photo.
    if (step.before) step.before();
    auto fresh = photo_preview(dir_ / step.file, step.preset, step.options, models());
    auto kept = photo_preview(dir_ / step.file, step.preset, step.options, cached);
    ASSERT_TRUE(fresh) << fresh.error();
    ASSERT_TRUE(kept) << kept.error();
    // Whole replies are compared, so sizes, quality and crop loss must agree as well as the
    // picture.
    EXPECT_EQ(*fresh, *kept);
  }
}

// The focus point is kept with the previewed photo: a preview that changes only the quality does
// not run the detector again (here another detector stands in its slot, whose point would move the
// crop), while a new photo, or a preview without the cache, does.
TEST_F(PhotoRunTest, PreviewKeepsTheFocusPointWhileOnlyTheOutputChanges) {
  // Black with a white block on the right: the stand-in detector's cup puts the focus at the left
  // quarter; the other finds only a table, so the saliency estimate goes to the block.
  image::Image photo = *image::Image::filled(2000, 1000, image::PixelFormat::Rgb8, {0, 0, 0, 255});
  // A pixel takes three bytes, hence the factors of 3. The block covers columns 1500 to 1799 and
  // rows 300 to 699.
  for (std::uint32_t y = 300; y < 700; ++y) std::fill_n(photo.row(y) + 1500 * 3, 300 * 3, std::uint8_t{255});
  ASSERT_TRUE(image::save_image(photo.view(), dir_ / "photo.png"));
  // Loads an engine through a slot of its own, so that the test can swap engines in `detector_`
  // between previews. The lambda returns a value, which rules out `ASSERT_NE`; hence the
  // `EXPECT_NE`.
  const auto detector_in = [&](const char* model) {
    auto folder = std::make_unique<TempDir>();
    cutout::testing::write_detector_card(folder->path(), model);
    cutout::FocusDetectorSlot slot;
    auto engine = cutout::ensure_focus_detector(slot, engine::ModelsDir::fixed(folder->path()), true);
    EXPECT_NE(engine, nullptr);
    return engine;
  };
  const auto cup = detector_in("yolox_stub.onnx");
  const auto table = detector_in("yolox_table.onnx");
  // Marks the slot as already looked up, so the previews use the engine placed there by the test.
  detector_.tried = true;
  const Preset square = custom("g", "square", 200, 200, "crop");
  PhotoOptions options;
  // With fitting on, a wide photo is shown whole and the focus point would not matter. Turned off,
  // the square is really cut from the photo.
  options.auto_fit = false;
  PhotoOptions lower = options;
  lower.quality = 60;
  // Calls `models()` anew each time, after the test has set `detector_.engine`. Without a cache
  // the point has to be found afresh, which gives the pictures to compare with.
  const auto preview = [&](PreviewCache* cache, const PhotoOptions& o) {
    PhotoModels with = models();
    with.preview_cache = cache;
    auto reply = photo_preview(dir_ / "photo.png", square, o, with);
    EXPECT_TRUE(reply) << reply.error();
    return reply ? (*reply)["dataUrl"].get<std::string>() : std::string();
  };

  detector_.engine = cup;
  const std::string on_cup = preview(nullptr, lower);
  PreviewCache cache;
  // Fills the cache at the default quality while the cup detector is in the slot; the reply itself
  // is not needed.
  preview(&cache, options);
  detector_.engine = table;
  const std::string on_block = preview(nullptr, lower);
  // Guards the next check. A square by the left quarter misses the block, which starts at column
  // 1500, while one drawn to the block shows white. If both looked alike, a detector run too often
  // would go unnoticed.
  ASSERT_NE(on_cup, on_block);
  // The slot now holds the other detector, so only a point kept from the earlier preview can give
  // the cup's crop.
  EXPECT_EQ(preview(&cache, lower), on_cup);
  PreviewCache fresh;
  EXPECT_EQ(preview(&fresh, lower), on_block);
}

// With cores to spare a JPEG's first preview finds its point beside the decode, on a smaller copy
// of its own; the crop is the one a single core, finding it after the decode, gives: from the
// detector's boxes, and from the saliency estimate when the boxes hold no subject.
TEST_F(PhotoRunTest, FirstPreviewCropsAsOneCoreWouldWithAndWithoutUsableBoxes) {
  if (tbb::this_task_arena::max_concurrency() < 2) GTEST_SKIP() << "one core runs nothing beside the decode";
  write_scene_jpeg(dir_ / "scene.jpg", 1600, 1200);
  const Preset square = custom("g", "square", 200, 200, "crop");
  PhotoOptions options;
  options.auto_fit = false;
  const auto preview = [&] {
    auto reply = photo_preview(dir_ / "scene.jpg", square, options, models());
    EXPECT_TRUE(reply) << reply.error();
    return reply ? (*reply)["dataUrl"].get<std::string>() : std::string();
  };
  std::vector<std::string> crops;
  for (const char* model : {"yolox_stub.onnx", "yolox_table.onnx"}) {
    SCOPED_TRACE(model);
    TempDir folder;
    cutout::testing::write_detector_card(folder.path(), model);
    cutout::FocusDetectorSlot slot;
    detector_.engine = cutout::ensure_focus_detector(slot, engine::ModelsDir::fixed(folder.path()), true);
    detector_.tried = true;
    ASSERT_NE(detector_.engine, nullptr);
    // The reference for this model, made in the calling thread's own arena, which the check at the
    // top found to have at least two threads.
    crops.push_back(preview());
    // One core finds the point after the decode; two and three decode the detector's copy on one
    // thread, more in bands.
    for (const int threads : {1, 2, 3, 4}) {
      // The arena caps the concurrency seen by the code inside it, so one machine can go through
      // each way of finding the point.
      tbb::task_arena arena(threads);
      // The data URLs hold the encoded picture, so equality here means identical bytes and not
      // just a similar crop.
      EXPECT_EQ(arena.execute(preview), crops.back()) << threads << " threads";
    }
  }
  // If both models led to the same crop, the second round would not show that the saliency
  // estimate had taken over.
  EXPECT_NE(crops[0], crops[1]);
}

TEST_F(PhotoRunTest, FrontFailuresStartNothing) {
  // A plain file where a parent folder is needed, so creating `blocker/out` has to fail.
  touch(dir_ / "blocker");
  write_photo(dir_ / "in" / "a.jpg");
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<Preset> presets;
    std::optional<std::string> out;
    // Only the start is compared, because the folder error goes on with a reason after the colon.
    // The first case lacks photos too, which settles that missing presets are reported first.
    std::string error_start;
  } cases[] = {
      {"no presets, no paths", {}, {}, std::nullopt, std::string(messages::kNoPresets)},
      {"no photos", {(dir_ / "nothing").string()}, {builtin("smartstore_main")}, std::nullopt,
       std::string(messages::kNoPhotos)},
      {"output folder under a file", {(dir_ / "in").string()}, {builtin("smartstore_main")},
       (dir_ / "blocker" / "out").string(), "결과 폴더를 만들 수 없어요: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = prepare(c.paths, c.presets, c.out);
    ASSERT_FALSE(run);
    EXPECT_TRUE(run.error().starts_with(c.error_start)) << run.error();
  }
  // Every case used the default id, so one look is enough: no refused run left its job behind.
  EXPECT_FALSE(runs_.contains("run-1"));
  EXPECT_TRUE(sink_.events().empty());
}

TEST_F(PhotoRunTest, RunWritesEveryPhotoOnceWithUniqueNamesInsideTheOutputFolder) {
  const fs::path in = dir_ / "in";
  write_photo(in / "one" / "x.jpg");
  write_photo(in / "two" / "x.png", 40, 80);
  touch(in / "two" / "phone.heic");
  const fs::path out = dir_ / "out";
  // The second label would name the parent folder and the third holds a separator. As folder names
  // they must become `_` and `a_b`, so that each output stays one level below `out`.
  const std::vector<Preset> presets = {builtin("coupang_main"), custom("", "..", 100, 100, "crop"),
                                       custom("직접 만든 규격", "a/b", 50, 0, "width")};
  // The folder "two" is reached twice: alone and inside "in"; x.png also as a file of its own.
  auto run = prepare({(in / "one").string(), in.string(), (in / "two" / "x.png").string(), (in / "two").string()},
                presets, out.string());
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out_dir, out.string());
  run->work();

  // Two readable photos times three presets make six files. `x.jpg` and `x.png` would both be
  // written as `x.jpg`, so the second gets a number: `x2.jpg`. Photos reached by several paths add
  // nothing more.
  EXPECT_EQ(files_under(out), (std::vector<std::string>{
                                  "_/x.jpg", "_/x2.jpg", "직접 만든 규격 a_b/x.jpg",
                                  "직접 만든 규격 a_b/x2.jpg", "쿠팡 대표 이미지 1000×1000/x.jpg",
                                  "쿠팡 대표 이미지 1000×1000/x2.jpg"}));
  // `x2.jpg` comes from the 40×80 photo, yet the output has the full size of the preset.
  const auto size = image::decode_image_file(out / "쿠팡 대표 이미지 1000×1000" / "x2.jpg");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 1000u);
  EXPECT_EQ(size->height, 1000u);
  EXPECT_EQ(image::decode_image_file(out / "직접 만든 규격 a_b" / "x.jpg")->width, 50u);

  const auto events = sink_.events();
  // One event for each of the three photos, the refused one included, and a closing one with the
  // summary.
  ASSERT_EQ(events.size(), 4u);
  ASSERT_EQ(events.back()["summary"]["failed"].size(), 1u) << json::dump(events.back());
  // A set, because photos worked on side by side may report in any order.
  std::set<std::string> running_files;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i]["state"], "running");
    EXPECT_EQ(events[i]["total"], 3);
    EXPECT_TRUE(events[i]["summary"].is_null());
    running_files.insert(events[i]["file"].get<std::string>());
  }
  EXPECT_EQ(running_files, (std::set<std::string>{"x.jpg", "x.png", "phone.heic"}));
  const Json& last = events.back();
  EXPECT_EQ(testing::keys_of(last), testing::contract_event_keys(kPhotoProgressEvent));
  EXPECT_EQ(last["id"], "run-1");
  EXPECT_EQ(last["state"], "done");
  // `done` counts photos dealt with, so the refused HEIC is among them; `made` in the summary
  // counts files written, 2 × 3 = 6.
  EXPECT_EQ(last["done"], 3);
  EXPECT_EQ(last["file"], "");
  const Json expected_summary = {{"outDir", out.string()},
                                 {"files", 3},
                                 {"made", 6},
                                 {"overLimit", 0},
                                 {"failed", Json::array({Json::array({"phone.heic", messages::kHeicRefused})})},
                                 {"noSubject", Json::array()}};
  // Comparing the text makes the order of the keys count and prints both summaries when they
  // differ.
  EXPECT_EQ(json::dump(last["summary"]), json::dump(expected_summary));
}

// A file the decoder would make a flat picture of, or read for minutes, is a failure of the run with
// the reason the other pages give, never a photo made.
TEST_F(PhotoRunTest, DamagedJpegsAreFailedWithTheirReasonNotMade) {
  write_photo(dir_ / "in" / "a.jpg");
  const auto put = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir_ / "in" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  // The dimensions claimed here come back in the expected reason, so the refusal rests on the size
  // the file states.
  put("b.jpg", testing::jpeg_claiming(65500, 65500));
  put("c.jpg", testing::progressive_jpeg(8000, 8000, 2000));
  auto run = prepare({(dir_ / "in").string()}, {builtin("coupang_main")}, (dir_ / "out").string());
  ASSERT_TRUE(run) << run.error();
  run->work();
  const Json summary = sink_.events().back()["summary"];
  // The sound photo is still made: a damaged neighbour costs the run only its own entry in
  // `failed`.
  EXPECT_EQ(summary["made"], 1);
  EXPECT_EQ(json::dump(summary["failed"]),
            json::dump(Json::array({Json::array({"b.jpg", "사진을 열 수 없어요: 사진이 너무 커요 (65500×65500)"}),
                                    Json::array({"c.jpg", "사진을 열 수 없어요: JPEG 이 너무 잘게 나뉘어 저장돼 있어 열지 "
                                                          "않았어요 (스캔 2000번)"})})));
  EXPECT_EQ(files_under(dir_ / "out"), (std::vector<std::string>{"쿠팡 대표 이미지 1000×1000/a.jpg"}));
}

TEST_F(PhotoRunTest, AFolderThatCannotBeListedLeadsTheFailedList) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  write_photo(dir_ / "one.jpg");
  touch(dir_ / "in" / "b.jpg");
  // Declared outside the guarded block because the run is used after it. A `Result` needs a value
  // from the start, so it begins as a failure that `prepare` replaces.
  Result<PreparedPhotoRun> run = fail("not prepared");
  {
    const NoFreeDescriptors guard;
    run = prepare({(dir_ / "one.jpg").string(), (dir_ / "in").string()}, {builtin("smartstore_main")},
                  (dir_ / "out").string());
  }
  ASSERT_TRUE(run) << run.error();
  // Runs after the guard is gone, since reading the photo and writing the output need descriptors.
  // The listing failure was recorded during `prepare` and must last until the summary.
  run->work();
  const Json summary = sink_.events().back()["summary"];
  // The folder appears in `failed` but not in `files`, which counts only the photos found.
  EXPECT_EQ(summary["files"], 1);
  EXPECT_EQ(summary["made"], 1);
  EXPECT_EQ(json::dump(summary["failed"]),
            json::dump(Json::array({Json::array({(dir_ / "in").string(), "폴더를 읽지 못했어요: Too many open files"})})));
}

TEST_F(PhotoRunTest, PresetsSharingAFolderNameDoNotOverwriteEachOther) {
  write_photo(dir_ / "in" / "x.jpg");
  const fs::path out = dir_ / "out";
  // Group and label are equal, so both presets ask for the folder `내 규격 a`. The different sizes
  // tell afterwards which preset wrote where: 60 in the first folder, 30 in `내 규격 a2`.
  const std::vector<Preset> presets = {custom("내 규격", "a", 60, 60, "crop"),
                                       custom("내 규격", "a", 30, 30, "crop")};
  auto run = prepare({(dir_ / "in").string()}, presets, out.string());
  ASSERT_TRUE(run) << run.error();
  run->work();
  EXPECT_EQ(files_under(out), (std::vector<std::string>{"내 규격 a/x.jpg", "내 규격 a2/x.jpg"}));
  EXPECT_EQ(image::decode_image_file(out / "내 규격 a" / "x.jpg")->width, 60u);
  EXPECT_EQ(image::decode_image_file(out / "내 규격 a2" / "x.jpg")->width, 30u);
}

TEST_F(PhotoRunTest, ALinkPlantedAtAnOutputsTemporaryNameLeavesTheInputPhotoAlone) {
  const fs::path input = dir_ / "in" / "a.jpg";
  write_photo(input);
  const std::string before = *files::read_all(input);
  const fs::path folder = dir_ / "out" / "내 규격 a";
  fs::create_directories(folder);
  // Each name is one a writer might use on its way to `a.jpg`. Opening such a link for writing
  // would put the output's bytes into the input photo.
  for (const char* name : {"a.jpg.vlm-tmp", "a.vlm-tmp", "a.jpg.tmp"}) fs::create_symlink(input, folder / name);
  auto run = prepare({input.string()}, {custom("내 규격", "a", 30, 30, "crop")}, (dir_ / "out").string());
  ASSERT_TRUE(run) << run.error();
  run->work();
  EXPECT_EQ(*files::read_all(input), before);
  // `symlink_status` does not follow links, so this also fails if a planted link had been renamed
  // into place as the output.
  EXPECT_EQ(fs::symlink_status(folder / "a.jpg").type(), fs::file_type::regular);
  EXPECT_EQ(image::decode_image_file(folder / "a.jpg")->width, 30u);
}

TEST_F(PhotoRunTest, StoppedRunSkipsRemainingPhotosAndEndsStopped) {
  write_photo(dir_ / "in" / "a.jpg");
  write_photo(dir_ / "in" / "b.jpg");
  // Without an output folder the run falls back to a folder of its own under the storage path, as
  // the next check shows.
  auto run = prepare({(dir_ / "in").string()}, {builtin("smartstore_main")}, std::nullopt, "run-2");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out_dir, (dir_ / "storage" / "사진_최적화").string());
  // An unknown id is answered with false and must leave the run alone; the following call is the
  // one that stops it, before any work has begun.
  EXPECT_FALSE(runs_.stop("other"));
  EXPECT_TRUE(runs_.stop("run-2"));
  run->work();
  const auto events = sink_.events();
  // No photo was started, so none reported; the closing event is sent all the same, with a
  // summary.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["state"], "stopped");
  EXPECT_EQ(events[0]["done"], 0);
  EXPECT_EQ(events[0]["total"], 2);
  EXPECT_EQ(events[0]["summary"]["made"], 0);
}

TEST_F(PhotoRunTest, StopWhileTheLastPhotoIsUnderWayEndsStoppedWithEveryPhotoDone) {
  write_photo(dir_ / "in" / "only.jpg");
  auto run = prepare({(dir_ / "in").string()}, {builtin("smartstore_main")}, (dir_ / "out").string(), "run-4");
  ASSERT_TRUE(run) << run.error();
  // The photo is already made when it reports, so the stop can no longer prevent anything.
  sink_.on_event = [this] { runs_.stop("run-4"); };  // as the last photo reports
  run->work();
  const auto events = sink_.events();
  ASSERT_EQ(events.size(), 2u);
  // The stop decides the state, not the count: the run ends as stopped although `done` equals
  // `total`.
  EXPECT_EQ(events[1]["state"], "stopped");
  EXPECT_EQ(events[1]["done"], 1);
  EXPECT_EQ(events[1]["total"], 1);
  EXPECT_EQ(events[1]["summary"]["made"], 1);
}

// A photo under way when the stop comes is finished and kept, not thrown away after the wait: the
// small photo's report stops the run while the large one is still being fitted beside it.
TEST_F(PhotoRunTest, AStopKeepsThePhotoUnderWay) {
  if (tbb::this_task_arena::max_concurrency() < 2) GTEST_SKIP() << "one core fits one photo at a time";
  // The difference in size, 3200×2400 against 64×48, is what lets the small photo report while the
  // large one is still in work.
  write_scene_jpeg(dir_ / "in" / "a_large.jpg", 3200, 2400);
  write_photo(dir_ / "in" / "b_small.jpg");
  auto run = prepare({(dir_ / "in").string()}, {builtin("smartstore_main"), builtin("coupang_main")},
                     (dir_ / "out").string(), "run-5");
  ASSERT_TRUE(run) << run.error();
  sink_.on_event = [this] { runs_.stop("run-5"); };
  // Two threads are enough to have both photos under way together, however many cores the machine
  // has.
  tbb::task_arena arena(2);
  arena.execute([&] { run->work(); });
  const Json last = sink_.events().back();
  EXPECT_EQ(last["state"], "stopped");
  EXPECT_EQ(last["done"], 2);
  // Two photos times two presets: the large photo gets both outputs although the stop came before
  // it was finished.
  EXPECT_EQ(last["summary"]["made"], 4);
  EXPECT_EQ(files_under(dir_ / "out").size(), 4u);
}

TEST_F(PhotoRunTest, StopDuringARunLetsPhotosUnderWayFinishEveryPreset) {
  for (int i = 0; i < 10; ++i) write_photo(dir_ / "in" / ("p" + std::to_string(i) + ".jpg"));
  auto run = prepare({(dir_ / "in").string()}, {builtin("smartstore_main"), builtin("coupang_main")},
                     (dir_ / "out").string(), "run-3");
  ASSERT_TRUE(run) << run.error();
  sink_.on_event = [this] { runs_.stop("run-3"); };  // after the first photo is done
  run->work();
  const auto events = sink_.events();
  ASSERT_FALSE(events.empty());
  const Json& last = events.back();
  EXPECT_EQ(last["state"], "stopped");
  EXPECT_EQ(last["total"], 10);
  // How many photos were under way at the first report depends on the cores, so the checks below
  // are written in terms of `done` and not of a fixed number.
  const auto done = last["done"].get<std::uint64_t>();
  EXPECT_GE(done, 1u);
  // With three photos done, for example, there are three progress events and the closing one, four
  // in all.
  EXPECT_EQ(events.size(), done + 1) << "skipped photos send no event";
  EXPECT_EQ(last["summary"]["made"], 2 * done) << "a photo under way makes all its presets";
  // The files on disk must bear out the summary: three photos done leave six files, with no
  // half-made set from a photo that was cut short.
  EXPECT_EQ(files_under(dir_ / "out").size(), 2 * done);
}

}  // namespace
}  // namespace velmora::photo
