// Documents, pages and text pages: owners of the host's ids, closed when dropped.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "pdf/engine_host.hpp"
#include "pdf/pdf.hpp"
#include "pdf/protocol.hpp"
#include "util/files.hpp"

namespace velmora::pdf {

namespace proto = velmora::pdf::protocol;
using detail::EngineHost;

namespace {

// Bits of the flags field in a render request. Annotations are always asked for; with rgba set,
// render_page_pixels sends 0x11.
constexpr int kRenderAnnotations = 0x01;
constexpr int kRenderReverseBytes = 0x10;  // R, G, B, A in memory instead of B, G, R, A

// Sends one request on a handle of host start `generation`; the reply past an OK status, or the
// error text (the host's, or why the host did not answer).
// The reply stays readable until the next request.
Result<std::string_view> request(EngineHost& host, std::uint64_t generation, const proto::Writer& body) {
  // An id means something only to the host start that gave it out. After a restart the same number
  // may belong to another document or page, so a stale handle fails before anything is sent.
  if (!host.running() || host.generation() != generation) return fail(std::string(detail::kHostRestarted));
  auto reply = host.call(body.bytes());
  if (!reply) return reply;
  proto::Reader in(*reply);
  // The status byte is cut off here, so callers start reading at the first field of their own
  // reply.
  if (static_cast<proto::Status>(in.u8()) == proto::Status::kOk) return reply->substr(1);
  // Read first and checked after: a reply too short for its text shows in ok() only once the read
  // was tried.
  std::string text = in.text();
  return fail(in.ok() ? std::move(text) : std::string("잘못된 응답"));
}

// A field of the record that starts at `at`, read where it lies: copying whole records out first
// made every field's read wait for the copy.
template <class T>
T field(const char* at, std::size_t offset) {
  T v;
  // The record may lie at any address inside the reply, so its bytes are copied; reading through a
  // cast pointer would need an alignment that nothing here guarantees.
  std::memcpy(&v, at + offset, sizeof v);
  return v;
}

// `n` characters as the host wrote them, or nothing when the reply is short.
std::optional<std::vector<PdfChar>> read_chars(proto::Reader& in) {
  const std::uint32_t n = in.u32();
  // The count comes from the host and is checked before it sizes the vector, so a wrong one cannot
  // ask for a huge allocation. Dividing what is left by the record size avoids a product that
  // might overflow.
  if (!in.ok() || in.left() / sizeof(proto::WireChar) < n) return std::nullopt;
  const std::string_view records = in.view(std::size_t{n} * sizeof(proto::WireChar));
  std::vector<PdfChar> chars;
  chars.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    using W = proto::WireChar;
    const char* at = records.data() + i * sizeof(W);
    // Bit 0 says the box is filled in, bit 1 the outline: 3 means both, 2 the outline alone. The
    // coordinates are copied in either case, so has_box and has_outline must be looked at before
    // they are used.
    const auto boxes = field<std::uint32_t>(at, offsetof(W, boxes));
    PdfChar& c = chars.emplace_back();
    c.code = field<std::uint32_t>(at, offsetof(W, code));
    c.has_box = (boxes & 1) != 0;
    c.left = field<float>(at, offsetof(W, left));
    c.top = field<float>(at, offsetof(W, top));
    c.right = field<float>(at, offsetof(W, right));
    c.bottom = field<float>(at, offsetof(W, bottom));
    c.angle = field<float>(at, offsetof(W, angle));
    c.has_outline = (boxes & 2) != 0;
    c.outline_left = field<float>(at, offsetof(W, outline_left));
    c.outline_top = field<float>(at, offsetof(W, outline_top));
    c.outline_right = field<float>(at, offsetof(W, outline_right));
    c.outline_bottom = field<float>(at, offsetof(W, outline_bottom));
  }
  return chars;
}

// Closing is best effort: a host that died took the handle with it.
void close_handle(EngineHost* host, std::uint64_t generation, proto::Op op, std::uint32_t id) {
  // A null host means the handle was moved from or already closed. With another generation the id
  // belongs to an earlier host, and sending it could close a handle of the present one.
  if (host == nullptr || !host->running() || host->generation() != generation) return;
  (void)host->call(proto::Writer().op(op).u32(id).bytes());
}

// The name of an engine error code that has no message of its own.
std::string_view engine_code_name(std::uint32_t code) {
  // Codes 3 and 4 are left out because open_pdf answers them with texts of their own before it
  // comes here.
  switch (code) {
    case 2: return "파일을 읽을 수 없습니다";
    case 5: return "지원하지 않는 보안 방식입니다";
    case 6: return "페이지를 찾을 수 없습니다";
    default: return "알 수 없는 오류";
  }
}

}  // namespace

// The generation is taken from the host at this moment, so a handle must be built right after the
// reply that brought its id, before another host can start.
OpenPdf::OpenPdf(EngineHost& host, std::uint32_t id, bool has_form)
    : host_(&host), generation_(host.generation()), id_(id), has_form_(has_form) {}

// The source is left with a null host, so its close sends nothing and the id is closed by the new
// owner alone.
OpenPdf::OpenPdf(OpenPdf&& other) noexcept
    : host_(std::exchange(other.host_, nullptr)),
      generation_(other.generation_),
      id_(other.id_),
      has_form_(other.has_form_) {}

// Asked after a failed page load, to tell a dead or restarted host from a page the document does
// not have. A closed or moved-from document counts as lost too.
bool OpenPdf::engine_lost() const {
  return host_ == nullptr || !host_->running() || host_->generation() != generation_;
}

// The host pointer is cleared before the request goes out, so a second close does nothing.
void OpenPdf::close() { close_handle(std::exchange(host_, nullptr), generation_, proto::Op::kCloseDoc, id_); }

void close_pdf(OpenPdf& doc) { doc.close(); }

Result<OpenPdf> open_pdf(PdfEngineGuard& guard, PdfPasswords& passwords, std::string_view path) {
  // The password is copied out under a lock that ends with this statement, so the map stays free
  // for others while the engine works on the file.
  const std::optional<std::string> password = lock_pdf_passwords(passwords).find(path);
  EngineHost& host = guard.host();
  // ensure_pdfium_bound must have succeeded under this guard; the running check also catches a
  // host that died after it was bound.
  if (!guard.bound() || !host.running()) return fail(std::string(kEngineMissing));
  if (auto refused = files::refuse_irregular(std::string(path))) return fail(open_failed_text(*refused));
  proto::Writer body;
  // The standard reads at most 127 bytes of a password (the older encryptions 32): the rest changes
  // nothing but the engine's time, which grows with the length (a megabyte held it for minutes).
  const std::string_view given = password ? std::string_view(*password) : std::string_view();
  // The flag tells the host whether a password is stored; without one the text after it is empty.
  body.op(proto::Op::kOpen).text(path).u8(password ? 1 : 0).text(given.substr(0, kPasswordBytes));
  auto reply = host.call(body.bytes());
  if (!reply) return fail(open_failed_text(reply.error()));
  proto::Reader in(*reply);
  // The status is read here and not through request(), which treats whatever follows a failed
  // status as text, while kEngineCode is followed by a number.
  switch (static_cast<proto::Status>(in.u8())) {
    case proto::Status::kOk: {
      const std::uint32_t id = in.u32();
      const bool has_form = in.u8() != 0;
      if (!in.ok()) return fail(open_failed_text("잘못된 응답"));
      return OpenPdf(host, id, has_form);
    }
    case proto::Status::kEngineCode: {
      std::uint32_t code = in.u32();
      // A code outside 1 to 6 is treated as 1, so 0 or 9 ends in the text for an unknown error.
      if (code < 1 || code > 6) code = 1;
      // Code 4 stands for both a missing and a wrong password, and only whether one was sent tells
      // them apart. This test must therefore come before the plain test for 4 below.
      if (code == 4 && password) return fail(std::string(kPasswordWrong));
      if (code == 3) return fail(std::string(kDamaged));
      if (code == 4) return fail(std::string(kPasswordNeeded));
      return fail(open_failed_text(engine_code_name(code)));
    }
    case proto::Status::kFileError:
    case proto::Status::kError:
      return fail(open_failed_text(in.text()));
  }
  // Reached when the status byte matches none of the cases above.
  return fail(open_failed_text("잘못된 응답"));
}

// The number is passed on as the host sent it. visit_pages refuses 0 or less, while pdf_open
// notices an empty document when page 0 does not load.
Result<std::int32_t> pdf_page_count(OpenPdf& doc) {
  if (doc.host_ == nullptr) return fail(std::string(detail::kHostRestarted));
  auto reply = request(*doc.host_, doc.generation_, proto::Writer().op(proto::Op::kPageCount).u32(doc.id_));
  if (!reply) return fail(reply.error());
  proto::Reader in(*reply);
  return in.i32();
}

PdfPage::PdfPage(EngineHost& host, std::uint32_t id, std::uint32_t doc, bool has_form)
    : host_(&host), generation_(host.generation()), id_(id), doc_(doc), has_form_(has_form) {}

// Fields are carried over by hand. One added to the class must be added here as well, or it is
// lost when load_pdf_page returns its page.
PdfPage::PdfPage(PdfPage&& other) noexcept
    : host_(std::exchange(other.host_, nullptr)),
      generation_(other.generation_),
      id_(other.id_),
      doc_(other.doc_),
      has_form_(other.has_form_),
      width_(other.width_),
      height_(other.height_),
      rotation_(other.rotation_),
      origin_x_(other.origin_x_),
      origin_y_(other.origin_y_) {}

void PdfPage::close() { close_handle(std::exchange(host_, nullptr), generation_, proto::Op::kClosePage, id_); }

Result<PdfPage> load_pdf_page(OpenPdf& doc, std::int32_t index) {
  if (doc.host_ == nullptr) return fail(std::string(detail::kHostRestarted));
  auto reply =
      request(*doc.host_, doc.generation_, proto::Writer().op(proto::Op::kLoadPage).u32(doc.id_).i32(index));
  if (!reply) return fail(reply.error());
  proto::Reader in(*reply);
  // The handle is made as soon as its id is read, so when the rest of the reply turns out short,
  // dropping it still closes the page in the host. The reads below must keep the order in which
  // the host writes the fields.
  PdfPage page(*doc.host_, in.u32(), doc.id_, doc.has_form_);
  page.width_ = in.f32();
  page.height_ = in.f32();
  page.rotation_ = in.i32();
  page.origin_x_ = in.f32();
  page.origin_y_ = in.f32();
  if (!in.ok()) return fail("잘못된 응답");
  return page;
}

Result<image::Image> render_page_pixels(PdfPage& page, std::uint32_t width, std::uint32_t height, bool rgba) {
  if (page.host_ == nullptr) return fail(std::string(detail::kHostRestarted));
  // Widened before multiplying: 40000×40000×4 is 6,400,000,000, which would wrap in 32 bits.
  const std::uint64_t bytes = std::uint64_t{width} * height * 4;
  if (width == 0 || height == 0) return fail("그림 크기가 0입니다");
  // Checked before anything is made: an absurd page size cannot exhaust memory.
  if (bytes > image::kMaxPixelBytes || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
    return fail(fmt::format("그림 크기 {}×{} 가 메모리 한도를 넘습니다", width, height));
  }
  const int flags = kRenderAnnotations | (rgba ? kRenderReverseBytes : 0);
  proto::Writer body;
  // The document's id goes along only when it has a form; 0 says there is none.
  body.op(proto::Op::kRender).u32(page.id_).u32(page.has_form_ ? page.doc_ : 0);
  body.i32(static_cast<std::int32_t>(width)).i32(static_cast<std::int32_t>(height)).i32(flags);
  auto reply = request(*page.host_, page.generation_, body);
  if (!reply) return fail(reply.error());
  // The image is labelled Rgba8 even when rgba is false and its bytes lie as B, G, R, A. The
  // caller has to remember which order it asked for.
  auto picture = image::Image::create(width, height, image::PixelFormat::Rgba8);
  if (!picture) return fail(picture.error());
  // The reply itself carries no pixels; they lie in the memory shared with the host. That mapping
  // is reused by the next render and goes away with the host, so the bytes are copied out at once.
  const std::uint8_t* pixels = page.host_->pixels(bytes);
  if (pixels == nullptr) return fail(std::strerror(errno));
  std::memcpy(picture->data(), pixels, bytes);
  return std::move(picture).value();
}

// The page's origin is kept here because rects() needs it after the page handle may be gone.
PdfTextPage::PdfTextPage(EngineHost& host, std::uint32_t id, float origin_x, float origin_y)
    : host_(&host), generation_(host.generation()), id_(id), origin_x_(origin_x), origin_y_(origin_y) {}

PdfTextPage::PdfTextPage(PdfTextPage&& other) noexcept
    : host_(std::exchange(other.host_, nullptr)),
      generation_(other.generation_),
      id_(other.id_),
      origin_x_(other.origin_x_),
      origin_y_(other.origin_y_) {}

void PdfTextPage::close() { close_handle(std::exchange(host_, nullptr), generation_, proto::Op::kCloseText, id_); }

Result<PdfTextPage> load_text_page(PdfPage& page) {
  if (page.host_ == nullptr) return fail(std::string(detail::kHostRestarted));
  auto reply = request(*page.host_, page.generation_, proto::Writer().op(proto::Op::kTextLoad).u32(page.id_));
  if (!reply) return fail(reply.error());
  proto::Reader in(*reply);
  return PdfTextPage(*page.host_, in.u32(), page.origin_x_, page.origin_y_);
}

Result<std::int32_t> PdfTextPage::char_count() {
  if (host_ == nullptr) return fail(std::string(detail::kHostRestarted));
  auto reply = request(*host_, generation_, proto::Writer().op(proto::Op::kTextCountChars).u32(id_));
  if (!reply) return fail(reply.error());
  proto::Reader in(*reply);
  return in.i32();
}

Result<std::vector<PdfTextRect>> PdfTextPage::rects(std::int32_t start, std::int32_t count) {
  if (host_ == nullptr) return fail(std::string(detail::kHostRestarted));
  auto reply =
      request(*host_, generation_, proto::Writer().op(proto::Op::kTextSegments).u32(id_).i32(start).i32(count));
  if (!reply) return fail(reply.error());
  proto::Reader in(*reply);
  const std::uint32_t n = in.u32();
  std::vector<PdfTextRect> rects;
  // The count is not used to reserve room: a wrong one just ends the loop when the reply runs out,
  // and the check after the loop then drops the half-read rectangle with the others.
  for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
    PdfTextRect r;
    // Moves the rectangle so that it is measured from the page's origin: with origin_x_ at 10, a
    // left edge of 72 becomes 62. The characters from chars() get no such shift here.
    r.left = in.f64() - origin_x_;
    r.top = in.f64() - origin_y_;
    r.right = in.f64() - origin_x_;
    r.bottom = in.f64() - origin_y_;
    r.text = in.units();
    rects.push_back(std::move(r));
  }
  if (!in.ok()) return fail("잘못된 응답");
  return rects;
}

Result<std::vector<PdfChar>> PdfTextPage::chars() {
  if (host_ == nullptr) return fail(std::string(detail::kHostRestarted));
  auto reply = request(*host_, generation_, proto::Writer().op(proto::Op::kTextChars).u32(id_));
  if (!reply) return fail(reply.error());
  proto::Reader in(*reply);
  auto chars = read_chars(in);
  if (!chars) return fail("잘못된 응답");
  return std::move(*chars);
}

// Has three outcomes: an error, an empty optional when the host marks the page as having no text,
// or the characters. It needs no PdfTextPage, so there is no text handle to close.
Result<std::optional<std::vector<PdfChar>>> page_chars(PdfPage& page) {
  if (page.host_ == nullptr) return fail(std::string(detail::kHostRestarted));
  auto reply = request(*page.host_, page.generation_, proto::Writer().op(proto::Op::kPageChars).u32(page.id_));
  if (!reply) return fail(reply.error());
  proto::Reader in(*reply);
  if (in.u8() == 0) return std::optional<std::vector<PdfChar>>();
  auto chars = read_chars(in);
  if (!chars) return fail("잘못된 응답");
  return chars;
}

// Fetches size, rotation and characters by page index in one request. No page handle is made, so
// nothing has to be closed, but drawing the page needs a load_pdf_page of its own.
Result<PdfPageChars> load_page_chars(OpenPdf& doc, std::int32_t index) {
  if (doc.host_ == nullptr) return fail(std::string(detail::kHostRestarted));
  auto reply =
      request(*doc.host_, doc.generation_, proto::Writer().op(proto::Op::kPageText).u32(doc.id_).i32(index));
  if (!reply) return fail(reply.error());
  proto::Reader in(*reply);
  PdfPageChars page;
  page.width = in.f32();
  page.height = in.f32();
  page.rotation = in.i32();
  const bool has_text = in.u8() != 0;
  // Checked before has_text is used, so a reply cut short is reported as an error and not taken
  // for a page without text.
  if (!in.ok()) return fail("잘못된 응답");
  if (has_text) {
    page.chars = read_chars(in);
    if (!page.chars) return fail("잘못된 응답");
  }
  return page;
}

}  // namespace velmora::pdf
