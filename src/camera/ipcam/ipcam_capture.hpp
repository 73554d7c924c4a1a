#pragma once
// The capture side of a running IP camera or test video: ffmpeg turns the stream into MJPEG on
// its standard output, we cut it into frames and keep only the newest in the camera's FrameSlot.
// When the stream ends we say why ("ipcam-status" "reconnecting") and connect again after 3 s,
// until the camera's stop flag is set.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camera/ipcam/frame_slot.hpp"
#include "platform/process.hpp"
#include "util/json.hpp"

namespace velmora::events {
class EventSink;
}

namespace velmora::camera {

inline constexpr std::string_view kIpcamStatusEvent = "ipcam-status";

// The ffmpeg child of the current connection; empty between connections.
struct ChildSlot {
  std::mutex lock;
  std::optional<platform::ChildProcess> child;
};

// What a running camera's commands and its two threads share.
struct CameraHandles {
  std::atomic<bool> stop{false};
  ChildSlot child;
  FrameSlot frames;
  // Frames ffmpeg wrote and those handed to the slot (the newest of each read), over all
  // connections: how many frames the capture loses.
  std::atomic<std::uint64_t> frames_written{0};
  std::atomic<std::uint64_t> frames_handed{0};
};

// Takes the child out of the slot and ends it: SIGTERM, SIGKILL a second later, always reaped
// (ffmpeg may still tear an RTSP session down). A child that has ended already is no error.
void terminate_child(ChildSlot& slot);

// The frame rate ffmpeg is asked for: 0 runs at 1, more than 30 at 30.
std::uint32_t capture_frame_rate(std::uint32_t requested);

// How ffmpeg is started for one connection: its arguments and what it reads on standard input.
struct FfmpegCall {
  std::vector<std::string> args;
  std::string input;  // empty: standard input is /dev/null
};

// ffmpeg's arguments for one connection. RTSP(S) and HTTP(S) addresses (any letter case) get their
// 5-second timeouts, other addresses none; a text without "://" is a local video, given as an
// absolute "file:" path and, when it exists, read at its own speed in an endless loop. Width at most
// 1280 with fine detection, else 960, never enlarged.
// An address with a secret (see camera_address.hpp) never goes on the command line, which every
// local user can read in /proc: it reaches ffmpeg on standard input as a one-entry concat script
// ("-f concat -i pipe:0"), its input options with it.
FfmpegCall ipcam_ffmpeg_args(std::string_view url, std::uint32_t frame_rate, bool fine_detection);

// Whether `url` is a local video that exists: the capture loops it.
bool loops_local_video(std::string_view url);

// How many frames at `frame_rate` the first pass of a looping video gives, from the "Duration:" of
// ffmpeg's probe text; none when it names no length.
std::optional<std::uint64_t> first_pass_frames(std::string_view probe_text, std::uint32_t frame_rate);

// Why a connection ended, from ffmpeg's standard error: the last line that is not blank (trimmed,
// secrets of `url` and of any address in it hidden; empty when there is none) and the reason the page
// shows.
struct Disconnect {
  std::string line;
  std::string reason;
};
Disconnect disconnect_reason(std::string_view stderr_text, std::string_view url = {});

// "{reason} — 3초 뒤 다시 연결합니다".
std::string reconnect_message(std::string_view reason);

// {id, state, message}; message null when absent.
json::Json ipcam_status_json(std::string_view id, std::string_view state, const std::optional<std::string>& message);

struct CaptureInputs {
  events::EventSink& events;
  std::string id;
  std::string url;  // trimmed
  std::uint32_t fps = 8;
  std::filesystem::path ffmpeg;
  const std::atomic<bool>& fine_detection;  // read at each connection
  std::shared_ptr<CameraHandles> handles;
};

inline constexpr std::chrono::seconds kReconnectDelay{3};

// The capture thread's body; returns once the stop flag is set, or after "error" when ffmpeg cannot
// be started. Either way every waiter of the FrameSlot is woken.
void ipcam_capture_worker(const CaptureInputs& in);

}  // namespace velmora::camera
