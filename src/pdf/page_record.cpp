// Page pictures drawn when first needed, from the record a scan leaves in its work folder.
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "pdf/pdf.hpp"
#include "util/file_naming.hpp"
#include "util/files.hpp"

namespace velmora::pdf {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordName = "pages.record";
constexpr std::string_view kPicturePrefix = "page-";
constexpr std::string_view kPictureEnding = ".png";

// Which file the path named when it was recorded: a file put in its place, or written since,
// differs in one of these.
struct FileMark {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t changed_s = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileMark&) const = default;
};

// Fills the mark of the file at `path`; 0, or the errno of stat.
int mark_of(const std::string& path, FileMark& mark) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  mark = FileMark{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  return 0;
}

// The record: one line "{pages} {device} {inode} {size} {seconds} {nanoseconds}", then the PDF's
// path text exactly as the scan was given it (any bytes).
struct PageRecord {
  std::int32_t pages = 0;
  FileMark mark;
  std::string pdf;
};

std::optional<PageRecord> read_record(const fs::path& folder) {
  auto bytes = files::read_all(folder / kRecordName);
  if (!bytes) return std::nullopt;
  const std::size_t end = bytes->find('\n');
  if (end == std::string::npos) return std::nullopt;
  PageRecord record;
  const char* p = bytes->data();
  const char* const line_end = p + end;
  const auto number = [&](auto& value) {
    if (p < line_end && *p == ' ') ++p;
    const auto [next, ec] = std::from_chars(p, line_end, value);
    p = next;
    return ec == std::errc();
  };
  FileMark& m = record.mark;
  if (!number(record.pages) || !number(m.device) || !number(m.inode) || !number(m.size) || !number(m.changed_s) ||
      !number(m.changed_ns) || p != line_end || record.pages <= 0) {
    return std::nullopt;
  }
  record.pdf = bytes->substr(end + 1);
  return record;
}

// The 0-based page a picture's name gives ("page-001.png" is 0), when it is exactly the name
// pdf_page_image_path gives that page.
std::optional<std::int32_t> picture_page(const fs::path& picture) {
  const std::string name = picture.filename().string();
  if (name.size() <= kPicturePrefix.size() + kPictureEnding.size() || !name.starts_with(kPicturePrefix) ||
      !name.ends_with(kPictureEnding)) {
    return std::nullopt;
  }
  std::int32_t number = 0;
  const char* first = name.data() + kPicturePrefix.size();
  const char* last = name.data() + name.size() - kPictureEnding.size();
  const auto [end, ec] = std::from_chars(first, last, number);
  if (ec != std::errc() || end != last || number < 1) return std::nullopt;
  const std::int32_t index = number - 1;
  if (pdf_page_image_path(picture.parent_path(), static_cast<std::uint64_t>(index)) != picture) return std::nullopt;
  return index;
}

bool found(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace

Result<void> record_page_source(const fs::path& folder, std::string_view pdf_path, std::int32_t page_count) {
  FileMark m;
  if (mark_of(std::string(pdf_path), m) != 0) return fail(std::string(kFileNotFound));
  std::string record = fmt::format("{} {} {} {} {} {}\n", page_count, m.device, m.inode, m.size, m.changed_s,
                                   m.changed_ns);
  record += pdf_path;
  if (auto written = files::atomic_write(folder / kRecordName, record); !written) {
    return fail(fmt::format("임시 파일 저장 실패: {}", written.error()));
  }
  return ok();
}

Result<void> draw_recorded_pages(PdfEnv env, std::span<const std::string> pictures) {
  // The folder whose record was read last (a masked copy's pages share one) and what it held.
  std::optional<fs::path> record_folder;
  std::optional<PageRecord> record;
  std::optional<PdfSession> session;
  for (const std::string& text : pictures) {
    const fs::path picture(text);
    if (found(picture)) continue;
    const std::optional<std::int32_t> index = picture_page(picture);
    if (!index) continue;
    const fs::path folder = picture.parent_path();
    if (folder != record_folder) {
      session.reset();  // the engine lock is let go before it is taken again
      record = read_record(folder);
      record_folder = folder;
    }
    if (!record || *index >= record->pages) continue;
    if (!session) {
      FileMark now;
      if (const int err = mark_of(record->pdf, now); err != 0) {
        return fail(err == ENOENT || err == ENOTDIR ? fmt::format("{} ({})", kSourceGone, naming::display_file_name(record->pdf))
                                                    : open_failed_text(files::errno_text(err)));
      }
      if (now != record->mark) return fail(std::string(kSourceChanged));
      auto opened = open_pdf_session(env, record->pdf);
      if (!opened) return fail(opened.error());
      session.emplace(std::move(*opened));
    }
    if (auto drawn = draw_page(session->doc, *index, folder); !drawn) return fail(drawn.error());
  }
  return ok();
}

}  // namespace velmora::pdf
