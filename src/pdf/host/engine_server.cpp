#include "pdf/host/engine_server.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <vector>

#include "pdf/host/korean_face.hpp"
#include "pdf/protocol.hpp"

namespace velmora::pdf::host {

namespace proto = velmora::pdf::protocol;
using proto::Op;
using proto::Status;

struct EngineServer::Document {
  int fd = -1;
  FPDF_FILEACCESS access{};
  FPDF_DOCUMENT doc = nullptr;
  FPDF_FORMHANDLE form = nullptr;
  FPDF_FORMFILLINFO form_info{};
  std::int32_t page_count = -1;  // checked once, on first ask
  std::optional<std::string> password;
  // The same file opened once more, for text: its pages get their annotations flattened into
  // their content, which leaves the pages that are drawn as they are. Opened on first need.
  FPDF_DOCUMENT flat = nullptr;
  // The twin's own form environment: a page taken up in it gives fields holding a value but no
  // appearance one of their own, so flattening draws the value too.
  FPDF_FORMHANDLE flat_form = nullptr;
  FPDF_FORMFILLINFO flat_form_info{};
};

namespace {

std::string ok_reply() { return proto::Writer().status(Status::kOk).bytes(); }

std::string error_reply(std::string_view text) {
  return proto::Writer().status(Status::kError).text(text).bytes();
}

// Block reads for the engine: the whole block or failure, so the engine never reads a buffer
// that was only partly filled.
int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  const int fd = *static_cast<int*>(param);
  unsigned long done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += static_cast<unsigned long>(n);
  }
  return 1;
}

}  // namespace

EngineServer::EngineServer(int pixels_fd) : pixels_fd_(pixels_fd) {}

EngineServer::~EngineServer() {
  while (!docs_.empty()) close_document(docs_.begin()->first);
  if (pixels_ != nullptr) ::munmap(pixels_, pixels_size_);
}

void EngineServer::close_text(std::uint32_t id) {
  const auto it = texts_.find(id);
  if (it == texts_.end()) return;
  if (engine_) close_text_handles(it->second);
  texts_.erase(it);
}

void EngineServer::close_page(std::uint32_t id) {
  for (auto it = texts_.begin(); it != texts_.end();) {
    const auto next = std::next(it);
    if (it->second.page == id) close_text(it->first);
    it = next;
  }
  const auto it = pages_.find(id);
  if (it == pages_.end()) return;
  if (engine_) engine_->fn().FPDF_ClosePage(it->second.page);
  pages_.erase(it);
}

void EngineServer::close_document(std::uint32_t id) {
  for (auto it = pages_.begin(); it != pages_.end();) {
    const auto next = std::next(it);
    if (it->second.doc == id) close_page(it->first);
    it = next;
  }
  const auto it = docs_.find(id);
  if (it == docs_.end()) return;
  Document& d = *it->second;
  if (engine_) {
    if (d.form != nullptr) engine_->fn().FPDFDOC_ExitFormFillEnvironment(d.form);
    if (d.flat_form != nullptr) engine_->fn().FPDFDOC_ExitFormFillEnvironment(d.flat_form);
    if (d.flat != nullptr) engine_->fn().FPDF_CloseDocument(d.flat);
    if (d.doc != nullptr) engine_->fn().FPDF_CloseDocument(d.doc);
  }
  if (d.fd >= 0) ::close(d.fd);
  docs_.erase(it);
}

std::string EngineServer::bind(std::string_view library_path) {
  if (engine_) return ok_reply();
  // The models folder's library first; whatever it fails with is dropped for the search path.
  if (auto at = bind_pdfium_at(std::string(library_path))) {
    engine_ = install_pdfium_bindings(std::move(at).value());
  } else {
    auto system = bind_pdfium_system();
    if (!system) return error_reply(system.error());
    engine_ = install_pdfium_bindings(std::move(system).value());
  }
  use_korean_face(engine_->fn(), std::filesystem::path(library_path).parent_path() / kKoreanFaceFileName);
  return ok_reply();
}

std::string EngineServer::open(const std::string& path, const char* password) {
  // Non-blocking, so a pipe or device given as a path cannot hold the host.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return proto::Writer().status(Status::kFileError).text(std::strerror(errno)).bytes();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return proto::Writer().status(Status::kFileError).text("일반 파일이 아닙니다").bytes();
  }
  auto d = std::make_unique<Document>();
  d->fd = fd;
  const off_t end = ::lseek(fd, 0, SEEK_END);
  d->access.m_FileLen = end < 0 ? 0 : static_cast<unsigned long>(end);
  d->access.m_GetBlock = read_block;
  d->access.m_Param = &d->fd;
  const PdfiumFunctions& fn = engine_->fn();
  d->doc = fn.FPDF_LoadCustomDocument(&d->access, password);
  if (d->doc == nullptr) {
    const unsigned long code = fn.FPDF_GetLastError();
    ::close(fd);
    return proto::Writer().status(Status::kEngineCode).u32(static_cast<std::uint32_t>(code)).bytes();
  }
  if (password != nullptr) d->password = password;
  d->form_info.version = kFormFillVersion;
  d->form = fn.FPDFDOC_InitFormFillEnvironment(d->doc, &d->form_info);
  if (d->form != nullptr && fn.FPDF_GetFormType(d->doc) == kFormTypeNone) {
    fn.FPDFDOC_ExitFormFillEnvironment(d->form);
    d->form = nullptr;
  }
  const std::uint32_t id = next_id_++;
  const bool has_form = d->form != nullptr;
  docs_.emplace(id, std::move(d));
  return proto::Writer().status(Status::kOk).u32(id).u8(has_form ? 1 : 0).bytes();
}

// The engine takes a document's claimed page count on trust (a page tree may claim a million
// pages and hold one). Before anyone plans work on it, the count is cut to the pages the tree
// can actually reach: the last claimed page is looked up without parsing its content, and when
// it is not there the reachable end is found by halving.
std::int32_t EngineServer::checked_page_count(Document& d) {
  if (d.page_count >= 0) return d.page_count;
  const PdfiumFunctions& fn = engine_->fn();
  std::int32_t claimed = fn.FPDF_GetPageCount(d.doc);
  if (claimed < 0) claimed = 0;
  auto reachable = [&](std::int32_t index) {
    FS_SIZEF size{};
    return fn.FPDF_GetPageSizeByIndexF(d.doc, index, &size) != 0;
  };
  if (claimed == 0 || reachable(claimed - 1)) {
    d.page_count = claimed;
    return claimed;
  }
  std::int32_t lo = 0;        // pages [0, lo) known reachable
  std::int32_t hi = claimed - 1;  // page hi known unreachable
  if (!reachable(0)) hi = 0;
  else lo = 1;
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (reachable(mid)) lo = mid + 1;
    else hi = mid;
  }
  d.page_count = lo;
  return lo;
}

Result<void*> EngineServer::map_pixels(std::uint64_t bytes) {
  if (bytes <= pixels_size_) return pixels_;
  if (pixels_ != nullptr) ::munmap(pixels_, pixels_size_);
  pixels_ = nullptr;
  pixels_size_ = 0;
  // Grow only: the program may have written pixels for the host into a longer file.
  struct stat st {};
  if (::fstat(pixels_fd_, &st) != 0) return fail(std::strerror(errno));
  if (static_cast<std::uint64_t>(st.st_size) < bytes && ::ftruncate(pixels_fd_, static_cast<off_t>(bytes)) != 0) {
    return fail(std::strerror(errno));
  }
  void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, pixels_fd_, 0);
  if (mapped == MAP_FAILED) return fail(std::strerror(errno));
  pixels_ = mapped;
  pixels_size_ = bytes;
  return pixels_;
}

std::string EngineServer::render(std::uint32_t page_id, std::uint32_t doc_id, std::int32_t width,
                                 std::int32_t height, std::int32_t flags) {
  const auto page = pages_.find(page_id);
  if (page == pages_.end()) return error_reply("페이지가 열려 있지 않습니다");
  FPDF_FORMHANDLE form = nullptr;
  if (const auto doc = docs_.find(doc_id); doc != docs_.end()) form = doc->second->form;
  if (width <= 0 || height <= 0) return error_reply("그림 크기가 0입니다");
  const std::uint64_t stride = static_cast<std::uint64_t>(width) * 4;
  const std::uint64_t bytes = stride * static_cast<std::uint64_t>(height);
  if (bytes > kMaxRenderBytes) return error_reply("그림이 메모리 한도보다 큽니다");
  auto mapped = map_pixels(bytes);
  if (!mapped) return error_reply(mapped.error());
  void* pixels = *mapped;
  const PdfiumFunctions& fn = engine_->fn();
  FPDF_PAGE page_handle = page->second.page;
  FPDF_BITMAP bitmap = fn.FPDFBitmap_CreateEx(width, height, kBitmapBgra, pixels, static_cast<int>(stride));
  if (bitmap == nullptr) return error_reply("비트맵을 만들 수 없습니다");
  fn.FPDFBitmap_FillRect(bitmap, 0, 0, width, height, 0xFFFFFFFFul);
  fn.FPDF_RenderPageBitmap(bitmap, page_handle, 0, 0, width, height, 0, flags);
  if (form != nullptr) fn.FPDF_FFLDraw(form, bitmap, page_handle, 0, 0, width, height, 0, flags);
  const bool whole = fn.FPDFBitmap_GetBuffer(bitmap) == pixels && fn.FPDFBitmap_GetWidth(bitmap) == width &&
                     fn.FPDFBitmap_GetHeight(bitmap) == height &&
                     fn.FPDFBitmap_GetStride(bitmap) == static_cast<int>(stride) &&
                     fn.FPDFBitmap_GetFormat(bitmap) == kBitmapBgra;
  fn.FPDFBitmap_Destroy(bitmap);
  if (!whole) return error_reply("비트맵을 읽을 수 없습니다");
  return ok_reply();
}

std::string EngineServer::text_segments(std::uint32_t text_id, std::int32_t start, std::int32_t count) {
  const auto found_text = texts_.find(text_id);
  if (found_text == texts_.end()) return error_reply("글자 층이 열려 있지 않습니다");
  FPDF_TEXTPAGE text = found_text->second.text;
  const PdfiumFunctions& fn = engine_->fn();
  const int rects = fn.FPDFText_CountRects(text, start, count);
  proto::Writer out;
  out.status(Status::kOk);
  std::vector<std::pair<std::array<double, 4>, std::u16string>> found;
  for (int i = 0; i < rects; ++i) {
    double l = 0, t = 0, r = 0, b = 0;
    if (fn.FPDFText_GetRect(text, i, &l, &t, &r, &b) == 0) continue;
    std::u16string units;
    const int n = fn.FPDFText_GetBoundedText(text, l, t, r, b, nullptr, 0);
    if (n > 0) {
      std::vector<unsigned short> buffer(static_cast<std::size_t>(n) + 1, 0);
      const int got = fn.FPDFText_GetBoundedText(text, l, t, r, b, buffer.data(), n);
      const std::size_t len = got < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(got), buffer.size());
      units.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(len));
    }
    found.push_back({{l, t, r, b}, std::move(units)});
  }
  out.u32(static_cast<std::uint32_t>(found.size()));
  for (const auto& [box, units] : found) {
    out.f64(box[0]).f64(box[1]).f64(box[2]).f64(box[3]).units(units);
  }
  return out.bytes();
}

void EngineServer::write_chars(FPDF_TEXTPAGE text, float origin_x, float origin_y, proto::Writer& out) {
  const PdfiumFunctions& fn = engine_->fn();
  const int n = std::max(0, fn.FPDFText_CountChars(text));
  // The engine's own spaces and line breaks are left out: they are its guess at the layout, which
  // fails on pages of one glyph per text object (a line break between every two glyphs); words and
  // lines are made from where the glyphs stand.
  std::vector<proto::WireChar> drawn;
  drawn.reserve(static_cast<std::size_t>(n));
  const double ox = origin_x;
  const double oy = origin_y;
  for (int i = 0; i < n; ++i) {
    if (fn.FPDFText_IsGenerated(text, i) == 1) continue;
    FS_RECTF box{};
    const bool has_box = fn.FPDFText_GetLooseCharBox(text, i, &box) != 0;
    double l = 0, r = 0, b = 0, t = 0;
    const bool has_outline = fn.FPDFText_GetCharBox(text, i, &l, &r, &b, &t) != 0;
    proto::WireChar& c = drawn.emplace_back();
    c.code = fn.FPDFText_GetUnicode(text, i);
    c.boxes = (has_box ? 1u : 0u) | (has_outline ? 2u : 0u);
    c.left = box.left - origin_x;
    c.top = box.top - origin_y;
    c.right = box.right - origin_x;
    c.bottom = box.bottom - origin_y;
    c.angle = fn.FPDFText_GetCharAngle(text, i);
    c.outline_left = static_cast<float>(l - ox);
    c.outline_top = static_cast<float>(t - oy);
    c.outline_right = static_cast<float>(r - ox);
    c.outline_bottom = static_cast<float>(b - oy);
  }
  out.u32(static_cast<std::uint32_t>(drawn.size()));
  out.raw(drawn.data(), drawn.size() * sizeof(proto::WireChar));
}

std::string EngineServer::text_chars(std::uint32_t text_id) {
  const auto found_text = texts_.find(text_id);
  if (found_text == texts_.end()) return error_reply("글자 층이 열려 있지 않습니다");
  const Page& page = pages_.at(found_text->second.page);
  proto::Writer out;
  out.status(Status::kOk);
  write_chars(found_text->second.text, page.origin_x, page.origin_y, out);
  return out.bytes();
}

std::string EngineServer::page_chars(std::uint32_t page_id) {
  const Page& page = pages_.at(page_id);
  proto::Writer out;
  out.status(Status::kOk);
  const std::optional<Text> text = open_text(page, page_id);
  out.u8(text ? 1 : 0);
  if (text) {
    write_chars(text->text, page.origin_x, page.origin_y, out);
    close_text_handles(*text);
  }
  return out.bytes();
}

std::optional<std::uint32_t> EngineServer::load_page(std::uint32_t doc_id, Document& doc, std::int32_t index) {
  const PdfiumFunctions& fn = engine_->fn();
  if (index < 0 || index >= checked_page_count(doc)) return std::nullopt;
  FPDF_PAGE page = fn.FPDF_LoadPage(doc.doc, index);
  if (page == nullptr) return std::nullopt;
  FS_RECTF box{};
  if (fn.FPDF_GetPageBoundingBox(page, &box) == 0) box = FS_RECTF{};
  const std::uint32_t id = next_id_++;
  pages_.emplace(id, Page{page, doc_id, index, box.left, std::min(box.top, box.bottom)});
  return id;
}

std::string EngineServer::page_text(Document& doc, std::uint32_t doc_id, std::int32_t index) {
  const auto id = load_page(doc_id, doc, index);
  if (!id) return error_reply("페이지를 읽을 수 없습니다");
  const PdfiumFunctions& fn = engine_->fn();
  const Page& page = pages_.at(*id);
  proto::Writer out;
  out.status(Status::kOk)
      .f32(fn.FPDF_GetPageWidthF(page.page))
      .f32(fn.FPDF_GetPageHeightF(page.page))
      .i32(fn.FPDFPage_GetRotation(page.page));
  const std::optional<Text> text = open_text(page, *id);
  out.u8(text ? 1 : 0);
  if (text) {
    write_chars(text->text, page.origin_x, page.origin_y, out);
    close_text_handles(*text);
  }
  close_page(*id);
  return out.bytes();
}

// What a page shows of its annotations and form fields (values typed into fields, text boxes) is
// drawn from their appearances and is no part of the page's text. The text is therefore read from
// the page of the twin document with all of that flattened into its content, so every character
// drawn has its place; when there is nothing to flatten, or flattening fails, from the page itself.
// A field filled by a program that drew no appearance for it gets one from the twin's form
// environment before flattening, so its value is read too.
std::optional<EngineServer::Text> EngineServer::open_text(const Page& page, std::uint32_t page_id) {
  Document& doc = *docs_.at(page.doc);
  const PdfiumFunctions& fn = engine_->fn();
  FPDF_PAGE flat_page = nullptr;
  if (fn.FPDFPage_GetAnnotCount(page.page) > 0) {
    if (doc.flat == nullptr) {
      doc.flat = fn.FPDF_LoadCustomDocument(&doc.access, doc.password ? doc.password->c_str() : nullptr);
      if (doc.flat != nullptr && fn.FPDF_GetFormType(doc.flat) != kFormTypeNone) {
        doc.flat_form_info.version = kFormFillVersion;
        doc.flat_form = fn.FPDFDOC_InitFormFillEnvironment(doc.flat, &doc.flat_form_info);
      }
    }
    if (doc.flat != nullptr) flat_page = fn.FPDF_LoadPage(doc.flat, page.index);
    if (flat_page != nullptr && doc.flat_form != nullptr) {
      fn.FORM_OnAfterLoadPage(flat_page, doc.flat_form);
      fn.FORM_OnBeforeClosePage(flat_page, doc.flat_form);
    }
    if (flat_page != nullptr && fn.FPDFPage_Flatten(flat_page, kFlattenForDisplay) == kFlattenDone) {
      // The flattened content is read by a fresh load of the page.
      fn.FPDF_ClosePage(flat_page);
      flat_page = fn.FPDF_LoadPage(doc.flat, page.index);
    }
  }
  FPDF_TEXTPAGE text = fn.FPDFText_LoadPage(flat_page != nullptr ? flat_page : page.page);
  if (text == nullptr) {
    if (flat_page != nullptr) fn.FPDF_ClosePage(flat_page);
    return std::nullopt;
  }
  return Text{text, page_id, flat_page};
}

void EngineServer::close_text_handles(const Text& text) {
  engine_->fn().FPDFText_ClosePage(text.text);
  if (text.flat_page != nullptr) engine_->fn().FPDF_ClosePage(text.flat_page);
}

std::string EngineServer::load_text(std::uint32_t page_id) {
  const std::optional<Text> text = open_text(pages_.at(page_id), page_id);
  if (!text) return error_reply("글자 층을 읽을 수 없습니다");
  const std::uint32_t id = next_id_++;
  texts_.emplace(id, *text);
  return proto::Writer().status(Status::kOk).u32(id).bytes();
}

std::string EngineServer::handle(std::string_view request) {
  proto::Reader in(request);
  const auto op = static_cast<Op>(in.u8());
  if (op == Op::kBind) {
    const std::string path = in.text();
    if (!in.ok()) return error_reply("잘못된 요청");
    return bind(path);
  }
  if (!engine_) return error_reply("PDF 엔진이 연결되지 않았습니다");
  const PdfiumFunctions& fn = engine_->fn();
  switch (op) {
    case Op::kOpen: {
      const std::string path = in.text();
      const bool has_password = in.u8() != 0;
      const std::string password = in.text();
      if (!in.ok()) break;
      return open(path, has_password ? password.c_str() : nullptr);
    }
    case Op::kPageCount: {
      const auto doc = docs_.find(in.u32());
      if (!in.ok() || doc == docs_.end()) break;
      return proto::Writer().status(Status::kOk).i32(checked_page_count(*doc->second)).bytes();
    }
    case Op::kLoadPage: {
      const auto doc = docs_.find(in.u32());
      const std::int32_t index = in.i32();
      if (!in.ok() || doc == docs_.end()) break;
      const auto id = load_page(doc->first, *doc->second, index);
      if (!id) return error_reply("페이지를 읽을 수 없습니다");
      const Page& page = pages_.at(*id);
      return proto::Writer()
          .status(Status::kOk)
          .u32(*id)
          .f32(fn.FPDF_GetPageWidthF(page.page))
          .f32(fn.FPDF_GetPageHeightF(page.page))
          .i32(fn.FPDFPage_GetRotation(page.page))
          .f32(page.origin_x)
          .f32(page.origin_y)
          .bytes();
    }
    case Op::kRender: {
      const std::uint32_t page = in.u32();
      const std::uint32_t doc = in.u32();
      const std::int32_t width = in.i32();
      const std::int32_t height = in.i32();
      const std::int32_t flags = in.i32();
      if (!in.ok()) break;
      return render(page, doc, width, height, flags);
    }
    case Op::kTextLoad: {
      const auto page = pages_.find(in.u32());
      if (!in.ok() || page == pages_.end()) break;
      return load_text(page->first);
    }
    case Op::kTextCountChars: {
      const auto text = texts_.find(in.u32());
      if (!in.ok() || text == texts_.end()) break;
      return proto::Writer().status(Status::kOk).i32(fn.FPDFText_CountChars(text->second.text)).bytes();
    }
    case Op::kTextSegments: {
      const std::uint32_t text = in.u32();
      const std::int32_t start = in.i32();
      const std::int32_t count = in.i32();
      if (!in.ok()) break;
      return text_segments(text, start, count);
    }
    case Op::kTextChars: {
      const std::uint32_t text = in.u32();
      if (!in.ok()) break;
      return text_chars(text);
    }
    case Op::kPageChars: {
      const auto page = pages_.find(in.u32());
      if (!in.ok() || page == pages_.end()) break;
      return page_chars(page->first);
    }
    case Op::kPageText: {
      const auto doc = docs_.find(in.u32());
      const std::int32_t index = in.i32();
      if (!in.ok() || doc == docs_.end()) break;
      return page_text(*doc->second, doc->first, index);
    }
    case Op::kCloseText: {
      const std::uint32_t id = in.u32();
      if (in.ok()) close_text(id);
      return ok_reply();
    }
    case Op::kClosePage: {
      const std::uint32_t id = in.u32();
      if (in.ok()) close_page(id);
      return ok_reply();
    }
    case Op::kCloseDoc: {
      const std::uint32_t id = in.u32();
      if (in.ok()) close_document(id);
      return ok_reply();
    }
    case Op::kBind:
      break;
  }
  return error_reply("잘못된 요청");
}

}  // namespace velmora::pdf::host
