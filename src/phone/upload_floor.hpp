#pragma once
// The least an upload must move once it holds a request thread.
#include <chrono>
#include <cstddef>

namespace velmora::phone {

// After `grace`, the bytes come at `bytes_per_second` on average at least, or the upload is cut.
// A trickle keeps every single wait short, so without it a few slow senders would hold the request
// threads for the whole upload deadline.
// While an address that holds no request thread waits with an upload, the slowest upload that has
// held its thread for `fair_share` and moves slower than the waiting one yields it (it is cut, and
// its address ranks last for a while): senders just above the rate would otherwise keep every
// thread until the deadline.
struct UploadFloor {
  std::chrono::milliseconds grace{10'000};
  std::size_t bytes_per_second = 8 * 1024;
  std::chrono::milliseconds fair_share{3'000};
};

}  // namespace velmora::phone
