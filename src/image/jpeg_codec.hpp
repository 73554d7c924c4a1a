#pragma once
// Internal: the owner of a libjpeg-turbo handle.
#include <turbojpeg.h>

#include <string>

namespace velmora::image::detail {

class TjHandle {
 public:
  explicit TjHandle(tjhandle h) : h_(h) {}
  ~TjHandle() {
    if (h_ != nullptr) tjDestroy(h_);
  }
  TjHandle(const TjHandle&) = delete;
  TjHandle& operator=(const TjHandle&) = delete;
  tjhandle get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  std::string error() const { return tjGetErrorStr2(h_); }

 private:
  tjhandle h_;
};

}  // namespace velmora::image::detail
