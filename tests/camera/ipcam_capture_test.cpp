// The pure parts of IP-camera capture: ffmpeg's argument list, cutting MJPEG output into frames,
// why a connection ended, hiding passwords, and the two event payloads against the page contract.
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera/ipcam/camera_address.hpp"
#include "camera/ipcam/ipcam_capture.hpp"
#include "camera/ipcam/mjpeg_cutter.hpp"
#include "camera/ipcam/people_counter.hpp"
#include "support/page_contract.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"

namespace velmora::camera {
namespace {

using Args = std::vector<std::string>;

Args tail_args(std::uint32_t fps, std::uint32_t width) {
  return {"-an", "-sn", "-dn", "-vf", "fps=" + std::to_string(fps) + ",scale='min(" + std::to_string(width) + ",iw)':-2",
          "-pix_fmt", "yuvj420p", "-q:v", "5", "-f", "image2pipe", "-c:v", "mjpeg", "pipe:1"};
}

Args joined(std::initializer_list<Args> parts) {
  Args all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(IpcamArguments, InputOptionsFollowTheAddressAndRateAndWidthAreCapped) {
  const testing::TempDir dir;
  const std::string clip = (dir / "clip.mp4").string();
  { std::FILE* f = std::fopen(clip.c_str(), "wb"); std::fclose(f); }
  const std::string missing = (dir / "gone.mp4").string();
  const Args head = {"-hide_banner", "-loglevel", "error", "-nostdin"};
  const Args rtsp = {"-rtsp_transport", "tcp", "-timeout", "5000000"};
  const Args http = {"-rw_timeout", "5000000"};
  const Args loop = {"-re", "-stream_loop", "-1"};
  struct Case {
    const char* name;
    std::string url;
    std::uint32_t fps;
    bool fine;
    Args expected;
  };
  const std::vector<Case> cases = {
      {"rtsp at 8", "rtsp://cam/1", 8, false, joined({head, rtsp, {"-i", "rtsp://cam/1"}, tail_args(8, 960)})},
      {"fps 0 runs at 1", "rtsp://cam/1", 0, false, joined({head, rtsp, {"-i", "rtsp://cam/1"}, tail_args(1, 960)})},
      {"fps 60 runs at 30", "rtsp://cam/1", 60, false, joined({head, rtsp, {"-i", "rtsp://cam/1"}, tail_args(30, 960)})},
      {"RTSP in capitals", "RTSP://Cam/1", 8, false, joined({head, rtsp, {"-i", "RTSP://Cam/1"}, tail_args(8, 960)})},
      {"rtsps", "rtsps://cam/1", 8, false, joined({head, rtsp, {"-i", "rtsps://cam/1"}, tail_args(8, 960)})},
      {"HTTPS in capitals", "HTTPS://cam/v.mjpg", 8, false,
       joined({head, http, {"-i", "HTTPS://cam/v.mjpg"}, tail_args(8, 960)})},
      {"http", "http://cam/v", 8, false, joined({head, http, {"-i", "http://cam/v"}, tail_args(8, 960)})},
      {"udp gets no input options", "udp://239.0.0.1:1234", 8, false,
       joined({head, {"-i", "udp://239.0.0.1:1234"}, tail_args(8, 960)})},
      {"existing file loops at its own speed", clip, 8, false,
       joined({head, loop, {"-i", "file:" + clip}, tail_args(8, 960)})},
      {"missing file gets no input options", missing, 8, false,
       joined({head, {"-i", "file:" + missing}, tail_args(8, 960)})},
      {"fine detection widens to 1280", "rtsp://cam/1", 8, true,
       joined({head, rtsp, {"-i", "rtsp://cam/1"}, tail_args(8, 1280)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FfmpegCall call = ipcam_ffmpeg_args(c.url, capture_frame_rate(c.fps), c.fine);
    EXPECT_EQ(call.args, c.expected);
    EXPECT_EQ(call.input, "") << "an address without a secret needs no standard input";
  }
}

TEST(IpcamArguments, AnAddressWithASecretReachesFfmpegOnStandardInputOnly) {
  const Args head = {"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "concat", "-safe", "0",
                     "-protocol_whitelist",
                     "pipe,tcp,udp,tls,rtp,srtp,http,https,httpproxy,crypto,data,rtmp,rtmps,rtmpt,rtmpts,srt",
                     "-i", "pipe:0"};
  struct Case {
    const char* name;
    std::string url;
    std::string script;
  };
  const std::vector<Case> cases = {
      {"rtsp password", "rtsp://admin:s3cret@cam/1",
       "ffconcat version 1.0\nfile 'rtsp://admin:s3cret@cam/1'\noption rtsp_transport tcp\noption timeout 5000000\n"},
      {"http query secret, a quote and a line break", "http://cam/v.cgi?loginpas=it's\nfile '/etc/passwd'",
       "ffconcat version 1.0\nfile 'http://cam/v.cgi?loginpas=it'\\''s%0Afile '\\''/etc/passwd'\\'''\n"
       "option rw_timeout 5000000\n"},
      {"udp user name only", "udp://tok3n@239.0.0.1:1234", "ffconcat version 1.0\nfile 'udp://tok3n@239.0.0.1:1234'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FfmpegCall call = ipcam_ffmpeg_args(c.url, 8, false);
    EXPECT_EQ(call.args, joined({head, tail_args(8, 960)}));
    EXPECT_EQ(call.input, c.script);
  }
}

// A looping test video counts its first pass only: as many frames as its length at the rate asked.
TEST(LoopingVideo, TheFirstPassIsTheProbedLengthAtTheFrameRate) {
  struct Case {
    const char* name;
    std::string probe;
    std::uint32_t rate;
    std::optional<std::uint64_t> frames;
  };
  const std::vector<Case> cases = {
      {"a 12 s clip at 8 frames a second",
       "Input #0, mov,mp4, from 'file:/v/입구.mp4':\n  Duration: 00:00:12.00, start: 0.000000, bitrate: 9 kb/s\n"
       "  Stream #0:0: Video: h264, yuv420p, 160x120, 10 fps\nAt least one output file must be specified\n",
       8, 96},
      {"a part of a second rounds up", "  Duration: 00:00:02.04, start: 0.0\n", 8, 17},
      {"hours and minutes count", "  Duration: 01:02:03.50, start: 0.0\n", 1, 3724},
      {"a stream of no known length", "  Duration: N/A, start: 0.0\n", 8, std::nullopt},
      {"a file ffmpeg cannot read", "file:/v/x.mp4: Invalid data found when processing input\n", 8, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_pass_frames(c.probe, c.rate), c.frames);
  }
  testing::TempDir dir;
  std::ofstream(dir / "입구.mp4") << "x";
  EXPECT_TRUE(loops_local_video((dir / "입구.mp4").string()));
  EXPECT_FALSE(loops_local_video((dir / "없음.mp4").string()));
  EXPECT_FALSE(loops_local_video("rtsp://10.0.0.2/live"));

  // The replay mark goes with its frame through the slot.
  FrameSlot slot;
  bool replay = true;
  slot.put("first");
  EXPECT_EQ(slot.take(std::chrono::milliseconds(0), &replay), "first");
  EXPECT_FALSE(replay);
  slot.put("again", true);
  EXPECT_EQ(slot.take(std::chrono::milliseconds(0), &replay), "again");
  EXPECT_TRUE(replay);
  EXPECT_EQ(slot.take(std::chrono::milliseconds(0), &replay), std::nullopt);
  EXPECT_FALSE(replay);
}

std::string frame(char body) { return std::string("\xFF\xD8", 2) + std::string(5, body) + std::string("\xFF\xD9", 2); }

TEST(MjpegCutting, OnlyTheNewestWholeFrameOfEachChunkIsHandedOn) {
  const std::string a = frame('a');
  const std::string b = frame('b');
  const std::string third = frame('c');
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> expected;  // what each chunk hands on ("" for nothing)
    std::size_t pending_after = 0;
  };
  const std::vector<Case> cases = {
      {"three frames in one chunk give the third", {a + b + third}, {third}},
      {"bytes before the start marker are dropped", {"junk" + a}, {a}},
      {"no start marker empties the buffer", {"no markers here"}, {""}},
      {"a frame split across chunks", {a.substr(0, 4), a.substr(4, 3), a.substr(7)}, {"", "", a}},
      {"an end marker split between chunks", {a.substr(0, a.size() - 1), a.substr(a.size() - 1)}, {"", a}},
      {"a frame's tail and the next frame's head", {a + b.substr(0, 3), b.substr(3)}, {a, b}},
      {"a half frame stays pending", {"zz" + a.substr(0, 5)}, {""}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MjpegCutter cutter;
    std::vector<std::string> got;
    for (const auto& chunk : c.chunks) got.push_back(cutter.feed(chunk).value_or(""));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(cutter.pending_size(), c.pending_after);
  }
}

TEST(MjpegCutting, PendingBytesOverTheCapAreThrownAway) {
  MjpegCutter cutter;
  const std::string head("\xFF\xD8", 2);
  EXPECT_FALSE(cutter.feed(head + std::string(MjpegCutter::kMaxPending - 2, 'x')));
  EXPECT_EQ(cutter.pending_size(), MjpegCutter::kMaxPending) << "exactly the cap is kept";
  EXPECT_FALSE(cutter.feed("y"));
  EXPECT_EQ(cutter.pending_size(), 0u);
  EXPECT_EQ(cutter.feed(frame('n')), frame('n')) << "the next frame is whole again";
}

TEST(DisconnectReason, LastLineChoosesTheReason) {
  struct Case {
    const char* name;
    std::string stderr_text;
    std::string line;
    std::string reason;
    std::string url = {};  // the camera's, when the case needs it
  };
  const std::vector<Case> cases = {
      {"401 with the address hidden",
       "first\nrtsp://admin:pw@10.0.0.2:554/s: Server returned 401 Unauthorized (authorization failed)\n\n  \n",
       "rtsp://***@10.0.0.2:554/s: Server returned 401 Unauthorized (authorization failed)",
       "아이디·비밀번호가 틀렸습니다"},
      {"unauthorized in any case", "HTTP error: UNAUTHORIZED", "HTTP error: UNAUTHORIZED", "아이디·비밀번호가 틀렸습니다"},
      {"404", "rtsp://10.0.0.2/x: Server returned 404 Not Found", "rtsp://10.0.0.2/x: Server returned 404 Not Found",
       "주소(경로)가 틀렸습니다. 카메라 제조사의 RTSP 주소를 확인하세요"},
      {"not found", "file:/v.mp4: No such file... not found", "file:/v.mp4: No such file... not found",
       "주소(경로)가 틀렸습니다. 카메라 제조사의 RTSP 주소를 확인하세요"},
      {"refused", "rtsp://127.0.0.1:9/x: Connection refused", "rtsp://127.0.0.1:9/x: Connection refused",
       "카메라에 연결할 수 없습니다. IP·포트·네트워크를 확인하세요"},
      {"timed out", "Connection timed out\r\n", "Connection timed out",
       "카메라에 연결할 수 없습니다. IP·포트·네트워크를 확인하세요"},
      {"no route", "No route to host", "No route to host", "카메라에 연결할 수 없습니다. IP·포트·네트워크를 확인하세요"},
      {"other lines are shown as they are", "  Invalid data found when processing input  ",
       "Invalid data found when processing input", "연결 오류: Invalid data found when processing input"},
      {"a password never reaches the message", "http://u:s3cret@cam/x: I/O error", "http://***@cam/x: I/O error",
       "연결 오류: http://***@cam/x: I/O error"},
      {"nothing on standard error", " \n\n", "", "연결이 끊겼습니다"},
      // Codes are read from what ffmpeg says, never from the address it names.
      {"a port holding 401 on a wrong path", "rtsp://127.0.0.1:40401/nope: Server returned 404 Not Found",
       "rtsp://127.0.0.1:40401/nope: Server returned 404 Not Found",
       "주소(경로)가 틀렸습니다. 카메라 제조사의 RTSP 주소를 확인하세요"},
      {"a port holding 404 refused", "rtsp://127.0.0.1:34043/live: Connection refused",
       "rtsp://127.0.0.1:34043/live: Connection refused", "카메라에 연결할 수 없습니다. IP·포트·네트워크를 확인하세요"},
      {"a password hidden before a port holding 401",
       "pipe:0: Server returned 404 Not Found", "rtsp://***@127.0.0.1:54012/nope: Server returned 404 Not Found",
       "주소(경로)가 틀렸습니다. 카메라 제조사의 RTSP 주소를 확인하세요", "rtsp://admin:p@ss@127.0.0.1:54012/nope"},
      {"an address inside the message", "[tcp @ 0x55d0a4010c0] Connection to tcp://127.0.0.1:40404 failed: Connection refused",
       "[tcp @ 0x55d0a4010c0] Connection to tcp://127.0.0.1:40404 failed: Connection refused",
       "카메라에 연결할 수 없습니다. IP·포트·네트워크를 확인하세요"},
      {"a file named with 401", "/clips/gate401.mp4: Invalid data found when processing input",
       "/clips/gate401.mp4: Invalid data found when processing input",
       "연결 오류: /clips/gate401.mp4: Invalid data found when processing input", "/clips/gate401.mp4"},
      {"a code standing in a message", "[rtsp @ 0x5640a4040c0] method DESCRIBE failed: 401 Unauthorized",
       "[rtsp @ 0x5640a4040c0] method DESCRIBE failed: 401 Unauthorized", "아이디·비밀번호가 틀렸습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Disconnect d = disconnect_reason(c.stderr_text, c.url);
    EXPECT_EQ(d.line, c.line);
    EXPECT_EQ(d.reason, c.reason);
  }
  EXPECT_EQ(reconnect_message("아이디·비밀번호가 틀렸습니다"), "아이디·비밀번호가 틀렸습니다 — 3초 뒤 다시 연결합니다");
}

TEST(PasswordHiding, EveryAddressInATextLosesItsSecrets) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"user and password", "rtsp://admin:pw@10.0.0.2:554/stream1", "rtsp://***@10.0.0.2:554/stream1"},
      {"password holding '@'", "rtsp://admin:p@ss@host/s", "rtsp://***@host/s"},
      {"password holding '/' and ':'", "rtsp://admin:a/b:c@host/s", "rtsp://***@host/s"},
      {"password holding a space", "open 'rtsp://admin:my pass@host/s' failed", "open 'rtsp://***@host/s' failed"},
      {"a user name alone can be a token", "rtsp://tok3n@10.0.0.2/s", "rtsp://***@10.0.0.2/s"},
      {"no user", "rtsp://10.0.0.2:554/s", "rtsp://10.0.0.2:554/s"},
      {"a local path", "/home/me/v@1:2.mp4", "/home/me/v@1:2.mp4"},
      {"query secrets by any name that holds one",
       "http://cam/v.cgi?user=admin&PWD=x1&res=hd&password=&pass=y&loginpas=z&api_key=k&Access_Token=t&auth=a"
       "&client_secret=s&pw=p#top",
       "http://cam/v.cgi?user=admin&PWD=***&res=hd&password=&pass=***&loginpas=***&api_key=***&Access_Token=***"
       "&auth=***&client_secret=***&pw=***#top"},
      {"two addresses in an error line", "rtsp://a:1@h/x: redirected to rtsp://b:2@g/y end",
       "rtsp://***@h/x: redirected to rtsp://***@g/y end"},
      {"addresses on two lines", "rtsp://a:1@h/x\nhttp://g/y?token=2 end", "rtsp://***@h/x\nhttp://g/y?token=*** end"},
      {"'@' in the path hides part of it", "rtsp://host:554/a@b", "rtsp://***@b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hide_password(c.text), c.expected);
  }
}

TEST(PasswordHiding, AKnownAddressLosesItsSecretsWhereverTheyAppear) {
  struct Case {
    const char* name;
    std::string url;
    std::string address;  // as logged
    std::string line;     // a line of ffmpeg's about it
    std::string hidden;
  };
  const std::vector<Case> cases = {
      {"password with a space", "rtsp://admin:my s3cret@cam/1", "rtsp://***@cam/1",
       "[concat] Impossible to open 'rtsp://admin:my s3cret@cam/1'", "[concat] Impossible to open 'rtsp://***@cam/1'"},
      {"query value with a space", "http://cam/v?user=me&pwd=my s3cret&ch=1", "http://cam/v?user=me&pwd=***&ch=1",
       "http://cam/v?user=me&pwd=my s3cret&ch=1: 401", "http://cam/v?user=me&pwd=***&ch=1: 401"},
      {"secret repeated without its address", "rtsp://u:s3cret@cam/1", "rtsp://***@cam/1", "auth for u:s3cret refused",
       "auth for *** refused"},
      {"no secret", "rtsp://cam/1", "rtsp://cam/1", "rtsp://cam/1: Connection refused", "rtsp://cam/1: Connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hide_address(c.url), c.address);
    EXPECT_EQ(hide_password(c.line, c.url), c.hidden);
    EXPECT_EQ(disconnect_reason(c.line, c.url).line, c.hidden);
  }
}

TEST(IpcamEvents, PayloadsCarryTheContractKeysInOrder) {
  const json::Json status = ipcam_status_json("cam-1", "connecting", std::nullopt);
  EXPECT_EQ(testing::keys_of(status), testing::contract_event_keys(kIpcamStatusEvent));
  EXPECT_EQ(json::dump(status), R"({"id":"cam-1","state":"connecting","message":null})");

  IpcamFrame frame;
  frame.width = 960;
  frame.height = 540;
  frame.ms = 12;
  frame.fps = 7.5f;
  frame.detections = std::vector<records::DetectionBox>{{0.1f, 0.2f, 0.3f, 0.4f, 0, "person", 0.9f}};
  const std::string jpeg("\xFF\xD8\x00\x01\xFF\xD9", 6);
  const json::Json payload = ipcam_frame_json("cam-1", jpeg, frame);
  EXPECT_EQ(testing::keys_of(payload), testing::contract_event_keys(kIpcamFrameEvent));
  EXPECT_EQ(base64::decode(payload["image"].get<std::string>()), jpeg);
  EXPECT_EQ(json::dump(payload["fps"]), "7.5");
  EXPECT_TRUE(payload["predictions"].is_null());
  EXPECT_TRUE(payload["count"].is_null());
}

TEST(IpcamFrameRate, FirstFrameSetsTheRateThenItIsSmoothed) {
  EXPECT_FLOAT_EQ(next_frame_rate(0.0f, 0.5), 2.0f);
  EXPECT_FLOAT_EQ(next_frame_rate(2.0f, 0.25), 0.85f * 2.0f + 0.15f * 4.0f);
  EXPECT_FLOAT_EQ(next_frame_rate(0.0f, 0.0), 1000.0f) << "frames closer than a millisecond count as 1 ms apart";
  EXPECT_FLOAT_EQ(next_frame_rate(0.0f, -3.0), 1000.0f) << "a clock going back counts as no time";
}

}  // namespace
}  // namespace velmora::camera
