// Workbooks as paragraphs: one per row with text, "[sheet] cell | cell | ...", every sheet in order.
#include <charconv>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "read/read_kinds.hpp"
#include "sheet/sheet.hpp"
#include "util/text.hpp"

namespace velmora::read::detail {

namespace {

// The shortest decimal that reads back as the same double, never in exponent form.
std::string shortest_decimal(double value) {
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::string{};
}

// The message for a sheet the reader refused for its size, or nothing for any other failure.
std::optional<std::string> size_refusal(const std::filesystem::path& path, const std::string& sheet,
                                        const std::string& error) {
  if (!sheet::is_too_large(error)) return std::nullopt;
  const sheet::ReadLimits limits;
  const std::string file = text::to_valid_utf8(path.filename().string());
  if (error.find("MiB") != std::string::npos) {
    return fmt::format(fmt::runtime(kSheetTooLarge), file, sheet, limits.max_part_bytes >> 20);
  }
  return fmt::format(fmt::runtime(kSheetTooManyCells), file, sheet, limits.max_cells);
}

}  // namespace

std::string standard_cell_text(const sheet::Cell& cell) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return shortest_decimal(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const sheet::DateTimeSerial& v) const { return shortest_decimal(v.serial); }
    std::string operator()(const sheet::IsoDateTime& v) const { return v.text; }
    std::string operator()(const sheet::IsoDuration& v) const { return v.text; }
    std::string operator()(const sheet::CellError& v) const { return v.code; }
  };
  return std::visit(Visitor{}, cell);
}

Result<TextDocument> read_sheet_text(const std::filesystem::path& path) {
  auto workbook = sheet::open_workbook(path);
  if (!workbook) return fail(fmt::format(fmt::runtime(kCannotOpenSheet), workbook.error()));
  TextDocument doc{"xlsx", TextSource::Text, {}, {}};
  const std::vector<std::string>& names = workbook->sheet_names();
  for (std::size_t index = 0; index < names.size(); ++index) {
    auto range = workbook->range(index);
    if (!range) {
      // A sheet too large to read must not pass for an empty one: its rows may be the data.
      if (auto refused = size_refusal(path, names[index], range.error())) return fail(std::move(*refused));
      continue;  // a damaged sheet is passed over
    }
    // By stored cells, not by the rectangle: two far corners make a huge rectangle of nothing.
    std::string joined;
    std::uint32_t joined_row = 0;
    const auto flush = [&] {
      if (!joined.empty()) doc.paragraphs.push_back(fmt::format("[{}] {}", names[index], joined));
      joined.clear();
    };
    for (std::size_t i = 0; i < range->stored(); ++i) {
      const sheet::CellRange::Entry entry = range->stored_entry(i);
      if (entry.row != joined_row) flush();
      joined_row = entry.row;
      const std::string cell = standard_cell_text(entry.cell);
      const std::string_view trimmed = text::trim(cell);
      if (trimmed.empty()) continue;
      if (!joined.empty()) joined += " | ";
      joined += trimmed;
    }
    flush();
  }
  return doc;
}

}  // namespace velmora::read::detail
