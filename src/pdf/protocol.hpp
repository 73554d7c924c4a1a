#pragma once
// The conversation between the program and the engine host (velmora-pdf) over one stream socket:
// each request and each reply is a frame, a 32-bit length and then the body. A request body
// starts with its operation; a reply body with its status. Pixels of a rendering do not travel
// here: the host draws them into the shared-memory file it was started with.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace velmora::pdf::protocol {

// File descriptors the host finds open when it starts.
inline constexpr int kHostSocketFd = 3;
inline constexpr int kHostPixelsFd = 4;

// Frames larger than this are refused on both sides.
inline constexpr std::uint32_t kMaxFrameBytes = 256u * 1024 * 1024;

enum class Op : std::uint8_t {
  kBind = 1,       // models-folder library path → ok | error text
  kOpen,           // path, has password, password → doc id, has form | open failure
  kPageCount,      // doc → i32
  kLoadPage,       // doc, index → page id, width, height (f32), rotation i32, origin x, y (f32) | error
  kRender,         // page, has form doc, width, height, flags → ok (pixels in shared memory)
  kTextLoad,       // page → text page id | error
  kTextCountChars, // text page → i32
  kTextSegments,   // text page, start, count → n × (left, top, right, bottom f64, UTF-16 units)
  kTextChars,      // text page → n × (code u32, box flags u8, loose left, top, right, bottom, angle f32,
                   //   outline left, top, right, bottom f64); characters of the content only
  kCloseText,      // text page → ok
  kClosePage,      // page → ok
  kCloseDoc,       // doc → ok
};

enum class Status : std::uint8_t {
  kOk = 0,
  kError = 1,        // text
  kEngineCode = 2,   // FPDF_GetLastError code (u32)
  kFileError = 3,    // the system's description of a file that could not be opened
};

class Writer {
 public:
  Writer& u8(std::uint8_t v) { return raw(&v, 1); }
  Writer& u32(std::uint32_t v) { return raw(&v, sizeof v); }
  Writer& i32(std::int32_t v) { return raw(&v, sizeof v); }
  Writer& f32(float v) { return raw(&v, sizeof v); }
  Writer& f64(double v) { return raw(&v, sizeof v); }
  Writer& text(std::string_view v);
  Writer& units(std::u16string_view v);
  Writer& op(Op v) { return u8(static_cast<std::uint8_t>(v)); }
  Writer& status(Status v) { return u8(static_cast<std::uint8_t>(v)); }
  const std::string& bytes() const { return bytes_; }

 private:
  Writer& raw(const void* p, std::size_t n) {
    bytes_.append(static_cast<const char*>(p), n);
    return *this;
  }
  std::string bytes_;
};

// Reads fields in order; any read past the end leaves the reader failed and gives zeros.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::uint8_t u8() { return get<std::uint8_t>(); }
  std::uint32_t u32() { return get<std::uint32_t>(); }
  std::int32_t i32() { return get<std::int32_t>(); }
  float f32() { return get<float>(); }
  double f64() { return get<double>(); }
  std::string text();
  std::u16string units();
  bool ok() const { return ok_; }

 private:
  template <class T>
  T get() {
    T v{};
    if (!take(&v, sizeof v)) return T{};
    return v;
  }
  bool take(void* out, std::size_t n);
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Sends one frame, retrying short writes; the error is the system's description.
Result<void> write_frame(int fd, std::string_view body);

enum class ReadFailure : std::uint8_t { kClosed, kTimedOut, kBroken };

// Reads one frame. `timeout_ms` < 0 waits without end.
Result<std::string, ReadFailure> read_frame(int fd, int timeout_ms);

}  // namespace velmora::pdf::protocol
