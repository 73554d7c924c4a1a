#pragma once
// The PDF engine as every feature uses it. PDFium runs in a host process of its own
// (velmora-pdf, see engine_host.hpp), so a hostile file can end or stall only that process; what
// callers see is the engine's calling order:
//
//   lock_pdfium → ensure_pdfium_bound → open_pdf → load_pdf_page … (each page closed after use)
//   → close_pdf → release the lock.
//
// The engine lock is held for the whole of every PDF operation: PDF work in the process runs one
// operation at a time. Documents, pages and text pages are move-only owners that close themselves,
// so every early return closes what was opened; they must not outlive the guard they came from.
// The password map has its own lock, taken inside the engine lock for one lookup or update.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.hpp"
#include "util/result.hpp"

namespace velmora::pdf {

namespace detail {
class EngineHost;
}

// The one text every feature shows when the engine library is found nowhere.
inline constexpr std::string_view kEngineMissing =
    "PDF 엔진(libpdfium.so)을 찾을 수 없습니다. 프로젝트 루트에서 bash scripts/download_models.sh 를 실행하세요.";
inline constexpr std::string_view kPasswordMarker = "[PDF_PASSWORD]";
inline constexpr std::string_view kPasswordNeeded = "[PDF_PASSWORD]암호가 걸린 PDF 입니다. 암호를 입력하세요.";
inline constexpr std::string_view kPasswordWrong = "[PDF_PASSWORD]암호가 틀렸습니다. 다시 입력하세요.";
inline constexpr std::string_view kDamaged = "PDF 파일이 손상되었거나 PDF 형식이 아닙니다.";
// "PDF 열기 실패: {}" with a description of the failure.
std::string open_failed_text(std::string_view why);

// The engine slot: one per process. Holding its lock is the right to call the engine.
class PdfEngineSlot {
 public:
  // The host program beside this program, else the one the build made.
  PdfEngineSlot();
  explicit PdfEngineSlot(std::filesystem::path host_program);
  ~PdfEngineSlot();
  PdfEngineSlot(const PdfEngineSlot&) = delete;
  PdfEngineSlot& operator=(const PdfEngineSlot&) = delete;

 private:
  friend class PdfEngineGuard;
  std::mutex mutex_;
  std::unique_ptr<detail::EngineHost> host_;
  bool bound_ = false;  // the running host has bound the library
};

class PdfEngineGuard {
 public:
  explicit PdfEngineGuard(PdfEngineSlot& slot) : lock_(slot.mutex_), slot_(&slot) {}

  detail::EngineHost& host() { return *slot_->host_; }
  bool& bound() { return slot_->bound_; }
  // The host's process id while it runs (tests end it to see a crash handled), else -1.
  pid_t host_pid() const;

 private:
  std::unique_lock<std::mutex> lock_;
  PdfEngineSlot* slot_;
};

// Blocks until the engine is free.
PdfEngineGuard lock_pdfium(PdfEngineSlot& slot);

// The library file in the models folder; the file the engine-presence check tests.
std::filesystem::path pdfium_library_path(const std::filesystem::path& models_dir);

// Nothing when the engine is bound; otherwise binds it (the models folder's library, then the
// loader's search path) or answers kEngineMissing, leaving it unbound so the next call tries again.
Result<void> ensure_pdfium_bound(PdfEngineGuard& guard, const std::filesystem::path& models_dir);

// Passwords the user gave in this run, by the file-path text exactly as the page sent it. Never
// saved, never logged.
class PdfPasswords {
 public:
  class Guard {
   public:
    explicit Guard(PdfPasswords& passwords) : lock_(passwords.mutex_), map_(&passwords.map_) {}
    std::optional<std::string> find(std::string_view path) const;
    // A non-empty password replaces the stored one; an empty one removes it.
    void set(std::string_view path, std::string_view password);

   private:
    std::unique_lock<std::mutex> lock_;
    std::map<std::string, std::string, std::less<>>* map_;
  };

 private:
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> map_;
};

PdfPasswords::Guard lock_pdf_passwords(PdfPasswords& passwords);

class PdfPage;
class PdfTextPage;

// One opened document. Closes itself (form environment, document, file) when dropped.
class OpenPdf {
 public:
  OpenPdf(OpenPdf&& other) noexcept;
  OpenPdf& operator=(OpenPdf&&) = delete;
  OpenPdf(const OpenPdf&) = delete;
  ~OpenPdf() { close(); }

  bool has_form() const { return has_form_; }
  void close();

 private:
  friend Result<OpenPdf> open_pdf(PdfEngineGuard&, PdfPasswords&, std::string_view);
  friend Result<std::int32_t> pdf_page_count(OpenPdf&);
  friend Result<PdfPage> load_pdf_page(OpenPdf&, std::int32_t);
  OpenPdf(detail::EngineHost& host, std::uint32_t id, bool has_form);
  detail::EngineHost* host_;
  std::uint64_t generation_;
  std::uint32_t id_;
  bool has_form_;
};

// Opens the document at `path` with the password stored for that exact text, or fails with one of
// kPasswordNeeded, kPasswordWrong, kDamaged or open_failed_text. Needs a bound engine.
Result<OpenPdf> open_pdf(PdfEngineGuard& guard, PdfPasswords& passwords, std::string_view path);
void close_pdf(OpenPdf& doc);

// The number of pages, cut to those the page tree can actually reach (a tree may claim more).
Result<std::int32_t> pdf_page_count(OpenPdf& doc);

// One loaded page with its size in points and its rotation (0–3 quarter turns).
class PdfPage {
 public:
  PdfPage(PdfPage&& other) noexcept;
  PdfPage& operator=(PdfPage&&) = delete;
  PdfPage(const PdfPage&) = delete;
  ~PdfPage() { close(); }

  float width() const { return width_; }
  float height() const { return height_; }
  std::int32_t rotation() const { return rotation_; }
  void close();

 private:
  friend Result<PdfPage> load_pdf_page(OpenPdf&, std::int32_t);
  friend Result<image::Image> render_page_pixels(PdfPage&, std::uint32_t, std::uint32_t, bool);
  friend Result<PdfTextPage> load_text_page(PdfPage&);
  PdfPage(detail::EngineHost& host, std::uint32_t id, std::uint32_t doc, bool has_form);
  detail::EngineHost* host_;
  std::uint64_t generation_;
  std::uint32_t id_;
  std::uint32_t doc_;
  bool has_form_;
  float width_ = 0;
  float height_ = 0;
  std::int32_t rotation_ = 0;
};

// Page `index` (0-based), or an error when the document has no such page or it cannot be read.
Result<PdfPage> load_pdf_page(OpenPdf& doc, std::int32_t index);

// The page drawn at `width` × `height` pixels on white, annotations included and form fields drawn
// on top once, as RGBA (or BGRA when `rgba` is false, the engine's own order). A size over the
// picture memory cap is refused before anything is allocated. The error is a description.
Result<image::Image> render_page_pixels(PdfPage& page, std::uint32_t width, std::uint32_t height,
                                        bool rgba = true);

// A text rectangle in page points (origin bottom-left) with the text the engine bounds by it.
struct PdfTextRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  std::u16string text;
};

// One character with its loose box in page points, when the engine has one.
struct PdfChar {
  std::uint32_t code = 0;
  bool has_box = false;
  float left = 0, top = 0, right = 0, bottom = 0;
};

class PdfTextPage {
 public:
  PdfTextPage(PdfTextPage&& other) noexcept;
  PdfTextPage& operator=(PdfTextPage&&) = delete;
  PdfTextPage(const PdfTextPage&) = delete;
  ~PdfTextPage() { close(); }

  Result<std::int32_t> char_count();
  // The engine's rectangles over characters [start, start + count), in its order, each with its
  // bounded text.
  Result<std::vector<PdfTextRect>> rects(std::int32_t start, std::int32_t count);
  // Every character in order, with its loose box.
  Result<std::vector<PdfChar>> chars();
  void close();

 private:
  friend Result<PdfTextPage> load_text_page(PdfPage&);
  PdfTextPage(detail::EngineHost& host, std::uint32_t id);
  detail::EngineHost* host_;
  std::uint64_t generation_;
  std::uint32_t id_;
};

Result<PdfTextPage> load_text_page(PdfPage& page);

}  // namespace velmora::pdf
