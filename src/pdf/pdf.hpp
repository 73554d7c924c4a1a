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
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.hpp"
#include "records/records.hpp"
#include "util/result.hpp"

namespace velmora::command {
struct AppContext;
}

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
struct PdfChar;
struct PdfPageChars;

// One opened document. Closes itself (form environment, document, file) when dropped.
class OpenPdf {
 public:
  OpenPdf(OpenPdf&& other) noexcept;
  OpenPdf& operator=(OpenPdf&&) = delete;
  OpenPdf(const OpenPdf&) = delete;
  ~OpenPdf() { close(); }

  bool has_form() const { return has_form_; }
  // The host that held the document died (a failed call says why): the failure is the file's,
  // not a missing page.
  bool engine_lost() const;
  void close();

 private:
  friend Result<OpenPdf> open_pdf(PdfEngineGuard&, PdfPasswords&, std::string_view);
  friend Result<std::int32_t> pdf_page_count(OpenPdf&);
  friend Result<PdfPage> load_pdf_page(OpenPdf&, std::int32_t);
  friend Result<PdfPageChars> load_page_chars(OpenPdf&, std::int32_t);
  OpenPdf(detail::EngineHost& host, std::uint32_t id, bool has_form);
  detail::EngineHost* host_;
  std::uint64_t generation_;
  std::uint32_t id_;
  bool has_form_;
};

// The bytes of a password the engine is given: all the standard reads.
inline constexpr std::size_t kPasswordBytes = 127;
// A password the engine would read only up to its NUL, and so open the file with less than was typed.
inline constexpr std::string_view kPasswordHasNul = "암호에 쓸 수 없는 글자(NUL)가 들어 있어요";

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
  friend Result<std::optional<std::vector<PdfChar>>> page_chars(PdfPage&);
  PdfPage(detail::EngineHost& host, std::uint32_t id, std::uint32_t doc, bool has_form);
  detail::EngineHost* host_;
  std::uint64_t generation_;
  std::uint32_t id_;
  std::uint32_t doc_;
  bool has_form_;
  float width_ = 0;
  float height_ = 0;
  std::int32_t rotation_ = 0;
  float origin_x_ = 0;  // lower-left corner of the visible box in user space
  float origin_y_ = 0;
};

// Page `index` (0-based), or an error: "페이지를 읽을 수 없습니다" when the document has no such
// page or it cannot be read, or why the engine host ended.
Result<PdfPage> load_pdf_page(OpenPdf& doc, std::int32_t index);

// The page drawn at `width` × `height` pixels on white, annotations included and form fields drawn
// on top once, as RGBA (or BGRA when `rgba` is false, the engine's own order). A size over the
// picture memory cap is refused before anything is allocated. The error is a description.
Result<image::Image> render_page_pixels(PdfPage& page, std::uint32_t width, std::uint32_t height,
                                        bool rgba = true);

// A text rectangle in page points with the text the engine bounds by it. Page points here (and for
// characters) are measured from the lower-left corner of the page's visible box, so a box that
// does not start at 0, 0 gives the positions a reader sees.
struct PdfTextRect {
  double left = 0, top = 0, right = 0, bottom = 0;
  std::u16string text;
};

// One character with its loose box in page points (the glyph's advance across, the font's height
// up), when the engine has one, and the outline of the glyph itself.
struct PdfChar {
  std::uint32_t code = 0;
  bool has_box = false;
  float left = 0, top = 0, right = 0, bottom = 0;
  float angle = -1.0f;  // its baseline in page space, radians clockwise (0 to 2 pi); below 0 unknown
  bool has_outline = false;
  float outline_left = 0, outline_top = 0, outline_right = 0, outline_bottom = 0;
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
  // Every character the content draws, in order, with its boxes; the spaces and line breaks the
  // engine adds where it guesses a gap are left out.
  Result<std::vector<PdfChar>> chars();
  void close();

 private:
  friend Result<PdfTextPage> load_text_page(PdfPage&);
  PdfTextPage(detail::EngineHost& host, std::uint32_t id, float origin_x, float origin_y);
  detail::EngineHost* host_;
  std::uint64_t generation_;
  std::uint32_t id_;
  float origin_x_;
  float origin_y_;
};

Result<PdfTextPage> load_text_page(PdfPage& page);

// The page's characters as PdfTextPage::chars gives them, its text page loaded, read and closed in
// one request; nothing when the engine gives the page no text.
Result<std::optional<std::vector<PdfChar>>> page_chars(PdfPage& page);

// A page read for its text alone: its size in points, its rotation and its characters.
struct PdfPageChars {
  float width = 0;
  float height = 0;
  std::int32_t rotation = 0;
  std::optional<std::vector<PdfChar>> chars;  // nothing when the engine gives the page no text
};
// Page `index` (0-based) loaded, read as page_chars reads it, and closed again, in one request;
// the errors of load_pdf_page.
Result<PdfPageChars> load_page_chars(OpenPdf& doc, std::int32_t index);

// ---- Page pictures and text layers ------------------------------------------------------------
//
// A page becomes "page-001.png" (RGB, 2000 pixels on the long side, white background, forms drawn)
// in a folder, with "page-001.png.textlayer.json" beside it when the page's own text is usable. A
// picture that exists is reused as it is; both files are written under temporary names and
// renamed, the text layer first, so an existing picture always had its text-layer step finished.

// folder / "page-{:03}.png" with the 1-based page number.
std::filesystem::path pdf_page_image_path(const std::filesystem::path& folder, std::uint64_t index);
// The picture's path followed by ".textlayer.json".
std::filesystem::path text_layer_path(const std::filesystem::path& picture);
// The lines of the picture's text layer (the file `text_layer_path` names beside it), in file
// order; nothing when the file cannot be read or is not exactly a JSON array of objects each with
// `text` (string) and `confidence`, `x1`, `y1`, `x2`, `y2` (numbers). A missing or repeated key, a
// wrong type, a byte-order mark or anything after the array makes the whole layer unusable; other
// keys are ignored. An empty array is a usable layer with no lines.
std::optional<std::vector<records::OcrLine>> read_text_layer(const std::filesystem::path& picture);

// The lines of the page's text layer as render_pdf_page writes them and read_text_layer reads them
// back, or nothing when the page's text is not usable.
std::optional<std::vector<records::OcrLine>> page_text_layer(PdfPage& page);
// The same from the page's characters read with load_page_chars.
std::optional<std::vector<records::OcrLine>> page_text_layer(PdfPageChars page);

// The size in pixels of the page's picture (2000 on the long side), or "{}페이지 렌더링 실패: {}"
// when a side rounds to nothing; `index` is 0-based, for the message.
struct PicturePixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
Result<PicturePixels> page_picture_size(const PdfPage& page, std::int32_t index);
Result<PicturePixels> page_picture_size(float width, float height, std::int32_t index);

// Renders page `index` (0-based, for names and messages) into `folder`, or reuses the picture
// there; errors "{}페이지 렌더링 실패: {}" and "{}페이지 저장 실패: {}". Logs "PDF {}쪽 렌더링 {}ms"
// after a fresh rendering. The caller holds the engine lock.
Result<std::string> render_pdf_page(PdfPage& page, std::int32_t index, const std::filesystem::path& folder);

// Characters as they stand on the displayed page: points from its lower-left corner after the
// page's quarter turns (`rotation`, 0-3), `width` × `height` being the displayed size. Unturned
// pages keep their boxes.
std::vector<PdfChar> chars_as_displayed(std::vector<PdfChar> chars, float width, float height,
                                        std::int32_t rotation);

// A run of characters [first, first + count) on one line with its text and loose box (points, y
// upwards). A run goes on while the next visible character sits on the same line, does not step
// back, and its gap stays below 0.6 of the characters' size, spaces or not; a gap over 0.1 of the
// size, or a space or line break, puts one blank into the text.
struct PdfTextRun {
  std::int32_t first = 0;
  std::int32_t count = 0;
  std::string text;
  float left = 0, bottom = 0, right = 0, top = 0;
  // The union of the characters' outlines, when any has one.
  bool has_outline = false;
  float outline_left = 0, outline_bottom = 0, outline_right = 0, outline_top = 0;
  // (left, right) of each character of `text` in page points, a blank between its neighbours.
  std::vector<std::pair<float, float>> extents{};
};
std::vector<PdfTextRun> group_text_runs(std::span<const PdfChar> chars);

// Quarter turns clockwise (0-3) of the displayed page after which most of its text reads left to
// right: 0 for text that runs across the page as shown, 3 for text running down it (a page stored
// upright and shown with /Rotate 90), 1 for text running up, 2 for text upside down. Read from the
// characters' own angles where the engine gives them, else from where each visible character
// stands after the one before it on its line. `chars` in page space, `rotation` the page's turn.
std::int32_t reading_turn(std::span<const PdfChar> chars, float width, float height, std::int32_t rotation);

// The characters where the page's text reads left to right (the displayed page, `width` ×
// `height`, turned by reading_turn), each line in reading order: the engine lists the glyphs of a
// line as they stand on the displayed page, so a line shown upside down comes reversed.
struct CharsAsRead {
  std::vector<PdfChar> chars;
  std::int32_t turn = 0;
  float width = 0;
  float height = 0;
};
CharsAsRead chars_as_read(std::vector<PdfChar> chars, float width, float height, std::int32_t rotation);

// The page's text lines from its characters (PdfTextPage::chars), one per run, in the characters'
// order, in fractions of the page as it reads: the displayed page turned by `turn` quarter turns
// clockwise (reading_turn). Each line's box is the engine's outline of its glyphs.
struct PdfTextSegments {
  std::vector<records::OcrLine> lines;
  std::int32_t turn = 0;
};
PdfTextSegments pdf_text_segments(std::vector<PdfChar> chars, float width, float height, std::int32_t rotation);

// Line boxes (fractions of a picture) as they lie once the picture is turned clockwise by `angle`
// degrees (0, 90, 180 or 270, as image::rotate_image turns it); other angles change nothing.
std::vector<records::OcrLine> turn_lines(std::vector<records::OcrLine> lines, std::uint32_t angle);

// The clockwise turn (0, 90, 180 or 270 degrees) that stands a text layer's lines upright on a
// picture of this aspect (width / height). A layer lists its lines in reading order, so when most
// lines of two or more characters stand taller than wide, the text runs up the picture (90) when
// the last such line lies right of the first, else down it (270); lying flat, it is upside down
// (180) when the last stands above the first's top, else upright (0).
std::uint16_t text_layer_turn(std::span<const records::OcrLine> lines, float aspect);
// Of the lines' characters other than white space, at least 10, and at most one in ten unreadable
// (U+FFFD, controls, private use).
bool text_is_usable(std::span<const records::OcrLine> lines);
// Hangul syllables among the letters of the lines' texts, 0..1 (0 without letters).
float hangul_share(std::span<const records::OcrLine> lines);
// Whether a page's text layer reads as text: it holds Hangul (5 % of its letters or more), or
// fewer than one in ten of its Latin words are what a Latin-only OCR makes of Korean glyphs (a
// stray mark in a word, "SHA|", or a small letter before a capital, "FKEAt"). A phone scanner's
// own OCR layer over a Korean receipt fails it, and the page is read by OCR instead.
bool text_layer_plausible(std::span<const records::OcrLine> lines);
// Reading order: rows by vertical centre, each row left to right.
std::vector<records::OcrLine> order_text_rows(std::vector<records::OcrLine> lines);
// The one JSON form of a list of lines: compact, keys text, confidence, x1, y1, x2, y2; floats in
// their shortest single-precision form ("1.0", "0.0"), non-finite ones as null.
std::string ocr_lines_to_json(const std::vector<records::OcrLine>& lines);

// ---- Document folders ------------------------------------------------------------------------

// What a PDF operation needs of the process: the engine slot, the passwords, the models folder.
struct PdfEnv {
  PdfEngineSlot& engine;
  PdfPasswords& passwords;
  std::filesystem::path models_dir;
};
// The PDF engine as a feature's command reaches it: the process's engine slot and passwords with
// the models folder. Features other than pdf/ hold no PDF state of their own.
PdfEnv pdf_env(command::AppContext& app);

inline constexpr std::string_view kPdfDirPrefix = "velmora-pdf-";
inline constexpr std::string_view kFileNotFound = "PDF 파일을 찾을 수 없습니다.";
inline constexpr std::string_view kNoPages = "페이지가 없는 PDF 입니다.";

// One PDF operation's hold on the engine with its opened document: the engine lock taken, the
// engine bound, the document opened with its stored password, its pages counted. The document is
// closed before the lock is released.
struct PdfSession {
  PdfEngineGuard guard;
  OpenPdf doc;
  std::int32_t page_count;
};
// The errors of lock, binding and opening, unchanged.
Result<PdfSession> open_pdf_session(PdfEnv env, std::string_view path);

// The temporary folder / "velmora-pdf-" + a random UUID; not created here.
std::filesystem::path new_pdf_temp_dir();
// Creates a work folder readable by its owner only (0700), failing when the name exists; the
// error is "임시 폴더 생성 실패: {}". Every work folder from new_pdf_temp_dir is made with it.
Result<void> create_pdf_work_dir(const std::filesystem::path& folder);
// True for a folder new_pdf_temp_dir names: "velmora-pdf-" + a UUID, directly in the temporary folder.
bool is_pdf_work_dir(const std::filesystem::path& folder);

// Every page of the PDF as pictures in `folder` (created when missing), in page order; `on_page`
// hears (pages done, page count) after each page. A page the engine cannot load ends the
// conversion with "{}페이지 렌더링 실패: {}": "페이지를 읽을 수 없습니다", or why the engine host ended.
Result<std::vector<std::string>> pdf_pages_to_images(
    PdfEnv env, std::string_view pdf_path, const std::filesystem::path& folder,
    const std::function<void(std::int32_t done, std::int32_t total)>& on_page = {});

// One page as a text reader needs it: its text layer, or else its picture for OCR.
struct PdfPageText {
  std::optional<std::vector<records::OcrLine>> layer;  // as read_text_layer gives it
  PicturePixels picture;                                // the size the page's picture has
  std::string picture_path;                             // drawn only for a page without a layer
  float width = 0;                                      // the page in points
  float height = 0;
};

// Every page's characters as load_page_chars reads them, with the size of the page's picture,
// handed to `visit` in page order with the open document (to draw the page with draw_page). The
// document is opened and `folder` made as pdf_pages_to_images does, with the same errors; a page
// that cannot be read, or whose picture would have no size, ends the visit as it ends there.
using VisitPageChars =
    std::function<Result<void>(OpenPdf& doc, std::int32_t index, PdfPageChars page, PicturePixels picture)>;
Result<void> visit_page_chars(PdfEnv env, std::string_view pdf_path, const std::filesystem::path& folder,
                              const VisitPageChars& visit);

// Page `index` drawn into `folder` as pdf_pages_to_images draws it, with its errors.
Result<std::string> draw_page(OpenPdf& doc, std::int32_t index, const std::filesystem::path& folder);

// What pdf_page_texts does at a page without usable text: draw it (for OCR), or end there, that page
// last in the list without a picture (a reader that cannot read such a page: ten thousand blank
// pages are not drawn to be refused at the first).
enum class TextlessPages : std::uint8_t { kDraw, kEnd };

// Every page's text layer, as pdf_pages_to_images and read_text_layer give them, with the same
// errors; only the pages without usable text are drawn into `folder`. Reading text does not pay
// for pictures nobody looks at.
Result<std::vector<PdfPageText>> pdf_page_texts(PdfEnv env, std::string_view pdf_path,
                                                const std::filesystem::path& folder,
                                                TextlessPages textless = TextlessPages::kDraw);

// ---- Page pictures drawn when first needed ---------------------------------------------------
//
// A scan that reads a page from its text leaves the page's picture undrawn and records in its work
// folder what draws it later: the PDF's path text (its password is looked up by that text, as at
// the scan), its page count, and which file the path named then. Only "page-001.png" … of that
// folder, up to the recorded count, are ever drawn from it; no other path names a PDF.

inline constexpr std::string_view kSourceGone = "원본 PDF 파일을 찾을 수 없습니다.";
inline constexpr std::string_view kSourceChanged = "찾은 뒤에 원본 PDF 파일이 바뀌었습니다. 다시 찾아 주세요.";

// Writes the record into `folder`; kFileNotFound when the PDF is not there.
Result<void> record_page_source(const std::filesystem::path& folder, std::string_view pdf_path,
                                std::int32_t page_count);

// Draws every one of `pictures` that is missing and is a page picture its folder's record names,
// as render_pdf_page draws it (the same file, byte for byte); other paths are left as they are.
// Each record's PDF is opened once, under the engine lock. Errors: kSourceGone with the file's
// name when the PDF is gone, kSourceChanged when another file or other bytes stand there now, and
// those of opening, loading and render_pdf_page.
Result<void> draw_recorded_pages(PdfEnv env, std::span<const std::string> pictures);

}  // namespace velmora::pdf
