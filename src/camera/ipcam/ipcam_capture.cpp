#include "camera/ipcam/ipcam_capture.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "camera/ipcam/camera_address.hpp"
#include "camera/ipcam/mjpeg_cutter.hpp"
#include "platform/ffmpeg.hpp"
#include "util/ascii.hpp"
#include "util/events.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::camera {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxFrameRate = 30;
constexpr std::chrono::milliseconds kTerminateGrace{1000};
constexpr std::chrono::milliseconds kStopPoll{100};
constexpr std::size_t kChunk = 65'536;

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::ascii_lower(s.substr(0, prefix.size())) == prefix;
}

bool contains_any(std::string_view s, std::initializer_list<std::string_view> needles) {
  for (const auto needle : needles) {
    if (s.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A status code standing alone, so that "0x55d0a4010" or a port 34011 is not taken for 401.
bool contains_number(std::string_view s, std::string_view number) {
  for (std::size_t at = s.find(number); at != std::string_view::npos; at = s.find(number, at + 1)) {
    const bool open_before = at == 0 || !is_ascii_alnum(s[at - 1]);
    const std::size_t end = at + number.size();
    if (open_before && (end == s.size() || !is_ascii_alnum(s[end]))) return true;
  }
  return false;
}

// What ffmpeg says, without the addresses it names: a port or path holding "401" or "404" says
// nothing of why the connection ended. ffmpeg writes an input's errors as "<input>: <message>".
std::string message_without_addresses(std::string_view line, std::string_view url) {
  std::string_view rest = line;
  if (!url.empty()) {
    const std::string trimmed(text::trim(url));
    for (const std::string& input : {hide_address(trimmed), trimmed, platform::ffmpeg_file_arg(trimmed)}) {
      if (rest.starts_with(input) && rest.substr(input.size()).starts_with(":")) {
        rest.remove_prefix(input.size() + 1);
        break;
      }
    }
  }
  // Any other address, up to the next blank.
  std::string out;
  for (;;) {
    const std::size_t mark = rest.find("://");
    if (mark == std::string_view::npos) break;
    std::size_t start = mark;
    while (start > 0 && (is_ascii_alnum(rest[start - 1]) || rest[start - 1] == '+' || rest[start - 1] == '.' ||
                         rest[start - 1] == '-')) {
      --start;
    }
    out += rest.substr(0, start);
    const std::size_t end = rest.find_first_of(" \t", mark);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  out += rest;
  return text::ascii_lower(out);
}

void emit_status(const CaptureInputs& in, std::string_view state, const std::optional<std::string>& message) {
  in.events.emit(kIpcamStatusEvent, ipcam_status_json(in.id, state, message));
}

// What a concat script may open: the stream protocols cameras use and what they stand on. The
// script itself comes through "pipe".
constexpr std::string_view kStreamProtocols =
    "pipe,tcp,udp,tls,rtp,srtp,http,https,httpproxy,crypto,data,rtmp,rtmps,rtmpt,rtmpts,srt";

constexpr std::string_view kScriptInput = "pipe:0";

// A concat script of one entry: the address, single-quoted (a quote inside as '\''), control
// characters percent-encoded so that no line of its own can be slipped in, and each input option
// as "option name value".
std::string concat_script(std::string_view url, const std::vector<std::string>& options) {
  std::string script = "ffconcat version 1.0\nfile '";
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\'') {
      script += "'\\''";
    } else if (byte < 0x20 || byte == 0x7F) {
      script += fmt::format("%{:02X}", byte);
    } else {
      script += c;
    }
  }
  script += "'\n";
  for (std::size_t i = 0; i + 1 < options.size(); i += 2) {
    script += fmt::format("option {} {}\n", options[i].substr(1), options[i + 1]);
  }
  return script;
}

// Waits until `delay` has passed, ending early once the stop flag is set.
void wait_unless_stopped(const std::atomic<bool>& stop, std::chrono::steady_clock::duration delay) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (!stop.load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(kStopPoll);
}

// Reads ffmpeg's output into the FrameSlot until it ends.
// A local video loops for as long as the camera runs; its first pass is counted, the rest is shown.
struct FirstPass {
  std::optional<std::uint64_t> frames;  // in the first pass; none: no end known, every frame counts
  std::uint64_t written = 0;            // frames of the file ffmpeg wrote, over connections
  bool replay() const { return frames && written > *frames; }
};

void read_frames(const CaptureInputs& in, int fd, FirstPass& pass) {
  MjpegCutter cutter;
  std::string chunk(kChunk, '\0');
  bool live = false;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    const std::uint64_t cut_before = cutter.frames_cut();
    auto frame = cutter.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    in.handles->frames_written.fetch_add(cutter.frames_cut() - cut_before, std::memory_order_relaxed);
    pass.written += cutter.frames_cut() - cut_before;
    if (!frame) continue;
    in.handles->frames_handed.fetch_add(1, std::memory_order_relaxed);
    if (!live) {
      live = true;
      emit_status(in, "live", std::nullopt);
    }
    in.handles->frames.put(std::move(*frame), pass.replay());
  }
}

}  // namespace

void terminate_child(ChildSlot& slot) {
  std::optional<platform::ChildProcess> child;
  {
    std::lock_guard lock(slot.lock);
    child.swap(slot.child);
  }
  if (child) child->terminate(kTerminateGrace);
}

std::uint32_t capture_frame_rate(std::uint32_t requested) {
  if (requested == 0) return 1;
  return std::min(requested, kMaxFrameRate);
}

FfmpegCall ipcam_ffmpeg_args(std::string_view url, std::uint32_t frame_rate, bool fine_detection) {
  FfmpegCall call;
  std::vector<std::string>& args = call.args;
  args = {"-hide_banner", "-loglevel", "error", "-nostdin"};
  std::vector<std::string> options;
  std::string input(url);
  if (starts_with_nocase(url, "rtsp://") || starts_with_nocase(url, "rtsps://")) {
    options = {"-rtsp_transport", "tcp", "-timeout", "5000000"};
  } else if (starts_with_nocase(url, "http://") || starts_with_nocase(url, "https://")) {
    options = {"-rw_timeout", "5000000"};
  } else if (url.find("://") == std::string_view::npos) {
    const fs::path path(input);
    if (loops_local_video(url)) options = {"-re", "-stream_loop", "-1"};
    input = platform::ffmpeg_file_arg(path);
  }
  if (hide_address(url) == url) {
    args.insert(args.end(), options.begin(), options.end());
  } else {
    call.input = concat_script(url, options);
    args.insert(args.end(), {"-f", "concat", "-safe", "0", "-protocol_whitelist", std::string(kStreamProtocols)});
    input = kScriptInput;
  }
  const std::uint32_t width = fine_detection ? 1280 : 960;
  args.insert(args.end(), {"-i", input, "-an", "-sn", "-dn", "-vf",
                           fmt::format("fps={},scale='min({},iw)':-2", frame_rate, width), "-pix_fmt", "yuvj420p",
                           "-q:v", "5", "-f", "image2pipe", "-c:v", "mjpeg", "pipe:1"});
  return call;
}

Disconnect disconnect_reason(std::string_view stderr_text, std::string_view url) {
  Disconnect d;
  std::string_view rest = stderr_text;
  while (!rest.empty()) {
    const std::size_t nl = rest.rfind('\n');
    const std::string_view line = text::trim(nl == std::string_view::npos ? rest : rest.substr(nl + 1));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(0, nl);
    if (!line.empty()) {
      // ffmpeg names its input: the concat script's pipe stands for the address.
      d.line = line.starts_with(kScriptInput) && line.substr(kScriptInput.size()).starts_with(":")
                   ? hide_address(url) + hide_password(line.substr(kScriptInput.size()), url)
                   : hide_password(line, url);
      break;
    }
  }
  if (d.line.empty()) {
    d.reason = "연결이 끊겼습니다";
    return d;
  }
  const std::string lower = message_without_addresses(d.line, url);
  if (contains_number(lower, "401") || contains_any(lower, {"unauthorized"})) {
    d.reason = "아이디·비밀번호가 틀렸습니다";
  } else if (contains_number(lower, "404") || contains_any(lower, {"not found"})) {
    d.reason = "주소(경로)가 틀렸습니다. 카메라 제조사의 RTSP 주소를 확인하세요";
  } else if (contains_any(lower, {"timed out", "timeout", "connection refused", "no route"})) {
    d.reason = "카메라에 연결할 수 없습니다. IP·포트·네트워크를 확인하세요";
  } else {
    d.reason = fmt::format("연결 오류: {}", d.line);
  }
  return d;
}

std::string reconnect_message(std::string_view reason) {
  return fmt::format("{} — {}초 뒤 다시 연결합니다", reason, kReconnectDelay.count());
}

json::Json ipcam_status_json(std::string_view id, std::string_view state, const std::optional<std::string>& message) {
  json::Json j = json::Json::object();
  j["id"] = id;
  j["state"] = state;
  j["message"] = message ? json::Json(*message) : json::Json(nullptr);
  return j;
}

bool loops_local_video(std::string_view url) {
  std::error_code ec;
  return url.find("://") == std::string_view::npos && fs::exists(fs::path(url), ec);
}

std::optional<std::uint64_t> first_pass_frames(std::string_view probe_text, std::uint32_t frame_rate) {
  static const regex::Pattern kDuration(R"(Duration: (\d+):(\d\d):(\d\d(?:\.\d+)?))");
  const auto found = kDuration.find(probe_text);
  if (!found) return std::nullopt;
  const auto part = [&](std::size_t group) { return std::strtod(std::string(found->group(group).value_or("0")).c_str(), nullptr); };
  const double seconds = part(1) * 3600 + part(2) * 60 + part(3);
  if (!(seconds > 0)) return std::nullopt;
  return static_cast<std::uint64_t>(std::ceil(seconds * frame_rate));
}

namespace {

// The first pass of a looping local video, from ffmpeg's probe of the file.
FirstPass probe_first_pass(const CaptureInputs& in, std::uint32_t frame_rate) {
  if (!loops_local_video(in.url)) return {};
  auto child = platform::ChildProcess::spawn(
      in.ffmpeg, std::vector<std::string>{"-hide_banner", "-nostdin", "-i", platform::ffmpeg_file_arg(fs::path(in.url))},
      {platform::Stream::kNull, platform::Stream::kNull, platform::Stream::kPipe});
  if (!child) return {};
  platform::StderrDrain drain(*child);
  (void)child->wait();  // ffmpeg ends with "no output file"; only the text counts
  return FirstPass{first_pass_frames(text::to_valid_utf8(drain.finish()), frame_rate)};
}

}  // namespace

void ipcam_capture_worker(const CaptureInputs& in) {
  CameraHandles& handles = *in.handles;
  const std::uint32_t frame_rate = capture_frame_rate(in.fps);
  FirstPass pass = probe_first_pass(in, frame_rate);
  while (!handles.stop.load()) {
    emit_status(in, "connecting", std::nullopt);
    const FfmpegCall call = ipcam_ffmpeg_args(in.url, frame_rate, in.fine_detection.load());
    const auto in_stream = call.input.empty() ? platform::Stream::kNull : platform::Stream::kPipe;
    auto child = platform::ChildProcess::spawn(in.ffmpeg, call.args,
                                               {in_stream, platform::Stream::kPipe, platform::Stream::kPipe});
    if (!child) {
      emit_status(in, "error", fmt::format("ffmpeg 실행 실패: {}", child.error()));
      logging::log_line("ERROR", logging::format_capped("CCTV {} ffmpeg 실행 실패: {}", in.id, child.error()));
      break;
    }
    if (!call.input.empty()) {
      // A few hundred bytes: the pipe takes them whole, whatever ffmpeg is doing. A child that has
      // already gone says why on standard error.
      (void)child->write_all(call.input);
      child->close_stdin();
    }
    files::Fd out(child->release_stdout());
    platform::StderrDrain errors(*child);
    {
      std::lock_guard lock(handles.child.lock);
      handles.child.child = std::move(*child);
    }
    // A stop between the check above and the slot being filled found no child to end.
    if (handles.stop.load()) terminate_child(handles.child);
    read_frames(in, out.get(), pass);
    terminate_child(handles.child);
    // The drain ends with the child, so ffmpeg's last line is never missed.
    const std::string stderr_text = platform::read_ffmpeg_stderr(errors);
    if (handles.stop.load()) break;

    const Disconnect why = disconnect_reason(stderr_text, in.url);
    logging::log_line("ERROR", logging::format_capped("CCTV {} 끊김: {}", in.id, why.line.empty() ? "-" : why.line));
    emit_status(in, "reconnecting", reconnect_message(why.reason));
    wait_unless_stopped(handles.stop, kReconnectDelay);
  }
  handles.frames.wake_all();
}

}  // namespace velmora::camera
