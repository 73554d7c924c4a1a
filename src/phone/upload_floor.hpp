#pragma once
// The least an upload must move once it holds a request thread.
#include <chrono>
#include <cstddef>

namespace velmora::phone {

// After `grace`, the bytes come at `bytes_per_second` on average at least, or the upload is cut.
// A trickle keeps every single wait short, so without it a few slow senders would hold the request
// threads for the whole upload deadline.
struct UploadFloor {
  std::chrono::milliseconds grace{10'000};
  std::size_t bytes_per_second = 8 * 1024;
};

}  // namespace velmora::phone
