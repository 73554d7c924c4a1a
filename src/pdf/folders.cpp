// Document folders and the conversion of a whole PDF into one.
#include <sys/stat.h>
#include <uuid/uuid.h>

#include <cerrno>

#include <fmt/format.h>

#include "pdf/pdf.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace velmora::pdf {

namespace fs = std::filesystem;

namespace {

// 32 hex digits and 4 dashes, without the ending NUL.
constexpr std::size_t kUuidLength = 36;

// Accepts just the form new_pdf_temp_dir writes; capital hex digits are refused.
bool is_lower_uuid(std::string_view s) {
  if (s.size() != kUuidLength) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The groups have 8, 4, 4, 4 and 12 digits, which puts the dashes at 8, 13, 18 and 23.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = s[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// Makes up a path only; nothing is on disk until create_pdf_work_dir is called with it.
fs::path new_pdf_temp_dir() {
  uuid_t id;
  uuid_generate_random(id);
  char text[kUuidLength + 1];
  uuid_unparse_lower(id, text);
  return fs::temp_directory_path() / (std::string(kPdfDirPrefix) + text);
}

Result<void> create_pdf_work_dir(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder.parent_path(), ec);
  if (ec) return fail(fmt::format("임시 폴더 생성 실패: {}", ec.message()));
  // Pictures of private documents: the owner alone may read them.
  if (::mkdir(folder.c_str(), 0700) != 0) {
    // An existing folder also ends here, since mkdir refuses it. Success therefore means the
    // folder is new and was made with the mode above.
    return fail(fmt::format("임시 폴더 생성 실패: {}", files::errno_text(errno)));
  }
  return ok();
}

bool is_pdf_work_dir(const fs::path& folder) {
  const std::string name = folder.filename().string();
  // The prefix test must come first: substr throws when the name is shorter than the prefix. A
  // path ending in a slash has an empty file name and is refused here.
  if (name.rfind(kPdfDirPrefix, 0) != 0 || !is_lower_uuid(std::string_view(name).substr(kPdfDirPrefix.size()))) {
    return false;
  }
  std::error_code ec;
  // Paths are compared by their text, so another spelling of the temp directory does not match. On
  // an error temp_directory_path gives an empty path, which would equal the parent of a bare
  // folder name; testing ec afterwards refuses that.
  return folder.parent_path() == fs::temp_directory_path(ec) && !ec;
}

Result<PdfSession> open_pdf_session(PdfEnv env, std::string_view path) {
  // The lock is taken before binding and opening and then moves into the session, so other users
  // of the engine wait until the session is dropped.
  PdfEngineGuard guard = lock_pdfium(env.engine);
  if (auto bound = ensure_pdfium_bound(guard, env.models_dir); !bound) return fail(bound.error());
  auto doc = open_pdf(guard, env.passwords, path);
  if (!doc) return fail(doc.error());
  auto count = pdf_page_count(*doc);
  if (!count) return fail(open_failed_text(count.error()));
  return PdfSession{std::move(guard), std::move(doc).value(), *count};
}

namespace {

// Opens the document and hands each page index to `visit` in order, with the errors of
// pdf_pages_to_images: a missing file, a folder that cannot be made, a document without pages.
Result<void> visit_pages(PdfEnv env, std::string_view pdf_path, const fs::path& folder,
                         const std::function<Result<void>(OpenPdf&, std::int32_t, std::int32_t)>& visit) {
  std::error_code ec;
  if (!fs::exists(fs::path(pdf_path), ec)) return fail(std::string(kFileNotFound));
  // A caller may have made the folder already, as the command that converts a whole file does;
  // create_pdf_work_dir would fail on it.
  if (!fs::is_directory(folder, ec)) {
    if (auto made = create_pdf_work_dir(folder); !made) return fail(made.error());
  }
  auto session = open_pdf_session(env, pdf_path);
  if (!session) return fail(session.error());
  const std::int32_t count = session->page_count;
  if (count <= 0) return fail(std::string(kNoPages));
  for (std::int32_t k = 0; k < count; ++k) {
    // The first failure ends the walk, and its error becomes the answer; files written for earlier
    // pages stay in the folder.
    if (auto done = visit(session->doc, k, count); !done) return done;
  }
  return ok();
}

// Takes the index counted from 0 and names the page counted from 1.
std::string page_failed(std::int32_t k, std::string_view why) { return fmt::format("{}페이지 렌더링 실패: {}", k + 1, why); }

}  // namespace

Result<std::string> draw_page(OpenPdf& doc, std::int32_t index, const fs::path& folder) {
  auto page = load_pdf_page(doc, index);
  if (!page) return fail(page_failed(index, page.error()));
  return render_pdf_page(*page, index, folder);
}

Result<std::vector<std::string>> pdf_pages_to_images(PdfEnv env, std::string_view pdf_path, const fs::path& folder,
                                                     const std::function<void(std::int32_t, std::int32_t)>& on_page) {
  std::vector<std::string> paths;
  auto visited = visit_pages(env, pdf_path, folder, [&](OpenPdf& doc, std::int32_t k, std::int32_t count) -> Result<void> {
    auto path = draw_page(doc, k, folder);
    if (!path) return fail(path.error());
    paths.push_back(std::move(*path));
    // Called once the page's path is stored, with the number of pages done so far; an empty
    // function is allowed and skipped.
    if (on_page) on_page(k + 1, count);
    return ok();
  });
  if (!visited) return fail(visited.error());
  return paths;
}

Result<void> visit_page_chars(PdfEnv env, std::string_view pdf_path, const fs::path& folder,
                              const VisitPageChars& visit) {
  return visit_pages(env, pdf_path, folder, [&](OpenPdf& doc, std::int32_t k, std::int32_t) -> Result<void> {
    // The page's text comes in one request; the page is loaded again only to be drawn.
    auto chars = load_page_chars(doc, k);
    if (!chars) return fail(page_failed(k, chars.error()));
    // The picture size is worked out even for pages that are not drawn, so a page whose size is
    // refused fails the walk before visit sees it.
    auto size = page_picture_size(chars->width, chars->height, k);
    if (!size) return fail(size.error());
    return visit(doc, k, std::move(*chars), *size);
  });
}

Result<std::vector<PdfPageText>> pdf_page_texts(PdfEnv env, std::string_view pdf_path, const fs::path& folder,
                                                TextlessPages textless) {
  std::vector<PdfPageText> pages;
  bool ended = false;  // at a page without text that is not drawn
  auto visited = visit_page_chars(env, pdf_path, folder,
                                  [&](OpenPdf& doc, std::int32_t k, PdfPageChars chars, PicturePixels size) -> Result<void> {
    // Width and height are copied here because the next line moves chars away.
    PdfPageText read{{}, size, {}, chars.width, chars.height};
    read.layer = page_text_layer(std::move(chars));
    // The textless page is still added, without a layer, and the walk is then stopped by an error
    // with no text. With kEnd and five pages of which the third has no text, the result has three
    // entries.
    if (!read.layer && textless == TextlessPages::kEnd) {
      pages.push_back(std::move(read));
      ended = true;
      return fail(std::string());
    }
    if (!read.layer) {
      // Only pages without a text layer are drawn, so picture_path stays empty for the others.
      auto path = draw_page(doc, k, folder);
      if (!path) return fail(path.error());
      read.picture_path = std::move(*path);
    }
    pages.push_back(std::move(read));
    return ok();
  });
  // `ended` tells the deliberate stop above from a real failure, which drops the pages gathered so
  // far.
  if (!visited && !ended) return fail(visited.error());
  return pages;
}

}  // namespace velmora::pdf
