/*
 * Serves the PDF commands: storing a password, opening a document, drawing one page and turning a
 * whole file into pictures. Opening makes a fresh work folder, writes the document's path into
 * source.txt there and draws page 0; a later page request brings back that folder and an index,
 * and the path is read from the file. No document stays open between commands: a command that
 * draws opens its own session, which holds the engine lock until it ends. Passwords are kept in
 * the shared PdfState by path text, so one must be stored before the open that needs it.
 */
#include "pdf/commands.hpp"

#include <chrono>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "command/app_context.hpp"
#include "command/call.hpp"
#include "pdf/pdf_state.hpp"
#include "util/events.hpp"
#include "util/file_naming.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::pdf {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoOpenPdf = "열어 둔 PDF 정보가 없습니다. PDF 를 다시 열어 주세요.";
constexpr std::string_view kSourceFile = "source.txt";

// index + 1 as text, also for the largest index the page can send.
std::string page_number(std::uint64_t index) {
  // Adding 1 here would wrap to 0, so the sum is written out as text; index 0 takes the normal way
  // and gives "1".
  if (index == std::numeric_limits<std::uint64_t>::max()) return "18446744073709551616";
  return std::to_string(index + 1);
}

// The answer of a failed command, after its ERROR line "{label}: {error}".
Result<json::Json> logged_failure(std::string_view label, std::string error) {
  // Logged before error is moved into the result.
  logging::log_line("ERROR", logging::format_capped("{}: {}", label, error));
  return fail(std::move(error));
}

struct Opened {
  std::string doc_dir;
  std::int32_t page_count = 0;
  std::string first_page;
};

Result<Opened> open_into_new_folder(PdfEnv env, const std::string& file_path) {
  std::error_code ec;
  // Checked before the folder is made, so a missing file leaves nothing behind in the temp
  // directory.
  if (!fs::exists(fs::path(file_path), ec)) return fail(std::string(kFileNotFound));
  const fs::path folder = new_pdf_temp_dir();
  if (auto made = create_pdf_work_dir(folder); !made) return fail(made.error());
  // The exact path text, so later pages open with the password stored for it.
  if (auto written = files::atomic_write(folder / kSourceFile, file_path); !written) return fail(written.error());
  auto session = open_pdf_session(env, file_path);
  if (!session) return fail(session.error());
  auto page = load_pdf_page(session->doc, 0);
  // With the host still running, a page 0 that does not load is taken as a document without pages;
  // with the host gone, the failure says nothing about the document, so the engine's reason is
  // passed on.
  if (!page && session->doc.engine_lost()) return fail(fmt::format("1페이지 렌더링 실패: {}", page.error()));
  if (!page) return fail(std::string(kNoPages));
  auto first = render_pdf_page(*page, 0, folder);
  if (!first) return fail(first.error());
  return Opened{folder.string(), session->page_count, std::move(*first)};
}

Result<std::string> render_in_folder(PdfEnv env, const fs::path& doc_dir, std::uint64_t index) {
  const fs::path path = pdf_page_image_path(doc_dir, index);
  std::error_code ec;
  // A picture already in the folder is the answer as it is: no session is opened and no engine
  // lock is waited for.
  if (fs::exists(path, ec)) return path.string();
  auto source = files::read_all(doc_dir / kSourceFile);
  if (!source) return fail(std::string(kNoOpenPdf));
  const std::string file_path(text::trim(*source));
  auto session = open_pdf_session(env, file_path);
  if (!session) return fail(session.error());
  const std::string missing = fmt::format("{}쪽이 없습니다.", page_number(index));
  // The host takes a signed 32-bit index. Without this check the cast below could land on another
  // page: 4294967296 would become 0 and draw the first one.
  if (index > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return fail(missing);
  auto page = load_pdf_page(session->doc, static_cast<std::int32_t>(index));
  // Asked before the "no such page" answer, because a host that died also makes the load fail.
  if (!page && session->doc.engine_lost()) {
    return fail(fmt::format("{}페이지 렌더링 실패: {}", page_number(index), page.error()));
  }
  if (!page) return fail(missing);
  return render_pdf_page(*page, static_cast<std::int32_t>(index), doc_dir);
}

Result<std::vector<std::string>> convert_all(PdfEnv env, events::EventSink& events, const std::string& file_path,
                                             const std::string& name) {
  // This only makes up a name; the folder is created after the file check below, so a missing file
  // leaves no folder.
  const fs::path folder = new_pdf_temp_dir();
  std::error_code ec;
  if (!fs::exists(fs::path(file_path), ec)) return fail(std::string(kFileNotFound));
  if (auto made = create_pdf_work_dir(folder); !made) return fail(made.error());
  // Called after each drawn page, so three pages report 1/3, 2/3 and 3/3. It runs while the
  // session still holds the engine lock, so it must not open a session itself.
  return pdf_pages_to_images(env, file_path, folder, [&](std::int32_t done, std::int32_t total) {
    json::Json progress = json::Json::object();
    progress["file"] = name;
    progress["done"] = done;
    progress["total"] = total;
    events.emit("pdf-progress", std::move(progress));
  });
}

}  // namespace

PdfEnv pdf_env(command::AppContext& app) {
  PdfState& state = app.features.get<PdfState>();
  return PdfEnv{state.engine, state.passwords, app.models_dir};
}

// Stores (or with an empty password removes) the password for the path text; logs nothing. A
// password holding a NUL is refused.
Result<json::Json> handle_pdf_set_password(command::Call& call) {
  PdfState& state = call.app().features.get<PdfState>();
  const std::string password = call.args().text("password");
  // Refused before the map is touched, so a password stored earlier for this path stays in place.
  if (password.find('\0') != std::string::npos) return fail(std::string(kPasswordHasNul));
  // The lock is a temporary that ends with this statement.
  lock_pdf_passwords(state.passwords).set(call.args().text("filePath"), password);
  return json::Json(nullptr);
}

Result<json::Json> handle_pdf_open(command::Call& call) {
  const std::string file_path = call.args().text("filePath");
  logging::log_line("INFO", logging::format_capped("PDF 열기: {}", file_path));
  // The measured time covers the wait for the engine lock and the drawing of the first page, not
  // the opening alone.
  const auto start = std::chrono::steady_clock::now();
  auto opened = open_into_new_folder(pdf_env(call.app()), file_path);
  if (!opened) return logged_failure("PDF 열기", opened.error());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  logging::log_line("INFO", logging::format_capped("PDF 열기 완료: {}쪽, {}ms", opened->page_count, ms.count()));
  json::Json reply = json::Json::object();
  reply["doc_dir"] = opened->doc_dir;
  reply["page_count"] = opened->page_count;
  reply["first_page"] = opened->first_page;
  return reply;
}

Result<json::Json> handle_pdf_render_page(command::Call& call) {
  const fs::path doc_dir = call.args().text("docDir");
  const std::uint64_t index = call.args().count("index");
  const std::string label = fmt::format("PDF {}쪽 렌더링", page_number(index));
  // Only folders pdf_open made: any other folder is neither read nor written.
  if (!is_pdf_work_dir(doc_dir)) return logged_failure(label, std::string(kNoOpenPdf));
  auto path = render_in_folder(pdf_env(call.app()), doc_dir, index);
  if (!path) return logged_failure(label, path.error());
  return json::Json(*path);
}

Result<json::Json> handle_pdf_to_images(command::Call& call) {
  const std::string file_path = call.args().text("filePath");
  logging::log_line("INFO", logging::format_capped("PDF 전체 변환 시작: {}", file_path));
  // Progress events carry the name made here, while the conversion itself works on the full path.
  auto paths = convert_all(pdf_env(call.app()), call.app().events, file_path, naming::file_name_or_unknown(file_path));
  if (!paths) return logged_failure("PDF 전체 변환", paths.error());
  return json::Json(*paths);
}

}  // namespace velmora::pdf
