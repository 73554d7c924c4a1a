#include "sheet/sheet.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "sheet/ods_reader.hpp"
#include "sheet/xls_reader.hpp"
#include "sheet/xlsx_reader.hpp"
#include "sheet/zip_parts.hpp"
#include "util/files.hpp"

namespace velmora::sheet {

namespace {

bool is_empty(const Cell& cell) { return std::holds_alternative<std::monostate>(cell); }

bool has_ole_signature(const std::filesystem::path& path) {
  static constexpr std::array<unsigned char, 8> kOle = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  auto fd = files::open_regular(path);
  if (!fd) return false;
  std::array<char, 8> head{};
  if (::read(fd->get(), head.data(), head.size()) != static_cast<ssize_t>(head.size())) return false;
  return std::equal(kOle.begin(), kOle.end(), head.begin(),
                    [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

constexpr const char* kOdsMime = "application/vnd.oasis.opendocument.spreadsheet";

}  // namespace

CellRange::CellRange(std::vector<Entry> entries) : entries_(std::move(entries)) {
  std::erase_if(entries_, [](const Entry& e) { return is_empty(e.cell); });
  const auto before = [](const Entry& a, const Entry& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; };
  // Stable, so that of two entries for one place the later one stays last and wins below. Readers
  // mostly deliver rows in order, and then the sort (and its buffer) is skipped.
  if (!std::is_sorted(entries_.begin(), entries_.end(), before)) {
    std::stable_sort(entries_.begin(), entries_.end(), before);
  }
  // In place: of equal places keep the last.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (kept > 0 && entries_[kept - 1].row == entries_[i].row && entries_[kept - 1].col == entries_[i].col) {
      entries_[kept - 1] = std::move(entries_[i]);
    } else {
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
  }
  entries_.resize(kept);
  entries_.shrink_to_fit();
  if (entries_.empty()) return;
  std::uint32_t min_col = entries_.front().col, max_col = min_col;
  for (const Entry& e : entries_) {
    min_col = std::min(min_col, e.col);
    max_col = std::max(max_col, e.col);
  }
  first_row_ = entries_.front().row;
  first_col_ = min_col;
  height_ = entries_.back().row - first_row_ + 1;
  width_ = max_col - min_col + 1;
}

const Cell& CellRange::at(std::size_t row, std::size_t col) const {
  static const Cell kEmpty;
  if (row >= height_ || col >= width_) return kEmpty;
  const auto r = static_cast<std::uint32_t>(first_row_ + row);
  const auto c = static_cast<std::uint32_t>(first_col_ + col);
  auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair{r, c}, [](const Entry& e, const auto& key) {
    return e.row != key.first ? e.row < key.first : e.col < key.second;
  });
  if (it == entries_.end() || it->row != r || it->col != c) return kEmpty;
  return it->cell;
}

std::vector<Cell> CellRange::row(std::size_t row) const {
  std::vector<Cell> out(width_);
  if (row >= height_) return out;
  const auto r = static_cast<std::uint32_t>(first_row_ + row);
  auto it = std::lower_bound(entries_.begin(), entries_.end(), r,
                             [](const Entry& e, std::uint32_t key) { return e.row < key; });
  for (; it != entries_.end() && it->row == r; ++it) out[it->col - first_col_] = it->cell;
  return out;
}

std::vector<std::vector<Cell>> CellRange::rows() const {
  std::vector<std::vector<Cell>> out;
  out.reserve(height_);
  for (std::size_t r = 0; r < height_; ++r) out.push_back(row(r));
  return out;
}

Result<CellRange> Workbook::range(std::size_t index) const {
  if (index >= sheet_names().size()) return fail("시트를 찾을 수 없습니다");
  return reader_->range(index);
}

Result<CellRange> Workbook::range(const std::string& name) const {
  const auto& names = sheet_names();
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return fail("시트를 찾을 수 없습니다: " + name);
  return reader_->range(static_cast<std::size_t>(it - names.begin()));
}

std::optional<SheetFormat> sniff_sheet_format(const std::filesystem::path& path) {
  if (has_ole_signature(path)) return SheetFormat::kXls;
  auto zip = ZipParts::open(path);
  if (!zip) return std::nullopt;
  if (zip->has("xl/workbook.xml")) return SheetFormat::kXlsx;
  if (zip->has("mimetype")) {
    auto mime = zip->read("mimetype", 1024);
    if (mime && *mime == kOdsMime) return SheetFormat::kOds;
  }
  return std::nullopt;
}

Result<Workbook> open_workbook(const std::filesystem::path& path, const ReadLimits& limits) {
  if (auto refused = files::refuse_irregular(path)) return fail(std::move(*refused));
  const auto format = sniff_sheet_format(path);
  if (!format) return fail(kNotWorkbook);
  return open_workbook(path, *format, limits);
}

Result<Workbook> open_workbook(const std::filesystem::path& path, SheetFormat format, const ReadLimits& limits) {
  if (auto refused = files::refuse_irregular(path)) return fail(std::move(*refused));
  if (sniff_sheet_format(path) != format) return fail(kNotWorkbook);
  switch (format) {
    case SheetFormat::kXlsx:
      return open_xlsx(path, limits);
    case SheetFormat::kOds:
      return open_ods(path, limits);
    case SheetFormat::kXls:
      return open_xls(path, limits);
  }
  return fail(kNotWorkbook);
}

}  // namespace velmora::sheet
