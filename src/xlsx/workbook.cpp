/*
 * Builds an XLSX workbook through libxlsxwriter and puts it in place of a target file.
 * Workbook::create() pairs the writer's in-memory book with a temporary file, formats and sheets
 * are added through thin handles, and finish() closes the book and then commits the file. Writer
 * error codes become XlsxError values, which the last functions turn into user texts. Positions
 * are checked as std::size_t before they are narrowed to the writer's index types. Sheet names are
 * cleaned, made unique and measured before the writer sees them.
 */
#include <unicode/uchar.h>
#include <xlsxwriter.h>

#include <fmt/format.h>

#include <cerrno>
#include <utility>

#include "util/text.hpp"
#include "xlsx/xlsx.hpp"

namespace velmora::xlsx {

namespace {

XlsxError writer_error(lxw_error err) { return {Failure::kWriter, lxw_strerror(err)}; }

// Gives the writer's status codes the same result type as the checks made here, so a method can
// return either one directly.
XlsxResult<void> checked(lxw_error err) {
  if (err != LXW_NO_ERROR) return writer_error(err);
  return {};
}

// Spreadsheet programs compare sheet names without letter case, in every script ("Ä" and "ä" are
// one sheet to them), and the writer refuses an ASCII repeat.
std::string fold(std::string_view name) {
  // Folding maps one code point to one code point, so "Ä" becomes "ä" but "ß" does not become
  // "ss". Bytes that do not decode are copied as they are, which keeps names with different broken
  // bytes distinct.
  std::string out;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t start = pos;
    const auto cp = text::next_code_point(name, pos);
    if (!cp) {
      out.append(name.substr(start, pos - start));
      continue;
    }
    text::append_utf8(out, static_cast<char32_t>(u_foldCase(static_cast<UChar32>(*cp), U_FOLD_CASE_DEFAULT)));
  }
  return out;
}

// The writer's own verdict on a cell position its narrower index types cannot carry.
XlsxResult<void> check_place(std::size_t row, std::size_t col) {
  // Must run before row_of() and col_of(). The writer's column type has 16 bits, so column 65536
  // would wrap to 0 and land in the first column instead of failing.
  if (row >= LXW_ROW_MAX || col >= LXW_COL_MAX) return writer_error(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
  return {};
}

lxw_row_t row_of(std::size_t row) { return static_cast<lxw_row_t>(row); }
lxw_col_t col_of(std::size_t col) { return static_cast<lxw_col_t>(col); }

}  // namespace

// ---- Worksheet ---------------------------------------------------------------------------------

XlsxResult<void> Worksheet::write_text(std::size_t row, std::size_t col, std::string_view text,
                                       const Format* format) {
  // The position is checked before the empty-text shortcut, so an empty text outside the sheet is
  // still an error.
  if (auto place = check_place(row, col); !place) return place;
  lxw_format* f = format != nullptr ? format->raw() : nullptr;
  if (text.empty()) {
    if (f == nullptr) return {};
    return checked(worksheet_write_blank(raw_, row_of(row), col_of(col), f));
  }
  // The writer wants a terminated string, which a string_view does not promise. The temporary copy
  // lives until the call returns.
  return checked(worksheet_write_string(raw_, row_of(row), col_of(col), std::string(text).c_str(), f));
}

XlsxResult<void> Worksheet::write_number(std::size_t row, std::size_t col, double value, const Format* format) {
  if (auto place = check_place(row, col); !place) return place;
  return checked(
      worksheet_write_number(raw_, row_of(row), col_of(col), value, format != nullptr ? format->raw() : nullptr));
}

XlsxResult<void> Worksheet::write_url(std::size_t row, std::size_t col, std::string_view url,
                                      std::string_view shown, const Format* format) {
  if (auto place = check_place(row, col); !place) return place;
  lxw_format* f = format != nullptr ? format->raw() : nullptr;
  const std::string target(url);
  const std::string text(shown);
  // A null text makes the writer show the url itself, so an empty `shown` does not leave a link
  // with nothing to click. The last argument is the tooltip, which is not used.
  return checked(worksheet_write_url_opt(raw_, row_of(row), col_of(col), target.c_str(), f,
                                         text.empty() ? nullptr : text.c_str(), nullptr));
}

XlsxResult<void> Worksheet::autofilter(std::size_t first_row, std::size_t first_col, std::size_t last_row,
                                       std::size_t last_col) {
  // Only the last corner is checked. That covers the first one too as long as the caller keeps
  // first_row <= last_row and first_col <= last_col.
  if (auto place = check_place(last_row, last_col); !place) return place;
  return checked(worksheet_autofilter(raw_, row_of(first_row), col_of(first_col), row_of(last_row), col_of(last_col)));
}

XlsxResult<void> Worksheet::set_column_width(std::size_t col, double width) {
  if (auto place = check_place(0, col); !place) return place;
  // The writer takes a span of columns; first and last are the same here, so one column changes.
  // Row 0 in the check above is just a row that always fits.
  return checked(worksheet_set_column(raw_, col_of(col), col_of(col), width, nullptr));
}

XlsxResult<void> Worksheet::merge_range(std::size_t first_row, std::size_t first_col, std::size_t last_row,
                                        std::size_t last_col, std::string_view text, const Format* format) {
  if (auto place = check_place(last_row, last_col); !place) return place;
  for (const Range& m : merged_) {
    // Both corners are inclusive, and two rectangles overlap when their row spans and their column
    // spans both meet. With rows 0-1 and columns 0-1 merged, a range starting at (1, 1) is refused
    // because they share that cell, while one over columns 2-3 passes because 2 <= 1 is false.
    if (first_row <= m.r2 && m.r1 <= last_row && first_col <= m.c2 && m.c1 <= last_col) {
      return XlsxError{Failure::kWriter, "merged range overlaps an earlier merged range"};
    }
  }
  // The list belongs to this handle, so merges of one sheet have to go through the same Worksheet
  // object to be compared with each other.
  merged_.push_back({first_row, first_col, last_row, last_col});
  const std::string owned(text);
  return checked(worksheet_merge_range(raw_, row_of(first_row), col_of(first_col), row_of(last_row),
                                       col_of(last_col), owned.c_str(), format != nullptr ? format->raw() : nullptr));
}

void Worksheet::freeze_panes(std::uint32_t row, std::uint16_t col) { worksheet_freeze_panes(raw_, row, col); }

// ---- SheetNames --------------------------------------------------------------------------------

std::string SheetNames::take(std::string_view wanted) {
  // Cut to the limit before the first lookup, because two long names that differ only after
  // character 31 end up as the same sheet name.
  std::string name(text::first_code_points(wanted, kMaxSheetNameChars));
  for (unsigned n = 2; taken_.contains(fold(name)); ++n) {
    const std::string suffix = fmt::format(fmt::runtime(suffix_), n);
    // Each try starts again from `wanted`, so suffixes never pile up as "_2_3". For a 31-character
    // name "_2" leaves 29 characters of it and "_10" leaves 28.
    name = fmt::format("{}{}", text::first_code_points(wanted, kMaxSheetNameChars - suffix.size()), suffix);
  }
  // Stored folded, as the lookup above expects: after "Scan" is taken, "scan" is found and becomes
  // "scan_2".
  taken_.insert(fold(name));
  return name;
}

std::string clean_sheet_name(std::string_view wanted, std::string_view fallback) {
  // 28 characters and a three-character suffix such as "_99" make exactly 31, so numbering up to
  // there does not shorten the name again.
  constexpr std::size_t kKeptChars = 28;
  constexpr std::string_view kForbidden = "[]:*?/\\";
  std::string kept;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < wanted.size() && count < kKeptChars) {
    const std::size_t start = pos;
    const auto cp = text::next_code_point(wanted, pos);
    // The ASCII test comes before the cast to char. Without it U+015B would be cut to 0x5B, which
    // is "[", and a legal letter would be dropped. Dropped characters do not use up the 28.
    if (cp && *cp < 0x80 && kForbidden.find(static_cast<char>(*cp)) != std::string_view::npos) continue;
    kept.append(wanted.substr(start, pos - start));
    ++count;
  }
  // Apostrophes go only after the cut, since cutting can leave one at the end that stood in the
  // middle of `wanted`.
  std::string_view name = kept;
  while (!name.empty() && name.front() == '\'') name.remove_prefix(1);
  while (!name.empty() && name.back() == '\'') name.remove_suffix(1);
  // Trimming only decides whether anything visible is left; blanks around a usable name are kept.
  // The fallback is returned unchanged, so it must already be a valid name.
  if (text::trim(name).empty()) return std::string(fallback);
  return std::string(name);
}

// ---- Workbook ----------------------------------------------------------------------------------

XlsxResult<Workbook> Workbook::create(const fs::path& target) {
  // The writer saves by name: it gets the name of a file made exclusively here, which finish()
  // checks it wrote before the rename.
  // When the file cannot be made, the book is still built and finish() answers as the writer
  // would have: it could not create its file.
  auto file = files::SafeWrite::begin(target);
  // A null pointer records that no temporary file could be made; finish() reads it as that
  // failure.
  auto owned = file ? std::make_unique<files::SafeWrite>(std::move(*file)) : nullptr;
  const std::string temp = (owned ? owned->temp_path() : target).string();
  // Zeroed options leave the writer's constant-memory mode off, so cells may be written in any
  // order.
  lxw_workbook_options options{};
  lxw_workbook* raw = workbook_new_opt(temp.c_str(), &options);
  if (raw == nullptr) return writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
  return Workbook(raw, std::move(owned));
}

// The source is left with a null raw_, so its destructor does not free the same workbook again.
Workbook::Workbook(Workbook&& other) noexcept
    : raw_(std::exchange(other.raw_, nullptr)), file_(std::move(other.file_)) {}

Workbook& Workbook::operator=(Workbook&& other) noexcept {
  if (this != &other) {
    // The old book is freed before its pointer is overwritten, or it would leak. The self-check
    // above keeps a self-move from freeing the book it is meant to keep.
    if (raw_ != nullptr) lxw_workbook_free(raw_);
    raw_ = std::exchange(other.raw_, nullptr);
    file_ = std::move(other.file_);
  }
  return *this;
}

Workbook::~Workbook() {
  // Null after a move or after finish(), both of which hand the book on.
  if (raw_ != nullptr) lxw_workbook_free(raw_);
}

Format Workbook::add_format(const FormatSpec& spec) {
  lxw_format* f = workbook_add_format(raw_);
  if (spec.bold) format_set_bold(f);
  if (spec.font_rgb) format_set_font_color(f, static_cast<lxw_color_t>(*spec.font_rgb));
  if (spec.fill_rgb) {
    // The writer paints a plain fill from a solid pattern together with the background colour.
    format_set_pattern(f, LXW_PATTERN_SOLID);
    format_set_bg_color(f, static_cast<lxw_color_t>(*spec.fill_rgb));
  }
  // This sets the horizontal alignment and `top` the vertical one; the writer keeps them apart, so
  // both can be on at once.
  if (spec.center) format_set_align(f, LXW_ALIGN_CENTER);
  if (spec.wrap) format_set_text_wrap(f);
  if (spec.top) format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
  if (spec.thin_border) format_set_border(f, LXW_BORDER_THIN);
  if (spec.font_size > 0) format_set_font_size(f, spec.font_size);
  if (!spec.number_format.empty()) format_set_num_format(f, spec.number_format.c_str());
  return Format(f);
}

XlsxResult<Worksheet> Workbook::add_worksheet(std::string_view name) {
  const std::string owned(name);
  // The writer only says why it refuses a name through this check.
  if (const lxw_error err = workbook_validate_sheet_name(raw_, owned.c_str()); err != LXW_NO_ERROR) {
    return writer_error(err);
  }
  lxw_worksheet* sheet = workbook_add_worksheet(raw_, owned.c_str());
  if (sheet == nullptr) return writer_error(LXW_ERROR_MEMORY_MALLOC_FAILED);
  return Worksheet(sheet);
}

XlsxResult<void> Workbook::finish() {
  // workbook_close frees the workbook whatever happens; the temporary file goes with `file`.
  const std::unique_ptr<files::SafeWrite> file = std::move(file_);
  if (!file) {
    // No close will happen on this path, so the book is freed here, and the exchange keeps the
    // destructor from doing it again.
    lxw_workbook_free(std::exchange(raw_, nullptr));
    return writer_error(LXW_ERROR_CREATING_XLSX_FILE);
  }
  // raw_ is cleared before the call because workbook_close frees the book even when it fails.
  const lxw_error err = workbook_close(std::exchange(raw_, nullptr));
  if (err != LXW_NO_ERROR) {
    // The writer says only that its ZIP stream failed; the system said why.
    if (errno == ENOSPC || errno == EDQUOT) {
      return XlsxError{Failure::kDiskFull, files::disk_full_text(file->target().parent_path())};
    }
    return writer_error(err);
  }
  // Commit comes only after a successful close, so the target is not replaced by a file the writer
  // failed to complete.
  if (auto committed = file->commit(); !committed) return XlsxError{Failure::kRename, committed.error()};
  return {};
}

XlsxResult<Worksheet> set_sheet_name(Workbook& book, std::string_view name) {
  // Excel counts a name in UTF-16 units; the writer counts characters and would let a name with
  // characters beyond the BMP run past the limit.
  std::size_t units = 0;
  // A code point above U+FFFF takes two UTF-16 units: 16 emoji are 16 characters but 32 units, one
  // over the limit of 31. Bytes that do not decode count as one unit.
  for (std::size_t pos = 0; pos < name.size();) {
    const auto cp = text::next_code_point(name, pos);
    units += cp && *cp > 0xFFFF ? 2 : 1;
  }
  auto sheet = name.empty()                     ? XlsxResult<Worksheet>(writer_error(LXW_ERROR_NULL_PARAMETER_IGNORED))
               : units > kMaxSheetNameChars ? XlsxResult<Worksheet>(writer_error(LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED))
                                             : book.add_worksheet(name);
  if (sheet) return sheet;
  // The kind stays kWriter whatever refused the name, so callers see one kind of failure with the
  // name in its text.
  return XlsxError{Failure::kWriter, fmt::format("worksheet.set_name(\"{}\"): {}", name, sheet.error().detail)};
}

Result<void> save_workbook_atomically(Workbook& book) {
  auto saved = book.finish();
  if (saved) return {};
  // A failed rename and a full disk both count as save failures; a writer failure falls through to
  // the build text.
  if (saved.error().kind != Failure::kWriter) return fail(fmt::format(fmt::runtime(kSaveFailed), saved.error().detail));
  return fail(fmt::format(fmt::runtime(kBuildFailed), saved.error().detail));
}

Result<void> xlsx_error_text(const XlsxResult<void>& step) {
  if (step) return {};
  return fail(fmt::format(fmt::runtime(kBuildFailed), step.error().detail));
}

}  // namespace velmora::xlsx
