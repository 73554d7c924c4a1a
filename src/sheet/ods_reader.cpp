#include "sheet/ods_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

#include "sheet/cell_cap.hpp"
#include "sheet/xml_pull.hpp"
#include "sheet/zip_parts.hpp"

namespace velmora::sheet {

namespace {

using detail::XmlPull;

constexpr const char* kContent = "content.xml";
constexpr std::size_t kTableDepth = 4;

// A repeat count, held below the sheet's bounds so that adding it to a position cannot wrap.
std::uint64_t repeat_count(std::optional<std::string_view> value) {
  const unsigned long long n = std::strtoull(std::string(value.value_or("")).c_str(), nullptr, 10);
  return n == 0 ? 1 : std::min<std::uint64_t>(n, kSheetRowLimit + 1);
}

// A cell's value from its attributes; for a text cell without a string value, none: its
// paragraphs hold the text.
std::optional<Cell> attribute_value(const XmlPull& xml) {
  const std::string_view type = xml.attribute("office:value-type").value_or("");
  if (type.empty()) return Cell{};
  if (type == "float" || type == "percentage" || type == "currency") {
    const std::string_view v = xml.attribute("office:value").value_or("");
    double value = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
    return ec == std::errc() && end == v.data() + v.size() ? Cell{value} : Cell{};
  }
  if (type == "date") return IsoDateTime{std::string(xml.attribute("office:date-value").value_or(""))};
  if (type == "time") return IsoDuration{std::string(xml.attribute("office:time-value").value_or(""))};
  if (type == "boolean") return Cell{xml.attribute("office:boolean-value") == "true"};
  if (const auto value = xml.attribute("office:string-value")) return std::string(*value);
  return std::nullopt;
}

// The tables of content.xml: the first <office:document-content>, its first <office:body> and
// that one's first <office:spreadsheet> hold them, each a <table:table> there.
class TableFinder {
 public:
  // True when the element just opened is a table.
  bool opens_table(const XmlPull& xml) {
    const std::size_t depth = xml.depth();
    if (depth <= kPath.size() && depth == matched_ + 1 && !taken_[depth - 1] && xml.name() == kPath[depth - 1]) {
      taken_[depth - 1] = true;
      matched_ = depth;
      return false;
    }
    return depth == kPath.size() + 1 && matched_ == kPath.size() && xml.name() == "table:table";
  }
  void closes(const XmlPull& xml) {
    if (xml.depth() == matched_) --matched_;
  }

 private:
  static constexpr std::array<std::string_view, 3> kPath = {"office:document-content", "office:body",
                                                             "office:spreadsheet"};
  std::size_t matched_ = 0;
  std::array<bool, 3> taken_{};
};

// Rows and cells of one table in order as its tokens arrive, repeats expanded only for cells that
// hold a value; row groups may nest.
class TableWalk {
 public:
  TableWalk(const ReadLimits& limits, std::size_t depth) : limits_(limits), cells_(limits), container_(depth) {}

  // False once the walk failed (`failure`); the table's own close is not passed in.
  bool take(const XmlPull& xml, XmlPull::Token token) {
    const std::size_t depth = xml.depth();
    if (token == XmlPull::Token::kOpen && depth == container_ + 1 && row_depth_ == 0) {
      const std::string_view name = xml.name();
      if (name == "table:table-row") {
        row_depth_ = depth;
        row_repeat_ = repeat_count(xml.attribute("table:number-rows-repeated"));
        col_ = 0;
      } else if (name == "table:table-row-group" || name == "table:table-header-rows" || name == "table:table-rows") {
        container_ = depth;
      } else {
        skip_depth_ = depth;  // nothing inside it is read
        row_depth_ = depth;
      }
      return true;
    }
    if (row_depth_ == 0) {
      if (token == XmlPull::Token::kClose && depth == container_) --container_;
      return true;
    }
    if (token == XmlPull::Token::kClose && depth == row_depth_) {
      if (skip_depth_ == 0) row_ = std::min(row_ + row_repeat_, kSheetRowLimit + 1);
      row_depth_ = skip_depth_ = 0;
      return true;
    }
    if (skip_depth_ != 0) return true;
    if (token == XmlPull::Token::kOpen && depth == row_depth_ + 1) return open_cell(xml);
    if (!in_cell_) return true;
    if (token == XmlPull::Token::kClose && depth == row_depth_ + 1) return close_cell();
    if (collecting_) paragraph(xml, token);
    return true;
  }

  CellRange finish() && { return std::move(cells_).finish(); }
  std::string failure;

 private:
  bool open_cell(const XmlPull& xml) {
    const std::string_view name = xml.name();
    in_cell_ = name == "table:table-cell" || name == "table:covered-table-cell";
    if (!in_cell_) return true;
    repeat_ = repeat_count(xml.attribute("table:number-columns-repeated"));
    auto value = attribute_value(xml);
    collecting_ = !value;
    cell_ = value ? std::move(*value) : Cell{};
    text_.clear();
    paragraphs_ = 0;
    paragraph_depth_ = text_skip_ = 0;
    return true;
  }

  // The text of a paragraph: spans, runs of spaces, tabs and line breaks as they show.
  void paragraph(const XmlPull& xml, XmlPull::Token token) {
    const std::size_t depth = xml.depth();
    const std::size_t cell_depth = row_depth_ + 1;
    if (token == XmlPull::Token::kOpen) {
      if (depth == cell_depth + 1) {
        if (xml.name() != "text:p") return;
        if (paragraphs_++ > 0) text_ += '\n';
        paragraph_depth_ = depth;
        return;
      }
      if (paragraph_depth_ == 0 || text_skip_ != 0) return;
      const std::string_view name = xml.name();
      if (name == "text:s") {
        text_.append(std::min<std::uint64_t>(repeat_count(xml.attribute("text:c")), 1024), ' ');
      } else if (name == "text:tab") {
        text_ += '\t';
      } else if (name == "text:line-break") {
        text_ += '\n';
      } else {
        return;
      }
      text_skip_ = depth;
    } else if (token == XmlPull::Token::kClose) {
      if (depth == text_skip_) text_skip_ = 0;
      if (depth == paragraph_depth_) paragraph_depth_ = 0;
    } else if (paragraph_depth_ != 0 && text_skip_ == 0) {
      text_ += xml.text();
    }
  }

  bool close_cell() {
    in_cell_ = false;
    if (collecting_) cell_ = std::move(text_);
    const std::uint64_t repeat = repeat_;
    if (!std::holds_alternative<std::monostate>(cell_)) {
      if (row_ + row_repeat_ > kSheetRowLimit || col_ + repeat > kSheetColLimit) {
        failure = fmt::format(kDamaged, "셀 위치가 XFD1048576 을 넘습니다");
        return false;
      }
      if (cells_.size() + row_repeat_ * repeat > limits_.max_cells) {
        failure = too_many_cells(limits_);
        return false;
      }
      for (std::uint64_t r = 0; r < row_repeat_; ++r) {
        for (std::uint64_t k = 0; k < repeat; ++k) {
          const auto row = static_cast<std::uint32_t>(row_ + r);
          const auto col = static_cast<std::uint32_t>(col_ + k);
          if (r == 0 && k == 0) {
            cells_.add(row, col, cell_);
          } else {
            cells_.repeat_last(row, col);
          }
        }
      }
    }
    col_ = std::min(col_ + repeat, kSheetRowLimit + 1);
    return true;
  }

  const ReadLimits& limits_;
  CellRange::Builder cells_;
  std::size_t container_;        // the table or the row group whose children are rows
  std::size_t row_depth_ = 0;    // of the open row (or other element passed over); 0 between rows
  std::size_t skip_depth_ = 0;
  std::uint64_t row_ = 0, row_repeat_ = 1, col_ = 0, repeat_ = 1;
  bool in_cell_ = false, collecting_ = false;
  Cell cell_;
  std::string text_;
  std::size_t paragraphs_ = 0;
  std::size_t paragraph_depth_ = 0, text_skip_ = 0;
};

// Streams content.xml token by token to `take`, which answers false to stop early.
template <class Take>
Result<void> scan_content(const ZipParts& zip, const ReadLimits& limits, Take&& take) {
  auto stream = zip.stream(kContent, limits.max_part_bytes);
  if (!stream) return fail(stream.error());
  XmlPull xml([&stream](char* out, std::size_t size) { return stream->read_some(out, size); }, kContent);
  for (;;) {
    auto token = xml.next();
    if (!token) return fail(token.error());
    if (*token == XmlPull::Token::kEnd || !take(xml, *token)) return {};
  }
}

class OdsReader final : public WorkbookReader {
 public:
  OdsReader(ZipParts zip, std::vector<std::string> names, ReadLimits limits)
      : zip_(std::move(zip)), names_(std::move(names)), limits_(limits) {}

  const std::vector<std::string>& sheet_names() const override { return names_; }

  // content.xml read again as it inflates, the table's cells taken and the rest passed over.
  Result<CellRange> range(std::size_t index) const override {
    TableFinder tables;
    std::size_t seen = 0;
    std::optional<TableWalk> walk;
    bool failed = false;
    auto scanned = scan_content(zip_, limits_, [&](const XmlPull& xml, XmlPull::Token token) {
      if (walk) {
        if (token == XmlPull::Token::kClose && xml.depth() == kTableDepth) return false;
        failed = !walk->take(xml, token);
        return !failed;
      }
      if (token == XmlPull::Token::kClose) tables.closes(xml);
      if (token == XmlPull::Token::kOpen && tables.opens_table(xml) && seen++ == index) walk.emplace(limits_, kTableDepth);
      return true;
    });
    if (!scanned) return fail(scanned.error());
    if (failed) return fail(walk->failure);
    if (!walk) return CellRange{};
    return std::move(*walk).finish();
  }

 private:
  ZipParts zip_;
  std::vector<std::string> names_;
  ReadLimits limits_;
};

}  // namespace

Result<Workbook> open_ods(const std::filesystem::path& path, const ReadLimits& limits) {
  auto zip = ZipParts::open(path);
  if (!zip) return fail(kNotWorkbook);
  // The whole part is read once here, so that one not well formed or too large fails to open.
  TableFinder tables;
  std::vector<std::string> names;
  auto scanned = scan_content(*zip, limits, [&](const XmlPull& xml, XmlPull::Token token) {
    if (token == XmlPull::Token::kClose) tables.closes(xml);
    if (token == XmlPull::Token::kOpen && tables.opens_table(xml)) {
      names.emplace_back(xml.attribute("table:name").value_or(""));
    }
    return true;
  });
  if (!scanned) return fail(scanned.error());
  return Workbook(std::make_unique<OdsReader>(std::move(*zip), std::move(names), limits));
}

}  // namespace velmora::sheet
