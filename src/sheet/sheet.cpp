#include "sheet/sheet.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>

#include "sheet/cell_cap.hpp"
#include "sheet/ods_reader.hpp"
#include "sheet/xls_reader.hpp"
#include "sheet/xlsx_reader.hpp"
#include "sheet/zip_parts.hpp"
#include "util/files.hpp"

namespace velmora::sheet {

namespace {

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

namespace {

void put_length(std::string& out, std::uint64_t n) {
  while (n >= 0x80) {
    out += static_cast<char>(0x80 | (n & 0x7F));
    n >>= 7;
  }
  out += static_cast<char>(n);
}

std::string_view text_at(const std::string& texts, std::uint64_t offset) {
  std::uint64_t n = 0;
  int shift = 0;
  auto at = static_cast<std::size_t>(offset);
  for (;;) {
    const auto byte = static_cast<unsigned char>(texts[at++]);
    n |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
    shift += 7;
  }
  return std::string_view(texts).substr(at, static_cast<std::size_t>(n));
}

}  // namespace

Cell CellRange::cell_of(const Record& record) const {
  switch (record.kind) {
    case Kind::kInteger:
      return std::bit_cast<std::int64_t>(record.value);
    case Kind::kNumber:
      return std::bit_cast<double>(record.value);
    case Kind::kFalse:
    case Kind::kTrue:
      return record.kind == Kind::kTrue;
    case Kind::kSerial1900:
    case Kind::kSerial1904:
      return DateTimeSerial{std::bit_cast<double>(record.value), record.kind == Kind::kSerial1904};
    case Kind::kText:
      return std::string(text_at(texts_, record.value));
    case Kind::kIsoDateTime:
      return IsoDateTime{std::string(text_at(texts_, record.value))};
    case Kind::kIsoDuration:
      return IsoDuration{std::string(text_at(texts_, record.value))};
    case Kind::kError:
      return CellError{std::string(text_at(texts_, record.value))};
  }
  return {};
}

const Cell& CellRange::at(std::size_t row, std::size_t col) const {
  static const Cell kEmpty;
  if (row >= height_ || col >= width_) return kEmpty;
  const auto r = static_cast<std::uint32_t>(first_row_ + row);
  const auto c = static_cast<std::uint32_t>(first_col_ + col);
  auto it = std::lower_bound(records_.begin(), records_.end(), std::pair{r, c}, [](const Record& e, const auto& key) {
    return e.row != key.first ? e.row < key.first : e.col < key.second;
  });
  if (it == records_.end() || it->row != r || it->col != c) return kEmpty;
  const auto index = static_cast<std::size_t>(it - records_.begin());
  auto found = looked_up_.find(index);
  if (found == looked_up_.end()) found = looked_up_.emplace(index, cell_of(*it)).first;
  return found->second;
}

std::vector<Cell> CellRange::row(std::size_t row) const {
  std::vector<Cell> out(width_);
  if (row >= height_) return out;
  const auto r = static_cast<std::uint32_t>(first_row_ + row);
  auto it = std::lower_bound(records_.begin(), records_.end(), r,
                             [](const Record& e, std::uint32_t key) { return e.row < key; });
  for (; it != records_.end() && it->row == r; ++it) out[it->col - first_col_] = cell_of(*it);
  return out;
}

std::vector<std::vector<Cell>> CellRange::rows() const {
  std::vector<std::vector<Cell>> out;
  out.reserve(height_);
  for (std::size_t r = 0; r < height_; ++r) out.push_back(row(r));
  return out;
}

CellRange::Entry CellRange::stored_entry(std::size_t index) const {
  const Record& record = records_[index];
  return {record.row, record.col, cell_of(record)};
}

bool CellRange::Builder::push(std::uint32_t row, std::uint32_t col, Kind kind, std::uint64_t value) {
  if (range_.records_.size() >= max_cells_) return false;
  range_.records_.push_back({row, static_cast<std::uint16_t>(col), kind, value});
  return true;
}

std::uint64_t CellRange::Builder::store(std::string_view text) {
  const std::uint64_t at = range_.texts_.size();
  put_length(range_.texts_, text.size());
  range_.texts_ += text;
  return at;
}

bool CellRange::Builder::push_text(std::uint32_t row, std::uint32_t col, Kind kind, std::string_view text) {
  if (range_.records_.size() >= max_cells_) return false;
  return push(row, col, kind, store(text));
}

bool CellRange::Builder::add(std::uint32_t row, std::uint32_t col, const Cell& cell) {
  struct Visitor {
    Builder& b;
    std::uint32_t row, col;
    bool operator()(std::monostate) const { return true; }
    bool operator()(std::int64_t v) const { return b.push(row, col, Kind::kInteger, std::bit_cast<std::uint64_t>(v)); }
    bool operator()(double v) const { return b.add_number(row, col, v); }
    bool operator()(const std::string& v) const { return b.add_text(row, col, v); }
    bool operator()(bool v) const { return b.push(row, col, v ? Kind::kTrue : Kind::kFalse, 0); }
    bool operator()(const DateTimeSerial& v) const { return b.add_serial(row, col, v.serial, v.date1904); }
    bool operator()(const IsoDateTime& v) const { return b.push_text(row, col, Kind::kIsoDateTime, v.text); }
    bool operator()(const IsoDuration& v) const { return b.push_text(row, col, Kind::kIsoDuration, v.text); }
    bool operator()(const CellError& v) const { return b.push_text(row, col, Kind::kError, v.code); }
  };
  return std::visit(Visitor{*this, row, col}, cell);
}

bool CellRange::Builder::add_number(std::uint32_t row, std::uint32_t col, double value) {
  return push(row, col, Kind::kNumber, std::bit_cast<std::uint64_t>(value));
}

bool CellRange::Builder::add_serial(std::uint32_t row, std::uint32_t col, double serial, bool date1904) {
  return push(row, col, date1904 ? Kind::kSerial1904 : Kind::kSerial1900, std::bit_cast<std::uint64_t>(serial));
}

bool CellRange::Builder::add_text(std::uint32_t row, std::uint32_t col, std::string_view text) {
  return push_text(row, col, Kind::kText, text);
}

bool CellRange::Builder::add_shared(std::uint32_t row, std::uint32_t col, std::size_t index, std::string_view text) {
  if (range_.records_.size() >= max_cells_) return false;
  if (index >= shared_at_.size()) shared_at_.resize(index + 1, 0);
  if (shared_at_[index] == 0) shared_at_[index] = store(text) + 1;
  return push(row, col, Kind::kText, shared_at_[index] - 1);
}

bool CellRange::Builder::repeat_last(std::uint32_t row, std::uint32_t col) {
  const Record last = range_.records_.back();
  return push(row, col, last.kind, last.value);
}

CellRange CellRange::Builder::finish() && {
  std::deque<Record>& records = range_.records_;
  const auto before = [](const Record& a, const Record& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; };
  // Stable, so that of two cells for one place the later one stays last and wins below. Readers
  // mostly deliver rows in order, and then the sort (and its buffer) is skipped.
  if (!std::is_sorted(records.begin(), records.end(), before)) {
    std::stable_sort(records.begin(), records.end(), before);
  }
  // In place: of equal places keep the last.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (kept > 0 && records[kept - 1].row == records[i].row && records[kept - 1].col == records[i].col) {
      records[kept - 1] = records[i];
    } else {
      records[kept++] = records[i];
    }
  }
  records.resize(kept);
  if (records.empty()) return std::move(range_);
  std::uint32_t min_col = records.front().col, max_col = min_col;
  for (const Record& e : records) {
    min_col = std::min<std::uint32_t>(min_col, e.col);
    max_col = std::max<std::uint32_t>(max_col, e.col);
  }
  range_.first_row_ = records.front().row;
  range_.first_col_ = min_col;
  range_.height_ = records.back().row - range_.first_row_ + 1;
  range_.width_ = max_col - min_col + 1;
  return std::move(range_);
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

bool is_too_large(std::string_view error) {
  const std::string_view templ = kTooLarge;
  return error.starts_with(templ.substr(0, templ.find("{}")));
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
  if (const auto found = sniff_sheet_format(path); found != format) {
    // A password-protected workbook is sealed in a compound file whatever its name says; the XLS
    // reader tells such a seal from a workbook and says it is one.
    if (found == SheetFormat::kXls) {
      auto sealed = open_xls(path, limits);
      if (!sealed && sealed.error() == kEncrypted) return fail(kEncrypted);
    }
    return fail(kNotWorkbook);
  }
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
