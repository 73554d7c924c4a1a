// Planning: pictures as they are, PDFs one item per page, counted under the engine lock.
#include <fmt/format.h>

#include "batch/batch.hpp"
#include "util/file_kind.hpp"
#include "util/file_naming.hpp"
#include "util/files.hpp"

namespace velmora::batch {

namespace {

// A picture is read only when its turn comes; a path that is not there is refused now, while the
// user can still pick another.
std::optional<std::string> refuse_picture(const std::string& path, const std::string& name) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(path), ec)) return fmt::format("{}: {}", name, kPictureNotFound);
  if (auto refused = files::refuse_irregular(path)) return refused;  // names the file itself
  return std::nullopt;
}

}  // namespace

Result<std::vector<BatchItem>> batch_plan_task(pdf::PdfEnv env, const std::vector<std::string>& paths) {
  std::vector<BatchItem> items;
  for (const std::string& path : paths) {
    const std::string name = naming::display_file_name(path);
    if (!files::is_pdf(path)) {
      if (auto refused = refuse_picture(path, name)) return fail(std::move(*refused));
      items.push_back({path, std::nullopt, name});
      continue;
    }
    std::int32_t pages = 0;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(path), ec)) {
      return fail(fmt::format("{}: {}", name, pdf::kFileNotFound));
    }
    {
      auto session = pdf::open_pdf_session(env, path);
      if (!session) return fail(fmt::format("{}: {}", name, session.error()));
      pages = session->page_count;
      pdf::close_pdf(session->doc);
    }
    for (std::int32_t p = 0; p < pages; ++p) {
      items.push_back({path, static_cast<std::uint64_t>(p), fmt::format("{} · {}쪽", name, p + 1)});
    }
  }
  return items;
}

}  // namespace velmora::batch
