/*
 * Buffers the chunks of one stream, cuts out complete JPEGs and keeps an unfinished tail for the
 * next call, so chunks must arrive in stream order. Of several frames completed by one call, the
 * newest is returned and all are counted.
 */
#include "camera/ipcam/mjpeg_cutter.hpp"

#include <algorithm>

namespace velmora::camera {

namespace {

constexpr std::string_view kStart("\xFF\xD8", 2);
constexpr std::string_view kEnd("\xFF\xD9", 2);

}  // namespace

std::optional<std::string> MjpegCutter::feed(std::string_view chunk) {
  pending_.append(chunk);
  std::optional<std::string> newest;
  std::size_t pos = 0;  // first byte not yet consumed
  while (pending_.size() - pos >= 2) {
    const std::size_t start = pending_.find(kStart, pos);
    if (start == std::string::npos) {
      pending_.clear();
      pos = 0;
      end_search_ = 0;
      break;
    }
    // Resumes where the last search stopped, but never inside the start marker: 1000 pending bytes
    // without an end resume at 999.
    const std::size_t end = pending_.find(kEnd, std::max(start + 2, end_search_));
    if (end == std::string::npos) {
      pending_.erase(0, start);
      pos = 0;
      // The last byte may be the first half of the end marker.
      end_search_ = pending_.size() - 1;
      break;
    }
    newest.emplace(pending_, start, end + 2 - start);
    ++frames_cut_;
    pos = end + 2;
    end_search_ = 0;
  }
  pending_.erase(0, pos);
  if (pending_.size() > kMaxPending) {
    pending_.clear();
    end_search_ = 0;
  }
  return newest;
}

}  // namespace velmora::camera
