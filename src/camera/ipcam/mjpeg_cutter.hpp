#pragma once
// Cuts ffmpeg's MJPEG output (JPEGs back to back, read in chunks of any size) into whole frames:
// from a start-of-image marker FF D8 through the next end-of-image marker FF D9. Bytes before a
// start marker are dropped; a chunk without any start marker empties what was pending.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::camera {

class MjpegCutter {
 public:
  static constexpr std::size_t kInitialCapacity = 524'288;
  // More pending than this after a chunk (a stream without end markers) is thrown away.
  static constexpr std::size_t kMaxPending = 16'777'216;

  MjpegCutter() { pending_.reserve(kInitialCapacity); }

  // Adds one chunk; the last complete frame it finished, if any (older ones of the chunk are
  // dropped: only the newest frame matters).
  std::optional<std::string> feed(std::string_view chunk);

  std::size_t pending_size() const { return pending_.size(); }
  // Every whole frame cut so far, handed on or not.
  std::uint64_t frames_cut() const { return frames_cut_; }

 private:
  std::string pending_;
  // Where the search for the end marker of the frame at the buffer's start goes on, so a big
  // frame arriving in many chunks is scanned once.
  std::size_t end_search_ = 0;
  std::uint64_t frames_cut_ = 0;
};

}  // namespace velmora::camera
