#pragma once
// The system's ffmpeg for tests: clips made from its own sources, probe texts and decoded frames.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"

namespace velmora::testing {

inline const std::filesystem::path kSystemFfmpeg = "/usr/bin/ffmpeg";

// Runs ffmpeg to its end; its standard output. A failure fails the test with ffmpeg's errors.
inline std::string run_ffmpeg(const std::vector<std::string>& args) {
  using platform::Stream;
  auto child = platform::ChildProcess::spawn(kSystemFfmpeg, args, {Stream::kNull, Stream::kPipe, Stream::kPipe});
  if (!child) {
    ADD_FAILURE() << child.error();
    return {};
  }
  platform::StderrDrain errors(*child);
  auto out = child->read_stdout_to_end();
  const int code = *child->wait();
  EXPECT_EQ(code, 0) << errors.finish();
  return out ? *out : std::string();
}

// An H.264 clip of `seconds` from the lavfi graph `video` (a test source, or a still picture's
// path with `still`), with a tone when `sound`.
inline void make_clip(const std::filesystem::path& out, const std::string& video, bool sound, int seconds,
                      const std::string& still = {}) {
  const std::string length = std::to_string(seconds);
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y"};
  if (still.empty()) {
    args.insert(args.end(), {"-f", "lavfi", "-i", video});
  } else {
    args.insert(args.end(), {"-loop", "1", "-i", still, "-vf", video});
  }
  if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + length});
  args.insert(args.end(), {"-t", length, "-c:v", "libx264", "-pix_fmt", "yuv420p"});
  if (sound) args.insert(args.end(), {"-c:a", "aac"});
  args.push_back(out.string());
  run_ffmpeg(args);
}

// ffmpeg's description of a file (it exits 1 without an output; only the text counts).
inline std::string probe_text(const std::filesystem::path& file) {
  using platform::Stream;
  auto child = platform::ChildProcess::spawn(kSystemFfmpeg, std::vector<std::string>{"-hide_banner", "-i", file.string()},
                                             {Stream::kNull, Stream::kNull, Stream::kPipe});
  if (!child) return {};
  platform::StderrDrain errors(*child);
  (void)child->wait();
  return errors.finish();
}

// The first frame of a video as RGB bytes of the given size.
inline std::string first_frame(const std::filesystem::path& file, int w, int h) {
  return run_ffmpeg({"-hide_banner", "-loglevel", "error", "-i", file.string(), "-frames:v", "1", "-vf",
                     "scale=" + std::to_string(w) + ":" + std::to_string(h), "-f", "rawvideo", "-pix_fmt", "rgb24",
                     "-"});
}

}  // namespace velmora::testing
