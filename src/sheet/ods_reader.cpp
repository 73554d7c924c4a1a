#include "sheet/ods_reader.hpp"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "sheet/cell_cap.hpp"
#include "sheet/zip_parts.hpp"

namespace velmora::sheet {

namespace {

constexpr std::uint64_t kMaxRows = 1048576;
constexpr std::uint64_t kMaxCols = 16384;

std::string_view name_of(const pugi::xml_node& node) { return node.name(); }

// A repeat count, held below the sheet's bounds so that adding it to a position cannot wrap.
std::uint64_t repeat_count(const pugi::xml_node& node, const char* attribute) {
  const unsigned long long n = std::strtoull(node.attribute(attribute).value(), nullptr, 10);
  return n == 0 ? 1 : std::min<std::uint64_t>(n, kMaxRows + 1);
}

// The text of a paragraph: spans, runs of spaces, tabs and line breaks as they show.
void paragraph_text(const pugi::xml_node& node, std::string& out) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else if (name_of(c) == "text:s") {
      out.append(std::min<std::uint64_t>(repeat_count(c, "text:c"), 1024), ' ');
    } else if (name_of(c) == "text:tab") {
      out += '\t';
    } else if (name_of(c) == "text:line-break") {
      out += '\n';
    } else if (c.type() == pugi::node_element) {
      paragraph_text(c, out);
    }
  }
}

Cell read_cell(const pugi::xml_node& cell) {
  const std::string_view type = cell.attribute("office:value-type").value();
  if (type.empty()) return {};
  if (type == "float" || type == "percentage" || type == "currency") {
    const std::string_view v = cell.attribute("office:value").value();
    double value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    return ec == std::errc() && end == v.data() + v.size() ? Cell{value} : Cell{};
  }
  if (type == "date") return IsoDateTime{cell.attribute("office:date-value").value()};
  if (type == "time") return IsoDuration{cell.attribute("office:time-value").value()};
  if (type == "boolean") return std::string_view(cell.attribute("office:boolean-value").value()) == "true";
  if (pugi::xml_attribute value = cell.attribute("office:string-value")) return std::string(value.value());
  std::string text;
  bool first = true;
  for (pugi::xml_node p : cell.children("text:p")) {
    if (!first) text += '\n';
    first = false;
    paragraph_text(p, text);
  }
  return text;
}

class OdsReader final : public WorkbookReader {
 public:
  OdsReader(pugi::xml_document doc, ReadLimits limits) : doc_(std::move(doc)), limits_(limits) {
    const pugi::xml_node spreadsheet = doc_.child("office:document-content").child("office:body").child("office:spreadsheet");
    for (pugi::xml_node table : spreadsheet.children("table:table")) {
      tables_.push_back(table);
      names_.emplace_back(table.attribute("table:name").value());
    }
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  Result<CellRange> range(std::size_t index) const override {
    Walk walk{limits_};
    if (!walk.rows(tables_[index])) return fail(walk.failure);
    return CellRange(std::move(walk.entries));
  }

 private:
  // Rows and cells in order, repeats expanded only for cells that hold a value.
  struct Walk {
    const ReadLimits& limits;
    std::vector<CellRange::Entry> entries;
    std::uint64_t row = 0;
    std::string failure;

    bool rows(const pugi::xml_node& parent) {
      for (pugi::xml_node node : parent.children()) {
        const std::string_view name = name_of(node);
        if (name == "table:table-row") {
          const std::uint64_t repeat = repeat_count(node, "table:number-rows-repeated");
          if (!cells(node, repeat)) return false;
          row = std::min(row + repeat, kMaxRows + 1);
        } else if (name == "table:table-row-group" || name == "table:table-header-rows" ||
                   name == "table:table-rows") {
          if (!rows(node)) return false;
        }
      }
      return true;
    }

    bool cells(const pugi::xml_node& row_node, std::uint64_t row_repeat) {
      std::uint64_t col = 0;
      for (pugi::xml_node c : row_node.children()) {
        const std::string_view name = name_of(c);
        if (name != "table:table-cell" && name != "table:covered-table-cell") continue;
        const std::uint64_t repeat = repeat_count(c, "table:number-columns-repeated");
        Cell cell = read_cell(c);
        if (!std::holds_alternative<std::monostate>(cell)) {
          if (row + row_repeat > kMaxRows || col + repeat > kMaxCols) {
            failure = fmt::format(kDamaged, "셀 위치가 XFD1048576 을 넘습니다");
            return false;
          }
          if (entries.size() + row_repeat * repeat > limits.max_cells) {
            failure = too_many_cells(limits);
            return false;
          }
          for (std::uint64_t r = 0; r < row_repeat; ++r) {
            for (std::uint64_t k = 0; k < repeat; ++k) {
              entries.push_back({static_cast<std::uint32_t>(row + r), static_cast<std::uint32_t>(col + k), cell});
            }
          }
        }
        col = std::min(col + repeat, kMaxRows + 1);
      }
      return true;
    }
  };

  pugi::xml_document doc_;
  ReadLimits limits_;
  std::vector<pugi::xml_node> tables_;
  std::vector<std::string> names_;
};

}  // namespace

Result<Workbook> open_ods(const std::filesystem::path& path, const ReadLimits& limits) {
  auto zip = ZipParts::open(path);
  if (!zip) return fail(kNotWorkbook);
  auto bytes = zip->read("content.xml", limits.max_part_bytes);
  if (!bytes) return fail(bytes.error());
  pugi::xml_document doc;
  const auto parsed = doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) return fail(fmt::format(kDamaged, fmt::format("content.xml: {}", parsed.description())));
  return Workbook(std::make_unique<OdsReader>(std::move(doc), limits));
}

}  // namespace velmora::sheet
