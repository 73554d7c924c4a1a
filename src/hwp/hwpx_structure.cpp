// HWPX sections through pugixml. Elements are matched by local name, whatever their prefix.
// Walks are iterative; only tables and nested sub-lists recurse, at most kMaxNesting deep.
#include <pugixml.hpp>

#include <charconv>

#include "hwp/raw_items.hpp"

namespace velmora::hwp::detail {
namespace {

constexpr std::size_t kMaxShapeId = 65535;
constexpr unsigned kXmlOptions = pugi::parse_default | pugi::parse_ws_pcdata;

std::string_view local_name(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::uint64_t number(const pugi::xml_node& node, const char* attribute, std::uint64_t fallback) {
  const std::string_view text = node.attribute(attribute).as_string();
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) return UINT64_MAX;
  if (error != std::errc() || end != text.data() + text.size()) return fallback;
  return value;
}

pugi::xml_node child_named(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node child : node.children()) {
    if (local_name(child) == name) return child;
  }
  return {};
}

// The next node of `root`'s subtree in document order; its children are passed over when `skip`.
pugi::xml_node next_node(pugi::xml_node node, const pugi::xml_node& root, bool skip) {
  if (!skip && node.first_child()) return node.first_child();
  while (node && node != root) {
    if (node.next_sibling()) return node.next_sibling();
    node = node.parent();
  }
  return {};
}

bool is_spacing(std::string_view name) {
  return name == "tab" || name == "lineBreak" || name == "fwSpace" || name == "nbSpace";
}

class SectionReader {
 public:
  explicit SectionReader(const OutlineLevels& levels) : levels_(levels) {}

  RawList list(const pugi::xml_node& holder, std::size_t depth) {
    RawList out;
    for (pugi::xml_node child : holder.children()) {
      if (local_name(child) == "p") paragraph(child, depth, out);
    }
    return out;
  }

 private:
  void paragraph(const pugi::xml_node& p, std::size_t depth, RawList& out) {
    RawItem item;
    const std::uint64_t shape = number(p, "paraPrIDRef", UINT64_MAX);
    if (shape < levels_.size()) item.level = levels_[shape];
    RawList nested;
    for (pugi::xml_node node = p.first_child(); node;) {
      const std::string_view name = local_name(node);
      bool skip = true;
      if (name == "t") {
        append_text(node, item.text);
      } else if (name == "tbl") {
        if (depth < kMaxNesting) nested.push_back(RawItem{.table = std::make_unique<RawTable>(table(node, depth + 1))});
      } else if (name == "p") {
        if (depth < kMaxNesting) paragraph(node, depth + 1, nested);
      } else {
        skip = false;
      }
      node = next_node(node, p, skip);
    }
    out.push_back(std::move(item));
    for (RawItem& n : nested) out.push_back(std::move(n));
  }

  static void append_text(const pugi::xml_node& t, std::string& out) {
    for (pugi::xml_node node = t.first_child(); node; node = next_node(node, t, false)) {
      if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
        out += node.value();
      } else if (node.type() == pugi::node_element && is_spacing(local_name(node))) {
        out += ' ';
      }
    }
  }

  RawTable table(const pugi::xml_node& tbl, std::size_t depth) {
    RawTable table;
    table.rows = number(tbl, "rowCnt", 0);
    table.columns = number(tbl, "colCnt", 0);
    for (pugi::xml_node child : tbl.children()) {
      const std::string_view name = local_name(child);
      if (name == "caption") {
        table.has_caption = true;
        table.caption = list(child_named(child, "subList"), depth);
      } else if (name == "tr") {
        for (pugi::xml_node tc : child.children()) {
          if (local_name(tc) == "tc") table.cells.push_back(cell(tc, depth));
        }
      }
    }
    return table;
  }

  RawCell cell(const pugi::xml_node& tc, std::size_t depth) {
    RawCell cell;
    const std::string_view header = tc.attribute("header").as_string();
    cell.header = header == "1" || header == "true";
    const pugi::xml_node address = child_named(tc, "cellAddr");
    cell.row = number(address, "rowAddr", 0);
    cell.column = number(address, "colAddr", 0);
    const pugi::xml_node span = child_named(tc, "cellSpan");
    cell.row_span = number(span, "rowSpan", 1);
    cell.column_span = number(span, "colSpan", 1);
    cell.body = list(child_named(tc, "subList"), depth);
    return cell;
  }

  const OutlineLevels& levels_;
};

// `hh:paraPr` shapes whose `hh:heading` is of type OUTLINE: level 0..6 there is heading level 1..7.
OutlineLevels outline_levels(const std::string& header_xml) {
  OutlineLevels levels;
  pugi::xml_document doc;
  if (header_xml.empty() || !doc.load_buffer(header_xml.data(), header_xml.size(), pugi::parse_default)) return levels;
  for (pugi::xml_node node = doc.first_child(); node; node = next_node(node, doc, false)) {
    if (local_name(node) != "paraPr") continue;
    const std::uint64_t id = number(node, "id", UINT64_MAX);
    const pugi::xml_node heading = child_named(node, "heading");
    const std::uint64_t level = number(heading, "level", UINT64_MAX);
    if (id > kMaxShapeId || std::string_view(heading.attribute("type").as_string()) != "OUTLINE" || level > 6) continue;
    if (levels.size() <= id) levels.resize(id + 1, 0);
    levels[id] = static_cast<std::uint8_t>(level + 1);
  }
  return levels;
}

}  // namespace

RawList hwpx_body(const std::vector<std::string>& sections, const std::string& header_xml) {
  const OutlineLevels levels = outline_levels(header_xml);
  SectionReader reader(levels);
  RawList body;
  for (const std::string& xml : sections) {
    pugi::xml_document doc;
    // A part that does not parse as a whole gives what was read before the fault.
    doc.load_buffer(xml.data(), xml.size(), kXmlOptions);
    for (pugi::xml_node root : doc.children()) {
      RawList list = reader.list(root, 0);
      for (RawItem& item : list) body.push_back(std::move(item));
    }
  }
  return body;
}

}  // namespace velmora::hwp::detail
