#include "sheet/xls_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include "sheet/biff_records.hpp"
#include "sheet/cell_cap.hpp"
#include "sheet/number_format.hpp"
#include "util/ascii.hpp"
#include "util/compound_file.hpp"
#include "util/files.hpp"

namespace velmora::sheet {

namespace {

using detail::BiffRecord;
using detail::ByteSpan;
using detail::CodepageText;
using detail::FieldReader;
using detail::RecordReader;

// The records read; the rest are passed over.
enum Record : std::uint16_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kDateMode = 0x0022,
  kFilePass = 0x002F,
  kCodePage = 0x0042,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kRString = 0x00D6,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kDimensions = 0x0200,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kRk = 0x027E,
  kFormat = 0x041E,
  kBof = 0x0809,
};

constexpr std::uint16_t kBiff8 = 0x0600, kBiff5 = 0x0500;
constexpr std::uint16_t kDefaultCodepage = 1252;
constexpr std::uint16_t kCachedNotNumber = 0xFFFF;  // the top of a FORMULA's result: no number
enum FormulaResult : std::uint8_t { kResultString = 0, kResultBool = 1, kResultError = 2 };
// Serials past this are no date of years 1 to 9999 whatever the mode.
constexpr double kMaxSerialDays = 1e7;
constexpr std::int64_t kSecondsPerDay = 86'400;

std::string damaged(std::string_view detail) { return fmt::format(kDamaged, detail); }

std::optional<std::string> error_code(std::uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    case 0x2B: return "#GETTING_DATA";
    default: return std::nullopt;
  }
}

// A date or time as the text the workbook shows: "2024-01-05", "2024-01-05 13:30:00" or "13:30:00".
// A date outside years 1 to 9999 stays a number.
Cell date_cell(double serial, DateKind kind, bool date1904) {
  if (!std::isfinite(serial) || std::fabs(serial) > kMaxSerialDays) return serial;
  if (kind == DateKind::kDate) {
    std::string date = serial_date_text({serial, date1904});
    return date.empty() ? Cell{serial} : Cell{IsoDateTime{std::move(date)}};
  }
  // To the nearest second, a time of 23:59:59.6 being the next day's midnight.
  const std::int64_t seconds = std::llround(serial * static_cast<double>(kSecondsPerDay));
  const auto days = static_cast<std::int64_t>(std::floor(static_cast<double>(seconds) / kSecondsPerDay));
  const std::int64_t of_day = seconds - days * kSecondsPerDay;
  std::string time = fmt::format("{:02}:{:02}:{:02}", of_day / 3600, of_day / 60 % 60, of_day % 60);
  if (kind == DateKind::kTime) return IsoDateTime{std::move(time)};
  const std::string date = serial_date_text({static_cast<double>(days), date1904});
  return date.empty() ? Cell{serial} : Cell{IsoDateTime{date + " " + time}};
}

// An RK number: a 30-bit integer or the top 30 bits of a double, either maybe in hundredths.
std::variant<std::int64_t, double> rk_number(std::uint32_t rk) {
  const bool hundredths = (rk & 0x1) != 0;
  double value = 0;
  if ((rk & 0x2) != 0) {
    const std::int64_t whole = static_cast<std::int32_t>(rk) >> 2;
    if (!hundredths) return whole;
    value = static_cast<double>(whole);
  } else {
    value = std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
  }
  return hundredths ? value / 100.0 : value;
}

bool names_stream(const cfb::CfbEntry& entry, std::string_view name) {
  return !entry.storage && entry.path.size() == 1 && text::ascii_equal_ignoring_case(entry.path[0], name);
}

// The workbook stream alone: the file's other bytes are let go before any cell is read.
Result<std::vector<std::uint8_t>> workbook_stream(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail(kNotWorkbook);
  const std::string too_large = fmt::format(kTooLarge, fmt::format("{} MiB 를 넘습니다", kMaxXlsBytes >> 20));
  if (size > kMaxXlsBytes) return fail(too_large);
  auto file = files::read_all(path);
  if (!file) return fail(kNotWorkbook);
  if (file->size() > kMaxXlsBytes) return fail(too_large);
  const ByteSpan bytes(reinterpret_cast<const std::uint8_t*>(file->data()), file->size());
  auto container = cfb::CfbReader::open(bytes);
  if (!container) return fail(damaged(container.error()));
  // "Workbook" in BIFF8 files, "Book" in BIFF5 ones.
  const auto& entries = container->entries();
  auto entry = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return names_stream(e, "Workbook"); });
  if (entry == entries.end()) {
    entry = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return names_stream(e, "Book"); });
  }
  if (entry == entries.end()) {
    // A password-protected .xlsx is such a container too: its zip sealed in "EncryptedPackage".
    const bool sealed = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return names_stream(e, "EncryptedPackage"); });
    return fail(sealed ? kEncrypted : kNotWorkbook);
  }
  auto stream = container->read(entry->path);
  if (!stream) return fail(damaged(stream.error()));
  return std::move(*stream);
}

class XlsReader final : public WorkbookReader {
 public:
  XlsReader(std::vector<std::uint8_t> stream, ReadLimits limits) : stream_(std::move(stream)), limits_(limits) {}

  // The workbook globals: version, sheets, shared strings, formats, date mode, code page.
  Result<void> load() {
    RecordReader records(stream_, 0);
    auto bof = records.next();
    if (!bof) return fail(bof.error());
    if (!*bof || (*bof)->id != kBof) return fail(damaged("BOF 레코드가 없습니다"));
    const std::uint16_t version = FieldReader((*bof)->body).u16();
    if (version != kBiff8 && version != kBiff5) return fail(damaged(fmt::format("BIFF 버전 0x{:04X}", version)));
    biff8_ = version == kBiff8;
    std::map<std::uint16_t, std::string> formats;
    std::vector<std::uint16_t> xf_formats;
    // Sheet names and BIFF5 format codes are read once the code page is known.
    std::vector<ByteSpan> sheet_records, format_records;
    for (;;) {
      auto next = records.next();
      if (!next) return fail(next.error());
      if (!*next || (*next)->id == kEof) break;
      const BiffRecord& record = **next;
      FieldReader in(record.body);
      switch (record.id) {
        case kFilePass:
          return fail(kEncrypted);
        case kCodePage:
          codepage_ = in.u16();
          break;
        case kDateMode:
          date1904_ = in.u16() == 1;
          break;
        case kXf:
          in.skip(2);  // font
          xf_formats.push_back(in.u16());
          break;
        case kFormat:
          format_records.push_back(record.body);
          break;
        case kBoundSheet:
          sheet_records.push_back(record.body);
          break;
        case kSst:
          if (biff8_) {
            auto parts = records.continues();
            parts.insert(parts.begin(), record.body);
            if (auto read = read_shared_strings(std::move(parts)); !read) return read;
          }
          break;
        default:
          break;
      }
    }
    CodepageText convert(codepage_);
    for (ByteSpan body : format_records) {
      FieldReader in(body);
      const std::uint16_t id = in.u16();
      auto code = text(in, biff8_ ? in.u16() : in.u8(), convert);
      if (code) formats[id] = std::move(*code);
    }
    for (ByteSpan body : sheet_records) {
      FieldReader in(body);
      const std::uint32_t offset = in.u32();
      in.skip(2);  // visibility and sheet type: every sheet is listed, as it always was
      auto name = text(in, in.u8(), convert);
      if (!name) return fail(damaged("시트 이름이 잘렸습니다"));
      names_.push_back(std::move(*name));
      offsets_.push_back(offset);
    }
    xf_kinds_.reserve(xf_formats.size());
    for (std::uint16_t id : xf_formats) {
      const auto code = formats.find(id);
      xf_kinds_.push_back(date_kind(id, code == formats.end() ? std::string{} : code->second));
    }
    return {};
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  Result<CellRange> range(std::size_t index) const override {
    RecordReader records(stream_, offsets_[index]);
    auto bof = records.next();
    if (!bof) return fail(bof.error());
    if (!*bof || (*bof)->id != kBof) return fail(damaged(fmt::format("시트 {} 의 위치 {}", names_[index], offsets_[index])));
    CodepageText convert(codepage_);
    SheetCells cells{limits_};
    int depth = 1;  // charts inside a sheet bring BOF and EOF records of their own
    struct {
      std::uint16_t row = 0, col = 0;
      bool pending = false;
    } formula_string;  // where the STRING record after a formula goes
    while (depth > 0) {
      auto next = records.next();
      if (!next) return fail(next.error());
      if (!*next) break;
      const BiffRecord& record = **next;
      if (record.id == kBof || record.id == kEof) {
        depth += record.id == kBof ? 1 : -1;
        continue;
      }
      if (depth != 1) continue;
      FieldReader in(record.body);
      if (record.id == kDimensions) {
        // First row, last row + 1 (32 bits in BIFF8), first column, last column + 1.
        in.skip(biff8_ ? 4 : 2);
        const std::uint64_t rows = biff8_ ? in.u32() : in.u16();
        in.skip(2);
        const std::uint64_t cols = in.u16();
        // A damaged DIMENSIONS record can claim billions of rows: no sheet is that large.
        if (rows > kSheetRowLimit || cols > kSheetColLimit) return fail(damaged(fmt::format("시트 크기 {}×{}", rows, cols)));
        continue;
      }
      if (record.id == kString) {
        if (!formula_string.pending) continue;
        auto parts = records.continues();
        parts.insert(parts.begin(), record.body);
        FieldReader string(std::move(parts));
        auto value = text(string, string.u16(), convert);
        if (value && !cells.add(formula_string.row, formula_string.col, std::move(*value))) return cells.failure;
        formula_string.pending = false;
        continue;
      }
      const std::uint16_t row = in.u16(), col = in.u16();
      switch (record.id) {
        case kNumber: {
          const std::uint16_t xf = in.u16();
          if (!cells.add(row, col, number_cell(in.f64(), xf))) return cells.failure;
          break;
        }
        case kRk: {
          const std::uint16_t xf = in.u16();
          if (!cells.add(row, col, rk_cell(in.u32(), xf))) return cells.failure;
          break;
        }
        case kMulRk: {
          // Column-first, (xf, rk) pairs, last column: as many pairs as the body holds.
          const std::size_t pairs = record.body.size() >= 6 ? (record.body.size() - 6) / 6 : 0;
          for (std::size_t i = 0; i < pairs; ++i) {
            const std::uint16_t xf = in.u16();
            if (!cells.add(row, col + i, rk_cell(in.u32(), xf))) return cells.failure;
          }
          break;
        }
        case kLabelSst: {
          in.skip(2);
          const std::uint32_t at = in.u32();
          if (in.ok() && at < shared_.size() && !cells.add_shared(row, col, at, shared_[at])) return cells.failure;
          break;
        }
        case kLabel:
        case kRString: {
          in.skip(2);
          auto label = text(in, in.u16(), convert);
          if (label && !cells.add(row, col, std::move(*label))) return cells.failure;
          break;
        }
        case kBoolErr: {
          in.skip(2);
          const std::uint8_t value = in.u8();
          if (!cells.add(row, col, in.u8() == 0 ? Cell{value != 0} : error_cell(value))) return cells.failure;
          break;
        }
        case kFormula: {
          // The cached result: a double, or (top 16 bits all set) a kind byte and a value byte.
          const std::uint16_t xf = in.u16();
          const std::uint64_t result = in.u64();
          const auto kind = static_cast<std::uint8_t>(result);
          const auto value = static_cast<std::uint8_t>(result >> 16);
          formula_string.pending = false;
          if (result >> 48 != kCachedNotNumber) {
            if (!cells.add(row, col, number_cell(std::bit_cast<double>(result), xf))) return cells.failure;
          } else if (kind == kResultString) {
            formula_string = {row, col, true};
          } else if (kind == kResultBool || kind == kResultError) {
            if (!cells.add(row, col, kind == kResultBool ? Cell{value != 0} : error_cell(value))) return cells.failure;
          }
          break;
        }
        default:
          break;
      }
    }
    return std::move(cells.builder).finish();
  }

 private:
  // The cells of one sheet so far, within the cap and the largest sheet.
  struct SheetCells {
    const ReadLimits& limits;
    CellRange::Builder builder{limits};
    Error failure;
    bool add(std::uint32_t row, std::size_t col, const Cell& cell) {
      return within(col) && kept(builder.add(row, static_cast<std::uint32_t>(col), cell));
    }
    bool add_shared(std::uint32_t row, std::size_t col, std::size_t index, std::string_view text) {
      return within(col) && kept(builder.add_shared(row, static_cast<std::uint32_t>(col), index, text));
    }
    bool within(std::size_t col) {
      if (col < kSheetColLimit) return true;
      failure = fail(damaged("열이 XFD 를 넘습니다"));
      return false;
    }
    bool kept(bool added) {
      if (!added) failure = fail(too_many_cells(limits));
      return added;
    }
  };

  Result<void> read_shared_strings(std::vector<ByteSpan> parts) {
    FieldReader in(std::move(parts));
    in.skip(4);  // total uses
    const std::uint32_t unique = in.u32();
    // Each string takes three bytes at least: no count past that is believed.
    shared_.reserve(std::min<std::size_t>(unique, stream_.size() / 3));
    for (std::uint32_t i = 0; i < unique && in.ok() && !in.at_end(); ++i) {
      auto text = in.unicode_chars(in.u16());
      if (!text) return fail(damaged(fmt::format("공유 문자열 {} 이 잘렸습니다", i)));
      shared_.push_back(std::move(*text));
    }
    return {};
  }

  // A string of `count` characters: Unicode in BIFF8, the code page's bytes in BIFF5.
  std::optional<std::string> text(FieldReader& in, std::size_t count, CodepageText& convert) const {
    return biff8_ ? in.unicode_chars(count) : in.codepage_chars(count, convert);
  }

  DateKind kind_of(std::uint16_t xf) const { return xf < xf_kinds_.size() ? xf_kinds_[xf] : DateKind::kNone; }

  Cell number_cell(double value, std::uint16_t xf) const {
    const DateKind kind = kind_of(xf);
    return kind == DateKind::kNone ? Cell{value} : date_cell(value, kind, date1904_);
  }

  Cell rk_cell(std::uint32_t rk, std::uint16_t xf) const {
    const auto number = rk_number(rk);
    if (const auto* whole = std::get_if<std::int64_t>(&number); whole != nullptr && kind_of(xf) == DateKind::kNone) {
      return *whole;
    }
    return number_cell(std::visit([](auto v) { return static_cast<double>(v); }, number), xf);
  }

  static Cell error_cell(std::uint8_t code) {
    auto text = error_code(code);
    return text ? Cell{CellError{*text}} : Cell{};
  }

  std::vector<std::uint8_t> stream_;
  ReadLimits limits_;
  bool biff8_ = true;
  bool date1904_ = false;
  std::uint16_t codepage_ = kDefaultCodepage;
  std::vector<std::string> names_;
  std::vector<std::uint32_t> offsets_;
  std::vector<std::string> shared_;
  std::vector<DateKind> xf_kinds_;
};

}  // namespace

Result<Workbook> open_xls(const std::filesystem::path& path, const ReadLimits& limits) {
  auto stream = workbook_stream(path);
  if (!stream) return fail(stream.error());
  auto reader = std::make_unique<XlsReader>(std::move(*stream), limits);
  if (auto loaded = reader->load(); !loaded) return fail(loaded.error());
  return Workbook(std::move(reader));
}

}  // namespace velmora::sheet
