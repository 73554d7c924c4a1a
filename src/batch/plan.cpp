// Planning: pictures as they are, PDFs one item per page, counted under the engine lock.
#include <fmt/format.h>

#include "batch/batch.hpp"
#include "util/file_kind.hpp"

namespace velmora::batch {

Result<std::vector<BatchItem>> batch_plan_task(pdf::PdfEnv env, const std::vector<std::string>& paths) {
  std::vector<BatchItem> items;
  for (const std::string& path : paths) {
    const std::string name = pdf::display_file_name(path);
    if (!files::is_pdf(path)) {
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
