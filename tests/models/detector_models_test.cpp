// The people and vehicle detector that scripts/download_models.sh installs as "yolox_s": run_model
// on the street photo, the counting thread on a clip of a person walking across, and the webcam
// command on one frame of that clip.
#include <algorithm>
#include <cmath>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camera/ipcam/people_counter.hpp"
#include "counter/counting.hpp"
#include "engine/detect_objects.hpp"
#include "engine/engine_state.hpp"
#include "engine/model_card.hpp"
#include "engine/model_output.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "image/image.hpp"
#include "support/ffmpeg_clips.hpp"
#include "support/ipcam_sources.hpp"
#include "support/real_models.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"
#include "util/threads.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr int kClipW = 640, kClipH = 360, kClipFps = 5, kClipSeconds = 3;

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The clip's frames as JPEG files, in order: the walker cut from the street photo (the man in the
// patterned jumper on the left) crossing a grey background from beyond the left edge to beyond the
// right edge in 3 s.
std::vector<std::string> walking_clip_frames(const fs::path& street, const fs::path& dir) {
  const fs::path clip = dir / "walk.mp4";
  const std::string length = std::to_string(kClipSeconds);
  testing::run_ffmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "color=c=0x707070:s=" + std::to_string(kClipW) + "x" + std::to_string(kClipH) + ":r=" +
                           std::to_string(kClipFps) + ":d=" + length,
                       "-i", street.string(), "-filter_complex",
                       "[1:v]crop=160:405:62:545,scale=-2:300[walker];"
                       "[0:v][walker]overlay=x='-120+t*760/" + length + "':y=40",
                       "-t", length, "-c:v", "libx264", "-pix_fmt", "yuv420p", clip.string()});
  testing::run_ffmpeg({"-hide_banner", "-loglevel", "error", "-i", clip.string(), "-q:v", "3",
                       (dir / "frame_%03d.jpg").string()});
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".jpg") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> frames;
  for (const fs::path& f : files) frames.push_back(read_bytes(f));
  return frames;
}

class InstalledDetector : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::link_installed_detector(dir_ / "models")) GTEST_SKIP() << "the detector is not installed";
    street_ = fs::path(VELMORA_SHARED_MODELS_DIR) / "street.jpg";
    if (!testing::real_file_present(street_)) GTEST_SKIP() << "street.jpg not present in " << street_.parent_path();
  }

  std::shared_ptr<const OnnxEngine> load() {
    auto card = read_model_card(dir_ / "models" / "yolox_s.yaml");
    EXPECT_TRUE(card) << card.error();
    if (!card) return nullptr;
    auto engine = load_engine(*card, true, ModelsDir::fixed(dir_ / "models"));
    EXPECT_TRUE(engine) << engine.error().display();
    return engine ? std::make_shared<const OnnxEngine>(std::move(*engine)) : nullptr;
  }

  testing::TempDir dir_;
  fs::path street_;
};

TEST_F(InstalledDetector, RunModelListsThePeopleAndTheCarsOfTheStreetPhoto) {
  const auto engine = load();
  ASSERT_NE(engine, nullptr);
  const std::string photo = read_bytes(street_);
  const auto output = run_model(*engine, bytes_of(photo), false);
  ASSERT_TRUE(output) << output.error().display();
  const auto* found = std::get_if<DetectionOutput>(&*output);
  ASSERT_NE(found, nullptr);
  std::size_t people = 0;
  bool white_car = false;
  for (const DetectionBox& b : found->boxes) {
    people += b.label == "person" && b.confidence >= 0.35f ? 1 : 0;
    // The white car parked behind the people: about x 0.50-0.73, y 0.44-0.58.
    white_car = white_car || (b.label == "car" && b.x1 > 0.45f && b.x2 < 0.78f && b.y1 > 0.4f && b.y2 < 0.62f);
  }
  EXPECT_GE(people, 5u);
  EXPECT_TRUE(white_car);
}

// The heads the card runs, against the whole network they were cut from run by a card of the old
// kind (its [1, 84, 8400] output decoded as before). On the square street photo both see the same
// 640 x 640 input and give the same boxes; on a 4:3 cut of it the heads see 640 x 480 where the whole
// network sees 640 x 640 with grey bands, and the confident boxes still land on the same places.
TEST_F(InstalledDetector, HeadsFindWhatTheWholeNetworkFinds) {
  ASSERT_TRUE(testing::link_real_files(VELMORA_REPO_MODELS_DIR, {"yolov8n.onnx"}, dir_ / "models"));
  const auto heads = load();
  ASSERT_NE(heads, nullptr);
  ModelMetadata whole_card = heads->card;
  whole_card.file = "yolov8n.onnx";
  whole_card.postprocess.type = "nms";
  auto whole = load_engine(whole_card, true, ModelsDir::fixed(dir_ / "models"));
  ASSERT_TRUE(whole) << whole.error().display();
  auto street = image::open_image_file(street_);
  ASSERT_TRUE(street) << street.error();
  const image::Image square = *image::resize_image(street->view(), 640, 640, image::Filter::Triangle);
  const image::ImageView wide = image::crop_view(street->view(), 0, 166, 1330, 998);

  struct Case {
    const char* name;
    image::ImageView picture;
    float least_confidence, coord_tolerance, confidence_tolerance;
  };
  const Case cases[] = {{"square, same input", square.view(), 0.0f, 2e-3f, 2e-3f},
                        {"4:3, input cut to the picture", wide, 0.5f, 0.02f, 0.1f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto from_heads = detect_objects(*heads, c.picture);
    const auto from_whole = detect_objects(*whole, c.picture);
    ASSERT_TRUE(from_heads) << from_heads.error().display();
    ASSERT_TRUE(from_whole) << from_whole.error().display();
    const auto confident = [&](const std::vector<DetectionBox>& all) {
      std::vector<DetectionBox> kept;
      for (const DetectionBox& b : all) {
        if (b.confidence >= c.least_confidence) kept.push_back(b);
      }
      return kept;
    };
    const auto a = confident(*from_heads);
    const auto b = confident(*from_whole);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_GE(a.size(), 5u);
    for (std::size_t i = 0; i < a.size(); ++i) {
      // The confident boxes in the order of their scores; near ties may swap on the 4:3 cut.
      const auto match = std::find_if(b.begin(), b.end(), [&](const DetectionBox& o) {
        return o.label == a[i].label && std::abs(o.x1 - a[i].x1) <= c.coord_tolerance &&
               std::abs(o.y1 - a[i].y1) <= c.coord_tolerance && std::abs(o.x2 - a[i].x2) <= c.coord_tolerance &&
               std::abs(o.y2 - a[i].y2) <= c.coord_tolerance &&
               std::abs(o.confidence - a[i].confidence) <= c.confidence_tolerance;
      });
      EXPECT_NE(match, b.end()) << a[i].label << " " << a[i].confidence << " at " << a[i].x1 << "," << a[i].y1;
    }
  }
}

// A 1280 x 720 video frame (cut from the street photo) seen within 480 px a side, as the video
// mosaic searches people and cars: every person at least 60 px tall and every car at least 100 px
// wide that the card's 640 px finds is found again, in the same place.
TEST_F(InstalledDetector, AVideoFrameWithin480PxKeepsThePeopleAndCarsThatMatter) {
  const auto engine = load();
  ASSERT_NE(engine, nullptr);
  auto street = image::open_image_file(street_);
  ASSERT_TRUE(street) << street.error();
  const image::ImageView frame = image::crop_view(street->view(), 0, 300, 1280, 720);
  const auto full = detect_objects(*engine, frame);
  const auto small = detect_objects_within(*engine, frame, 480, false);
  ASSERT_TRUE(full) << full.error().display();
  ASSERT_TRUE(small) << small.error().display();
  std::size_t large = 0;
  for (const DetectionBox& b : *full) {
    const bool person = b.label == "person" && b.confidence >= 0.35f && (b.y2 - b.y1) * 720 >= 60;
    const bool car = b.label == "car" && b.confidence >= 0.3f && (b.x2 - b.x1) * 1280 >= 100;
    if (!person && !car) continue;
    ++large;
    const auto again = std::find_if(small->begin(), small->end(), [&](const DetectionBox& o) {
      const float cx = (b.x1 + b.x2) / 2, cy = (b.y1 + b.y2) / 2;
      return o.label == b.label && o.confidence >= 0.3f && o.x1 <= cx && cx <= o.x2 && o.y1 <= cy && cy <= o.y2;
    });
    EXPECT_NE(again, small->end()) << b.label << " " << b.confidence << " at " << b.x1 * 1280 << "," << b.y1 * 720;
  }
  EXPECT_GE(large, 4u);
}

TEST_F(InstalledDetector, WebcamCommandFindsTheWalkerInOneFrame) {
  if (!fs::exists(testing::kSystemFfmpeg)) GTEST_SKIP() << "scripts/setup installs ffmpeg";
  testing::TempDir clip_dir;
  const auto frames = walking_clip_frames(street_, clip_dir.path());
  ASSERT_EQ(frames.size(), std::size_t{kClipFps * kClipSeconds});

  testing::TestApp app;
  ASSERT_TRUE(testing::link_installed_detector(app.dir() / "models"));
  app.value("refresh_models", Json::object());
  EXPECT_EQ(app.value("load_model", Json{{"modelId", "yolox_s"}})["name"], "YOLOv8n 사물 탐지 (COCO 80종)");
  EXPECT_EQ(json::dump(app.value("camera_start", Json::object())),
            R"({"model_id":"yolox_s","category":"object_detection","provider":"CPU"})");
  const app::CommandReply reply = app.call_raw("camera_frame", frames[frames.size() / 2]);
  ASSERT_TRUE(reply.ok) << reply.body;
  const Json result = Json::parse(reply.body);
  EXPECT_EQ(result["width"], kClipW);
  EXPECT_EQ(result["height"], kClipH);
  EXPECT_TRUE(result["predictions"].is_null());
  // Half way through, the walker is in the middle of the frame: the surest person, standing tall.
  const Json* walker = nullptr;
  for (const Json& d : result["detections"]) {
    if (d["label"] == "person" && (walker == nullptr || d["confidence"] > (*walker)["confidence"])) walker = &d;
  }
  ASSERT_NE(walker, nullptr) << result["detections"];
  EXPECT_GT((*walker)["confidence"].get<float>(), 0.8f);
  EXPECT_NEAR(((*walker)["x1"].get<float>() + (*walker)["x2"].get<float>()) / 2, 0.5f, 0.1f) << *walker;
  EXPECT_GT((*walker)["y2"].get<float>() - (*walker)["y1"].get<float>(), 0.6f) << *walker;
}

// The counting thread as a camera runs it, fed the clip's frames one at a time through its slot.
TEST_F(InstalledDetector, CountingThreadCountsTheWalkerOnceEachWayAroundTheLine) {
  if (!fs::exists(testing::kSystemFfmpeg)) GTEST_SKIP() << "scripts/setup installs ffmpeg";
  testing::TempDir clip_dir;
  const auto frames = walking_clip_frames(street_, clip_dir.path());
  ASSERT_EQ(frames.size(), std::size_t{kClipFps * kClipSeconds});
  const auto engine = load();
  ASSERT_NE(engine, nullptr);

  // A threshold line across the walker's path where the feet go, drawn downwards: walking right
  // across it is "in". The people behind the walker (someone half hidden, small figures on the
  // pavement) are cut out with it and move along, but their feet pass above the line's end.
  counter::CountRegistry registry;
  counter::Line line{0.5f, 0.8f, 0.5f, 1.0f, false};
  auto live = counter::attach_live_count(registry, "door", line);
  testing::EventLog events;
  const std::atomic<bool> fine{false};
  auto handles = std::make_shared<camera::CameraHandles>();
  const camera::CounterInputs inputs{events, "door", counter::CountingContext{dir_ / "counts", "door", live},
                                     std::make_shared<EngineModelRunner>(engine, fine), handles};
  std::thread worker = threads::start_thread("test counter", [&] { camera::people_counter_worker(inputs); });
  const auto walk_across = [&] {
    Json last;
    for (const std::string& jpeg : frames) {
      const std::size_t before = testing::count_events(events.events(), "ipcam-frame", "door");
      handles->frames.put(jpeg);
      EXPECT_TRUE(events.wait_until(
          [&](const auto& e) { return testing::count_events(e, "ipcam-frame", "door") > before; }));
      last = events.events().back().payload["count"];
    }
    return last;
  };

  const Json first = walk_across();
  // "방향 바꾸기": the same line with the direction turned round, as the count page sets it.
  line.flip = true;
  counter::attach_live_count(registry, "door", line);
  const Json second = walk_across();
  handles->stop.store(true);
  handles->frames.wake_all();
  worker.join();

  EXPECT_EQ(first["inn"], 1) << first;
  EXPECT_EQ(first["out"], 0) << first;
  EXPECT_EQ(second["inn"], 1) << second;
  EXPECT_EQ(second["out"], 1) << second;
  std::size_t seen = 0;
  for (const auto& e : events.events()) seen += e.payload["count"]["visible"].get<int>() > 0 ? 1 : 0;
  EXPECT_GE(seen, frames.size()) << "the walker is followed through most frames of both walks";
}

}  // namespace
}  // namespace velmora::engine
