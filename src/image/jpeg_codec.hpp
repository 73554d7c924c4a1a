#pragma once
// Internal: the owner of a libjpeg-turbo handle.
#include <turbojpeg.h>

#include <string>
#include <string_view>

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
  // After a decode that reported a problem: whether the picture is lost. Coded data that ends
  // before the picture is whole ("Premature end of JPEG file", "premature end of data segment")
  // leaves grey where the rest would be: a 300-byte file claiming 65,500 × 65,500 pixels would come
  // out one flat colour. Other warnings (stray bytes before a marker and the like) leave a usable
  // picture and are let through, as camera files often carry them.
  bool lost() const {
    if (tjGetErrorCode(h_) == TJERR_FATAL) return true;
    const std::string_view text = tjGetErrorStr2(h_);
    return text.find("Premature end") != std::string_view::npos || text.find("premature end") != std::string_view::npos;
  }

 private:
  tjhandle h_;
};

}  // namespace velmora::image::detail
