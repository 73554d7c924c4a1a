#include "sheet/xlsx_reader.hpp"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>

#include "sheet/cell_cap.hpp"
#include "sheet/zip_parts.hpp"
#include "util/text.hpp"

namespace velmora::sheet {

namespace {

constexpr std::uint32_t kMaxRows = 1048576;
constexpr std::uint32_t kMaxCols = 16384;  // XFD

// Element names compared without their namespace prefix ("x:c" is "c").
std::string_view local(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element && local(c) == name) return c;
  }
  return {};
}

pugi::xml_attribute attr(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_attribute a : node.attributes()) {
    std::string_view n = a.name();
    const auto colon = n.find(':');
    if ((colon == std::string_view::npos ? n : n.substr(colon + 1)) == name) return a;
  }
  return {};
}

// No DTD is read: pugixml never loads external entities, and doctype nodes are skipped.
Result<pugi::xml_document> parse(const std::string& bytes, const std::string& part) {
  pugi::xml_document doc;
  const auto parsed = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
  if (!parsed) return fail(fmt::format(kDamaged, fmt::format("{}: {}", part, parsed.description())));
  return doc;
}

// How many unprefixed <c> elements the text seems to hold: a size hint, so that a large sheet's
// cells are not copied each time their vector grows.
std::uint64_t count_cell_tags(std::string_view xml) {
  std::uint64_t n = 0;
  for (std::size_t at = xml.find("<c"); at != std::string_view::npos; at = xml.find("<c", at + 2)) {
    const char next = at + 2 < xml.size() ? xml[at + 2] : '\0';
    if (next == ' ' || next == '>' || next == '/') ++n;
  }
  return n;
}

// A string item's text: its own <t>, or its rich runs joined; phonetic runs are left out.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Text runs escape characters XML cannot carry as "_xHHHH_" (a carriage return is "_x000D_", and
// "_x005F_" is a literal underscore): each such escape becomes its character.
std::string decode_escapes(std::string_view s) {
  constexpr std::size_t kEscapeSize = 7;  // _xHHHH_
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '_' && i + kEscapeSize <= s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      char32_t cp = 0;
      bool hex = true;
      for (std::size_t k = 2; k < 6 && hex; ++k) {
        const int d = hex_digit(s[i + k]);
        hex = d >= 0;
        cp = cp * 16 + static_cast<char32_t>(d);
      }
      if (hex) {
        text::append_utf8(out, cp >= 0xD800 && cp <= 0xDFFF ? U'\uFFFD' : cp);
        i += kEscapeSize;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

std::string item_text(const pugi::xml_node& item) {
  std::string out;
  for (pugi::xml_node c : item.children()) {
    if (c.type() != pugi::node_element) continue;
    if (local(c) == "t") {
      out += decode_escapes(c.text().get());
    } else if (local(c) == "r") {
      out += decode_escapes(child(c, "t").text().get());
    }
  }
  return out;
}

// "BC12" -> zero-based row 11, column 54; none past XFD1048576 or when malformed.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_ref(std::string_view ref) {
  std::size_t i = 0;
  std::uint64_t col = 0;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
    col = col * 26 + static_cast<std::uint64_t>(std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    if (col > kMaxCols) return std::nullopt;
    ++i;
  }
  std::uint64_t row = 0;
  const std::size_t digits = i;
  while (i < ref.size() && std::isdigit(static_cast<unsigned char>(ref[i]))) {
    row = row * 10 + static_cast<std::uint64_t>(ref[i] - '0');
    if (row > kMaxRows) return std::nullopt;
    ++i;
  }
  if (col == 0 || row == 0 || i == digits || i != ref.size()) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(row - 1), static_cast<std::uint32_t>(col - 1)};
}

std::optional<double> parse_number(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Workbook-relative targets: "worksheets/sheet1.xml" lives under "xl/"; "/xl/..." is from the root.
std::string resolve_target(std::string target) {
  if (!target.empty() && target.front() == '/') return target.substr(1);
  std::string base = "xl";
  while (target.rfind("../", 0) == 0) {
    target = target.substr(3);
    base.clear();
  }
  return base.empty() ? target : base + "/" + target;
}

class XlsxReader final : public WorkbookReader {
 public:
  XlsxReader(ZipParts zip, ReadLimits limits) : zip_(std::move(zip)), limits_(limits) {}

  Result<void> load() {
    auto workbook = read_xml("xl/workbook.xml");
    if (!workbook) return fail(workbook.error());
    const pugi::xml_node root = workbook->document_element();
    const std::string_view date1904 = attr(child(root, "workbookPr"), "date1904").value();
    date1904_ = date1904 == "1" || date1904 == "true";

    std::map<std::string, std::string> targets;
    if (zip_.has("xl/_rels/workbook.xml.rels")) {
      auto rels = read_xml("xl/_rels/workbook.xml.rels");
      if (!rels) return fail(rels.error());
      for (pugi::xml_node rel : rels->document_element().children()) {
        if (local(rel) == "Relationship") targets[rel.attribute("Id").value()] = resolve_target(rel.attribute("Target").value());
      }
    }
    for (pugi::xml_node sheet : child(root, "sheets").children()) {
      if (local(sheet) != "sheet") continue;
      auto target = targets.find(attr(sheet, "id").value());  // r:id
      names_.emplace_back(sheet.attribute("name").value());
      parts_.push_back(target == targets.end() ? std::string{} : target->second);
    }
    if (auto r = load_shared_strings(); !r) return r;
    return load_styles();
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  Result<CellRange> range(std::size_t index) const override {
    const std::string& part = parts_[index];
    if (part.empty() || !zip_.has(part)) return fail(fmt::format(kDamaged, names_[index] + " 시트 없음"));
    auto entries = read_entries(part);
    if (!entries) return fail(entries.error());
    return CellRange(std::move(*entries));
  }

 private:
  // The sheet's cells. The part is parsed in place and both it and its document are gone before
  // the caller builds the range, so a large sheet is not held three times over.
  Result<std::vector<CellRange::Entry>> read_entries(const std::string& part) const {
    auto bytes = zip_.read(part, limits_.max_part_bytes);
    if (!bytes) return fail(bytes.error());
    std::vector<CellRange::Entry> entries;
    entries.reserve(std::min<std::uint64_t>(count_cell_tags(*bytes), limits_.max_cells));
    pugi::xml_document doc;
    const auto parsed = doc.load_buffer_inplace(bytes->data(), bytes->size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) return fail(fmt::format(kDamaged, fmt::format("{}: {}", part, parsed.description())));
    std::uint32_t next_row = 0;
    for (pugi::xml_node row : child(doc.document_element(), "sheetData").children()) {
      if (local(row) != "row") continue;
      std::uint32_t row_index = next_row;
      if (pugi::xml_attribute r = row.attribute("r")) {
        const unsigned long long n = std::strtoull(r.value(), nullptr, 10);
        if (n == 0 || n > kMaxRows) return fail(fmt::format(kDamaged, fmt::format("행 번호 {}", r.value())));
        row_index = static_cast<std::uint32_t>(n - 1);
      }
      next_row = row_index + 1;
      std::uint32_t next_col = 0;
      for (pugi::xml_node c : row.children()) {
        if (local(c) != "c") continue;
        std::uint32_t r = row_index, col = next_col;
        if (pugi::xml_attribute ref = c.attribute("r")) {
          const auto place = parse_ref(ref.value());
          if (!place) return fail(fmt::format(kDamaged, fmt::format("셀 위치 {}", ref.value())));
          r = place->first;
          col = place->second;
        }
        if (col >= kMaxCols) return fail(fmt::format(kDamaged, "열이 XFD 를 넘습니다"));
        next_col = col + 1;
        if (!keep_cell(entries, limits_, r, col, read_cell(c))) return fail(too_many_cells(limits_));
      }
    }
    return entries;
  }

  Result<pugi::xml_document> read_xml(const std::string& part) const {
    auto bytes = zip_.read(part, limits_.max_part_bytes);
    if (!bytes) return fail(bytes.error());
    return parse(*bytes, part);
  }

  Result<void> load_shared_strings() {
    if (!zip_.has("xl/sharedStrings.xml")) return {};
    auto doc = read_xml("xl/sharedStrings.xml");
    if (!doc) return fail(doc.error());
    for (pugi::xml_node si : doc->document_element().children()) {
      if (local(si) == "si") shared_.push_back(item_text(si));
    }
    return {};
  }

  Result<void> load_styles() {
    if (!zip_.has("xl/styles.xml")) return {};
    auto doc = read_xml("xl/styles.xml");
    if (!doc) return fail(doc.error());
    const pugi::xml_node root = doc->document_element();
    std::map<int, std::string> codes;
    for (pugi::xml_node f : child(root, "numFmts").children()) {
      if (local(f) == "numFmt") codes[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    }
    for (pugi::xml_node xf : child(root, "cellXfs").children()) {
      if (local(xf) != "xf") continue;
      const int id = xf.attribute("numFmtId").as_int();
      auto code = codes.find(id);
      date_styles_.push_back(is_date_format(id, code == codes.end() ? std::string{} : code->second));
    }
    return {};
  }

  Cell read_cell(const pugi::xml_node& c) const {
    const std::string_view type = c.attribute("t").value();
    const pugi::xml_node v = child(c, "v");
    if (type == "inlineStr") return std::string(item_text(child(c, "is")));
    if (!v) return {};
    const std::string_view text = v.text().get();
    if (type == "s") {
      const unsigned long index = std::strtoul(std::string(text).c_str(), nullptr, 10);
      return index < shared_.size() ? Cell{shared_[index]} : Cell{};
    }
    if (type == "str") return std::string(text);
    if (type == "b") return text == "1" || text == "true";
    if (type == "e") return CellError{std::string(text)};
    if (type == "d") return IsoDateTime{std::string(text)};
    const auto number = parse_number(text);
    if (!number) return std::string(text);
    const std::size_t style = c.attribute("s").as_uint();
    if (style < date_styles_.size() && date_styles_[style]) return DateTimeSerial{*number, date1904_};
    return *number;
  }

  ZipParts zip_;
  ReadLimits limits_;
  bool date1904_ = false;
  std::vector<std::string> names_;
  std::vector<std::string> parts_;
  std::vector<std::string> shared_;
  std::vector<bool> date_styles_;
};

}  // namespace

Result<Workbook> open_xlsx(const std::filesystem::path& path, const ReadLimits& limits) {
  auto zip = ZipParts::open(path);
  if (!zip) return fail(kNotWorkbook);
  auto reader = std::make_unique<XlsxReader>(std::move(*zip), limits);
  if (auto loaded = reader->load(); !loaded) return fail(loaded.error());
  return Workbook(std::move(reader));
}

}  // namespace velmora::sheet
