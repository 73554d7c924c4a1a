#include "sheet/xls_reader.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "sheet/cell_cap.hpp"

namespace velmora::sheet {

namespace {

std::string freexl_detail(int code) { return fmt::format("FreeXL 오류 {}", code); }

// How long the trial read of one file may take before it counts as failed.
constexpr int kTrialReadMs = 60'000;

// Everything the reader asks of FreeXL, for every sheet, with the results thrown away.
void walk_with_freexl(const char* path) {
  const void* handle = nullptr;
  if (freexl_open(path, &handle) != FREEXL_OK) return;
  unsigned int count = 0;
  (void)freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
  for (unsigned int i = 0; i < count; ++i) {
    const char* name = nullptr;
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) != FREEXL_OK ||
        freexl_select_active_worksheet(handle, static_cast<unsigned short>(i)) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK || rows > kSheetRowLimit ||
        cols > kSheetColLimit) {
      continue;
    }
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue value;
        (void)freexl_get_cell_value(handle, r, c, &value);
      }
    }
  }
  freexl_close(handle);
}

// FreeXL reads out of bounds on some damaged files and takes the process down with it. So a
// forked child reads the file first, and only a file it read to the end without dying (within
// kTrialReadMs) is opened in this process.
bool freexl_reads_safely(const std::filesystem::path& path) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Whatever a crash prints is not the user's concern.
    if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, STDERR_FILENO);
    walk_with_freexl(path.c_str());
    ::_exit(0);
  }
  bool ended = true;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd waiting{pidfd, POLLIN, 0};
    int polled = 0;
    while ((polled = ::poll(&waiting, 1, kTrialReadMs)) < 0 && errno == EINTR) {
    }
    ended = polled == 1;
    ::close(pidfd);
  }
  if (!ended) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class XlsReader final : public WorkbookReader {
 public:
  XlsReader(const void* handle, ReadLimits limits) : handle_(handle), limits_(limits) {}
  ~XlsReader() override { freexl_close(handle_); }
  XlsReader(const XlsReader&) = delete;
  XlsReader& operator=(const XlsReader&) = delete;

  Result<void> load() {
    unsigned int info = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
      return fail(kEncrypted);
    }
    unsigned int count = 0;
    if (int rc = freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK) {
      return fail(fmt::format(kDamaged, freexl_detail(rc)));
    }
    for (unsigned int i = 0; i < count; ++i) {
      const char* name = nullptr;
      if (int rc = freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name); rc != FREEXL_OK) {
        return fail(fmt::format(kDamaged, freexl_detail(rc)));
      }
      names_.emplace_back(name == nullptr ? "" : name);
    }
    return {};
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  Result<CellRange> range(std::size_t index) const override {
    // FreeXL reads through one active sheet per handle.
    std::lock_guard lock(mutex_);
    if (int rc = freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)); rc != FREEXL_OK) {
      return fail(fmt::format(kDamaged, freexl_detail(rc)));
    }
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (int rc = freexl_worksheet_dimensions(handle_, &rows, &cols); rc != FREEXL_OK) {
      return fail(fmt::format(kDamaged, freexl_detail(rc)));
    }
    // A damaged DIMENSIONS record can claim billions of rows; walking them would take minutes.
    if (rows > kSheetRowLimit || cols > kSheetColLimit) {
      return fail(fmt::format(kDamaged, fmt::format("시트 크기 {}×{}", rows, cols)));
    }
    std::vector<CellRange::Entry> entries;
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue value;
        if (int rc = freexl_get_cell_value(handle_, r, c, &value); rc != FREEXL_OK) {
          return fail(fmt::format(kDamaged, freexl_detail(rc)));
        }
        if (!keep_cell(entries, limits_, r, c, to_cell(value))) return fail(too_many_cells(limits_));
      }
    }
    return CellRange(std::move(entries));
  }

 private:
  static Cell to_cell(const FreeXL_CellValue& value) {
    switch (value.type) {
      case FREEXL_CELL_INT:
        return std::int64_t{value.value.int_value};
      case FREEXL_CELL_DOUBLE:
        return value.value.double_value;
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT:
        return std::string(value.value.text_value == nullptr ? "" : value.value.text_value);
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME:
        // FreeXL turns dates into text itself, by the workbook's date mode.
        return IsoDateTime{value.value.text_value == nullptr ? "" : value.value.text_value};
      default:
        return {};
    }
  }

  const void* handle_;
  ReadLimits limits_;
  std::vector<std::string> names_;
  mutable std::mutex mutex_;
};

}  // namespace

Result<Workbook> open_xls(const std::filesystem::path& path, const ReadLimits& limits) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(kNotWorkbook);
  if (size > kMaxXlsBytes) return fail(fmt::format(kTooLarge, fmt::format("{} MiB 를 넘습니다", kMaxXlsBytes >> 20)));
  if (!freexl_reads_safely(path)) return fail(fmt::format(kDamaged, "FreeXL 이 읽다가 멈추는 파일"));
  const void* handle = nullptr;
  const int rc = freexl_open(path.c_str(), &handle);
  if (rc != FREEXL_OK) {
    if (handle != nullptr) freexl_close(handle);
    return fail(fmt::format(kDamaged, freexl_detail(rc)));
  }
  auto reader = std::make_unique<XlsReader>(handle, limits);
  if (auto loaded = reader->load(); !loaded) return fail(loaded.error());
  return Workbook(std::move(reader));
}

}  // namespace velmora::sheet
