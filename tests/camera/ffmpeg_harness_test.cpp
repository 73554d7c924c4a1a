// The add-on, camera-list and video-mosaic commands as the page reaches them through the harness:
// HTTP posts against a whole application with the real ffmpeg and the synthetic face model.
#include <httplib.h>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "shell/harness_server.hpp"
#include "support/command_probe.hpp"
#include "support/ffmpeg_clips.hpp"
#include "support/start_options.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace velmora::camera {
namespace {

namespace fs = std::filesystem;
using json::Json;

TEST(FfmpegHarness, AddonCameraListAndVideoMosaicAnswerOverHttp) {
  if (!fs::exists(testing::kSystemFfmpeg)) GTEST_SKIP() << "scripts/setup installs ffmpeg";
  testing::TempDir dir;
  fs::create_directories(dir / "models");
  fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "models" / "face_yunet.onnx", dir / "models" / "face_yunet.onnx");
  testing::CaptureSink sink;
  auto app = app::start_application(testing::start_options_in(dir.path(), dir / "models"), sink);
  ASSERT_TRUE(app) << app.error();
  const std::string token = shell::new_harness_token();
  shell::HarnessServer server(shell::AssetTable(), token);
  server.attach(**app);
  const auto port = server.start(0);
  ASSERT_TRUE(port) << port.error();
  httplib::Client client(std::string("127.0.0.1"), *port);
  const httplib::Headers cookie = {{"Cookie", "velmora_token=" + token}};
  auto post = [&](const std::string& command, const Json& body) {
    const auto r = client.Post("/ipc/" + command, cookie, json::dump(body), "application/json");
    EXPECT_TRUE(r) << command;
    if (!r) return Json();
    EXPECT_EQ(r->status, 200) << command << ": " << r->body;
    return Json::parse(r->body);
  };

  const std::string addon = (dir / "data" / "addons" / "cctv").string();
  EXPECT_EQ(post("ipcam_install_addon", {{"source", "/usr/bin/ffmpeg"}}),
            (Json{{"installed", true}, {"ffmpeg_path", addon + "/ffmpeg"}, {"addon_dir", addon}}));
  EXPECT_EQ(post("ipcam_addon_status", Json::object())["ffmpeg_path"], addon + "/ffmpeg");
  const Json cameras = Json::parse(R"([{"id":"c1","name":"정문","url":"rtsp://관리자:p@ss!@10.0.0.5/live"}])");
  EXPECT_TRUE(post("ipcam_save", {{"cameras", cameras}}).is_null());
  EXPECT_EQ(post("ipcam_list", Json::object()), cameras);

  const fs::path clip = dir / "clip.mp4";
  testing::make_clip(clip, "testsrc=size=96x64:rate=10", false, 1);
  const Json out = post("blur_video_start", {{"id", "h"}, {"path", clip.string()}});
  EXPECT_EQ(fs::path(out.get<std::string>()), dir / "home" / "Velmora" / "모자이크" / "clip_모자이크.mp4");
  Json last;
  for (std::size_t n = 1; sink.wait_for_count(n); ++n) {
    last = Json::parse(sink.events().back().second);
    if (last["state"] != "running") break;
  }
  EXPECT_EQ(last["state"], "done") << json::dump(last);
  EXPECT_NE(testing::probe_text(out.get<std::string>()).find("96x64"), std::string::npos);
}

}  // namespace
}  // namespace velmora::camera
