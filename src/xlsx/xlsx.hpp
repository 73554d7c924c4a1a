#pragma once
// Writing XLSX workbooks: one move-only owner over the writer library's workbook, with handles for
// its worksheets and formats, and sheet names that the writer never refuses. A workbook is built
// in memory and written only by finish(): first under a temporary name beside the target, then
// renamed over it, so a failed save never leaves half a workbook under the target's name. Each
// feature wraps the two kinds of failure in its own texts.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "util/files.hpp"
#include "util/result.hpp"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace velmora::xlsx {

namespace fs = std::filesystem;

enum class Failure {
  kWriter,  // the writer refused a name, a cell, a width or the save; detail is its text
  kRename,  // the file could not be made, flushed or moved over the target; detail is the system's text
  kDiskFull,  // the save found the disk full; detail is files::disk_full_text of the target's folder
};

struct XlsxError {
  Failure kind = Failure::kWriter;
  std::string detail;
};

template <class T>
using XlsxResult = Result<T, XlsxError>;

// Excel's limit on a worksheet name, in characters.
inline constexpr std::size_t kMaxSheetNameChars = 31;

struct FormatSpec {
  bool bold = false;
  std::optional<std::uint32_t> font_rgb;  // 0xRRGGBB
  std::optional<std::uint32_t> fill_rgb;  // solid fill
  bool center = false;
  bool wrap = false;
  bool top = false;          // vertical alignment at the top
  bool thin_border = false;  // on all four sides
  double font_size = 0;      // points; 0 keeps the default
  std::string number_format;  // "" keeps the general format
};

// A format of one workbook; valid as long as the workbook.
class Format {
 public:
  lxw_format* raw() const { return raw_; }

 private:
  friend class Workbook;
  explicit Format(lxw_format* raw) : raw_(raw) {}
  lxw_format* raw_;
};

// A worksheet of one workbook; valid as long as the workbook. Rows and columns count from 0; one
// beyond the sheet's limits is the writer's error.
class Worksheet {
 public:
  // An empty text with a format writes a formatted blank cell; without one, nothing.
  XlsxResult<void> write_text(std::size_t row, std::size_t col, std::string_view text,
                              const Format* format = nullptr);
  XlsxResult<void> write_number(std::size_t row, std::size_t col, double value, const Format* format = nullptr);
  // A link to `url` showing `shown`; the url is stored as given.
  XlsxResult<void> write_url(std::size_t row, std::size_t col, std::string_view url, std::string_view shown,
                             const Format* format = nullptr);
  // Filter buttons over the first row of the rectangle.
  XlsxResult<void> autofilter(std::size_t first_row, std::size_t first_col, std::size_t last_row,
                              std::size_t last_col);
  // Joins the rectangle into one cell showing `text`. The writer accepts a rectangle that overlaps
  // one merged before and the saved file is then broken, so that is refused here.
  XlsxResult<void> merge_range(std::size_t first_row, std::size_t first_col, std::size_t last_row,
                               std::size_t last_col, std::string_view text, const Format* format = nullptr);
  // Width in character units.
  XlsxResult<void> set_column_width(std::size_t col, double width);
  // Rows above `row` and columns left of `col` stay in view.
  void freeze_panes(std::uint32_t row, std::uint16_t col);

 private:
  friend class Workbook;
  explicit Worksheet(lxw_worksheet* raw) : raw_(raw) {}
  lxw_worksheet* raw_;
  struct Range {
    std::size_t r1, c1, r2, c2;
  };
  std::vector<Range> merged_;
};

// The worksheet names of one workbook, made unique the way spreadsheet programs compare them:
// letter case ignored ("Scan" and "scan" are one sheet to them, and the writer refuses the second).
class SheetNames {
 public:
  // How a taken name is told apart: `suffix` holds "{}" for the number, "_{}" unless given.
  explicit SheetNames(std::string suffix = "_{}") : suffix_(std::move(suffix)) {}

  // `wanted` if it is free, else "{wanted}_2", "{wanted}_3", … (the first free one), with `wanted`
  // shortened so that it and its suffix stay within Excel's 31 characters. Remembers the result.
  std::string take(std::string_view wanted);

 private:
  std::string suffix_;
  std::set<std::string> taken_;  // folded
};

class Workbook {
 public:
  // A new empty workbook that finish() will write to `target`.
  static XlsxResult<Workbook> create(const fs::path& target);

  Workbook(Workbook&& other) noexcept;
  Workbook& operator=(Workbook&& other) noexcept;
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  // An unfinished workbook is dropped without writing anything.
  ~Workbook();

  Format add_format(const FormatSpec& spec);
  XlsxResult<Worksheet> add_worksheet(std::string_view name);

  // Writes the workbook to its temporary file (made by create() beside the target) and renames it
  // over the target, replacing a file there. On failure the temporary file is removed and an
  // existing target is left as it was. The workbook is used up either way.
  XlsxResult<void> finish();

 private:
  Workbook(lxw_workbook* raw, std::unique_ptr<files::SafeWrite> file) : raw_(raw), file_(std::move(file)) {}
  lxw_workbook* raw_ = nullptr;
  std::unique_ptr<files::SafeWrite> file_;
};

// A wanted sheet name made one the writer takes: drops []:*?/\, keeps 28 characters (room for a
// numbered suffix), drops apostrophes at either end, and gives `fallback` for what is left blank.
std::string clean_sheet_name(std::string_view wanted, std::string_view fallback);

// Adds a worksheet called `name`: the writer names a sheet when it adds it and refuses what breaks
// its naming rules (empty, over 31 UTF-16 units, "[]:*?/\\", an apostrophe at either end, a repeat);
// the refusal's text is 'worksheet.set_name("{name}"): {reason}'.
XlsxResult<Worksheet> set_sheet_name(Workbook& book, std::string_view name);

inline constexpr std::string_view kBuildFailed = "Excel 작성 실패: {}";
inline constexpr std::string_view kSaveFailed = "저장하지 못했어요: {}";

// finish() with its failures as texts: "Excel 작성 실패: {}" when the writer fails, "저장하지
// 못했어요: {}" when the rename does (the temporary file is gone either way).
Result<void> save_workbook_atomically(Workbook& book);

// A writer step's failure as "Excel 작성 실패: {}" with the writer's text; success passes through.
Result<void> xlsx_error_text(const XlsxResult<void>& step);
template <class T>
Result<T> xlsx_error_text(XlsxResult<T> step) {
  if (!step) return xlsx_error_text(XlsxResult<void>(std::move(step).take_error())).take_error();
  return std::move(*step);
}

}  // namespace velmora::xlsx
