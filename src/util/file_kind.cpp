/*
 * Classifies paths by extension alone, never touching the disk: each check normalises through
 * lowercase_extension first, and file_kind_of then looks the result up in a constant table.
 */
#include "util/file_kind.hpp"

#include <array>
#include <string_view>

#include "util/ascii.hpp"
#include "util/text.hpp"

namespace velmora::files {

namespace {

struct KindRow {
  FileKind kind;
  std::array<std::string_view, 7> extensions;  // unused places stay empty
};

// Entries must be lower case, since they are compared with lower-cased text.
constexpr std::array<KindRow, 5> kKinds{{
    {FileKind::Hwp, {"hwp", "hwpx"}},
    {FileKind::Pdf, {"pdf"}},
    {FileKind::Image, {"png", "jpg", "jpeg", "bmp", "tif", "tiff", "webp"}},
    {FileKind::Sheet, {"xlsx", "xlsm", "xls", "ods"}},
    {FileKind::Text, {"txt", "csv", "md", "tsv"}},
}};

}  // namespace

std::string lowercase_extension(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  // Covers both no extension and a name ending in a full stop, whose extension is just ".".
  if (ext.size() < 2) return {};
  return text::ascii_lower(text::to_valid_utf8(std::string_view(ext).substr(1)));
}

bool is_pdf(const std::filesystem::path& path) { return lowercase_extension(path) == "pdf"; }

std::optional<FileKind> file_kind_of(const std::filesystem::path& path) {
  const std::string ext = lowercase_extension(path);
  // Needed because unused table places are empty: without it a name such as README would match the
  // Hwp row.
  if (ext.empty()) return std::nullopt;
  for (const KindRow& row : kKinds) {
    for (std::string_view e : row.extensions) {
      if (e == ext) return row.kind;
    }
  }
  return std::nullopt;
}

bool is_hwp_path(const std::filesystem::path& path) {
  const std::string ext = lowercase_extension(path);
  return ext == "hwp" || ext == "hwpx";
}

}  // namespace velmora::files
