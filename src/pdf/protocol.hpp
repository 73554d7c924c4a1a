#pragma once
// The conversation between the program and the engine host (velmora-pdf) over one stream socket:
// each request and each reply is a frame, a 32-bit length and then the body. A request body
// starts with its operation; a reply body with its status. Pixels of a rendering do not travel
// here: the host draws them into the shared-memory file it was started with.
#include <cstdint>
#include <cstring>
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
  kTextChars,      // text page → n × WireChar; characters of the content only
  kCloseText,      // text page → ok
  kClosePage,      // page → ok
  kCloseDoc,       // doc → ok
  kPageChars,      // page → has text u8, n × WireChar: the text page loaded, read and closed at once
  kPageText,       // doc, index → width, height (f32), rotation i32, has text u8, n × WireChar: the page
                   //   loaded, its text read, and both closed | error (the page cannot be loaded)
};

// One character as it travels: its boxes already in page points from the visible box's corner,
// each value as the program would compute it from the engine's own (loose box in single
// precision, outline in double precision then rounded to single).
struct WireChar {
  std::uint32_t code = 0;
  std::uint32_t boxes = 0;  // 1: loose box, 2: outline
  float left = 0, top = 0, right = 0, bottom = 0, angle = 0;
  float outline_left = 0, outline_top = 0, outline_right = 0, outline_bottom = 0;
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
  Writer& raw(const void* p, std::size_t n) {
    bytes_.append(static_cast<const char*>(p), n);
    return *this;
  }
  void reserve(std::size_t n) { bytes_.reserve(n); }
  const std::string& bytes() const { return bytes_; }

 private:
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
  // The next n bytes into `out`, or false (and the reader failed) when fewer are left.
  bool take(void* out, std::size_t n) {
    if (!ok_ || bytes_.size() - pos_ < n) {
      ok_ = false;
      return false;
    }
    std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  // The next n bytes where they lie, or nothing (and the reader failed) when fewer are left.
  std::string_view view(std::size_t n) {
    if (!ok_ || bytes_.size() - pos_ < n) {
      ok_ = false;
      return {};
    }
    pos_ += n;
    return bytes_.substr(pos_ - n, n);
  }
  // What is left unread.
  std::size_t left() const { return bytes_.size() - pos_; }
  bool ok() const { return ok_; }

 private:
  template <class T>
  T get() {
    T v{};
    if (!take(&v, sizeof v)) return T{};
    return v;
  }
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Sends one frame, retrying short writes; the error is the system's description.
Result<void> write_frame(int fd, std::string_view body);

enum class ReadFailure : std::uint8_t { kClosed, kTimedOut, kBroken };

// Reads one frame into `body`, whose storage is kept from frame to frame. `timeout_ms` < 0 waits
// without end.
Result<void, ReadFailure> read_frame(int fd, int timeout_ms, std::string& body);

}  // namespace velmora::pdf::protocol
