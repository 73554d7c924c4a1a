#pragma once
// The engine host's side of the conversation: one request at a time from the program, answered
// from the real engine. Documents, pages and text pages live here under numeric ids; the program
// holds only the ids. Renderings are drawn straight into the shared pixel file.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/host/pdfium_binding.hpp"
#include "pdf/protocol.hpp"

namespace velmora::pdf::host {

// The largest rendering the host draws, in bytes of BGRA pixels; the program refuses larger ones
// before asking, this is the host's own guard.
inline constexpr std::uint64_t kMaxRenderBytes = 512ull * 1024 * 1024;

class EngineServer {
 public:
  explicit EngineServer(int pixels_fd);
  ~EngineServer();
  EngineServer(const EngineServer&) = delete;
  EngineServer& operator=(const EngineServer&) = delete;

  // Answers one request body with one reply body.
  std::string handle(std::string_view request);

 private:
  struct Document;
  std::string bind(std::string_view library_path);
  std::string open(const std::string& path, const char* password);
  std::string render(std::uint32_t page_id, std::uint32_t doc_id, std::int32_t width,
                     std::int32_t height, std::int32_t flags);
  std::string text_segments(std::uint32_t text_id, std::int32_t start, std::int32_t count);
  std::string text_chars(std::uint32_t text_id);
  std::string load_text(std::uint32_t page_id);
  std::string page_chars(std::uint32_t page_id);
  std::string page_text(Document& doc, std::uint32_t doc_id, std::int32_t index);
  // The first `bytes` of the shared pixel file, mapped; grows the file when it is shorter.
  Result<void*> map_pixels(std::uint64_t bytes);
  std::int32_t checked_page_count(Document& doc);
  void close_document(std::uint32_t id);
  void close_page(std::uint32_t id);
  void close_text(std::uint32_t id);

  int pixels_fd_;
  // The pixel file stays mapped and only grows, so pages of one size reuse memory already there.
  void* pixels_ = nullptr;
  std::uint64_t pixels_size_ = 0;
  std::unique_ptr<InstalledPdfium> engine_;
  std::map<std::uint32_t, std::unique_ptr<Document>> docs_;
  // Each page remembers its document and each text page its page, so closing a document first
  // closes what was taken from it, whatever order the program asks in.
  struct Page {
    FPDF_PAGE page;
    std::uint32_t doc;
    std::int32_t index;
    float origin_x = 0;  // lower-left corner of the visible box in user space
    float origin_y = 0;
  };
  struct Text {
    FPDF_TEXTPAGE text;
    std::uint32_t page;
    FPDF_PAGE flat_page;  // the page with its annotations drawn in, which the text was read from
  };
  // The page's text page, read from the flattened twin when the page has annotations; nothing when
  // the engine gives none. The caller closes both handles (close_text_handles).
  std::optional<Text> open_text(const Page& page, std::uint32_t page_id);
  void close_text_handles(const Text& text);
  // Appends the count and the characters of the content (the engine's guessed spaces and line
  // breaks left out) in page points from the visible box's corner.
  void write_chars(FPDF_TEXTPAGE text, float origin_x, float origin_y, protocol::Writer& out);
  // Loads page `index`: the page registered under a new id, or nothing.
  std::optional<std::uint32_t> load_page(std::uint32_t doc_id, Document& doc, std::int32_t index);
  std::map<std::uint32_t, Page> pages_;
  std::map<std::uint32_t, Text> texts_;
  std::uint32_t next_id_ = 1;
};

}  // namespace velmora::pdf::host
