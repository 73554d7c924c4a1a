#include "sheet/xls_reader.hpp"

#include <fmt/format.h>
#include <freexl.h>

#include <mutex>

#include "sheet/cell_cap.hpp"

namespace velmora::sheet {

namespace {

std::string freexl_detail(int code) { return fmt::format("FreeXL 오류 {}", code); }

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
