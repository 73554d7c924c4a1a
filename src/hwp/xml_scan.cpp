#include "hwp/xml_scan.hpp"

#include "hwp/read_budget.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "util/text.hpp"

namespace velmora::hwp::detail {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Tag read_tag(std::string_view xml, std::size_t lt, std::size_t gt) {
  const std::string_view content = xml.substr(lt + 1, gt - lt - 1);
  Tag tag;
  tag.begin = lt;
  tag.end = !content.empty() && content.front() == '/';
  tag.self_closing = !content.empty() && content.back() == '/';
  std::size_t i = 0;
  while (i < content.size() && content[i] == '/') ++i;
  std::size_t j = i;
  while (j < content.size() && !is_xml_space(content[j]) && content[j] != '/') ++j;
  tag.name = content.substr(i, j - i);
  return tag;
}

int digit_value(char c, unsigned radix) {
  if (c >= '0' && c <= '9') return c - '0';
  if (radix == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (radix == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "[+]digits" in `radix` as an unsigned 32-bit value.
std::optional<std::uint32_t> parse_u32(std::string_view s, unsigned radix) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : s) {
    const int d = digit_value(c, radix);
    if (d < 0) return std::nullopt;
    value = value * radix + static_cast<unsigned>(d);
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<char32_t> reference_char(std::string_view name) {
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (name == "amp") return U'&';
  if (name.size() < 2 || name.front() != '#') return std::nullopt;
  std::optional<std::uint32_t> number;
  if (name[1] == 'x' || name[1] == 'X') {
    number = parse_u32(name.substr(2), 16);
  } else {
    number = parse_u32(name.substr(1), 10);
  }
  if (!number || *number > 0x10FFFF || (*number >= 0xD800 && *number <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(*number);
}

void append_char(DocParagraph& para, char32_t c, CharSource source) {
  text::append_utf8(para.text, c);
  para.sources.push_back(source);
}

}  // namespace

std::optional<std::uint64_t> parse_decimal(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

void walk_markup(std::string_view xml, const std::function<void(std::size_t, std::size_t)>& on_text,
                 const std::function<void(const Tag&)>& on_tag) {
  std::size_t pos = 0;
  while (pos < xml.size()) {
    const std::size_t lt = xml.find('<', pos);
    on_text(pos, lt == std::string_view::npos ? xml.size() : lt);
    if (lt == std::string_view::npos) return;
    const std::string_view rest = xml.substr(lt);
    std::size_t next = std::string_view::npos;
    if (rest.size() >= 4 && rest.starts_with("<!--")) {
      const std::size_t e = xml.find("-->", lt + 4);
      if (e != std::string_view::npos) next = e + 3;
    } else if (rest.size() >= 9 && rest.starts_with("<![CDATA[")) {
      const std::size_t e = xml.find("]]>", lt + 9);
      if (e != std::string_view::npos) next = e + 3;
    } else if (rest.starts_with("<?") || rest.starts_with("<!")) {
      const std::size_t e = xml.find('>', lt + 2);
      if (e != std::string_view::npos) next = e + 1;
    } else {
      const std::size_t gt = xml.find('>', lt + 1);
      if (gt != std::string_view::npos) {
        on_tag(read_tag(xml, lt, gt));
        next = gt + 1;
      }
    }
    if (next == std::string_view::npos) return;
    pos = next;
  }
}

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

void decode_text(std::string_view xml, std::size_t begin, std::size_t end, DocParagraph& para) {
  std::size_t p = begin;
  const std::string_view stretch = xml.substr(0, end);
  // The first ';' after the last '&' met: still the first after a later '&' until that passes it,
  // so a text of many '&' and no ';' is searched once, not once per '&'.
  std::size_t semi = 0;
  while (p < end) {
    if (xml[p] == '&') {
      if (semi != std::string_view::npos && semi <= p) semi = stretch.find(';', p + 1);
      if (semi != std::string_view::npos) {
        if (const auto c = reference_char(xml.substr(p + 1, semi - p - 1))) {
          append_char(para, *c, XmlRange{p, semi + 1});
          p = semi + 1;
          continue;
        }
      }
      append_char(para, U'&', XmlRange{p, p + 1});
      ++p;
      continue;
    }
    // The part was checked to be UTF-8, so the lead byte gives the length.
    const std::size_t length = std::min(utf8_length(static_cast<unsigned char>(xml[p])), end - p);
    para.text.append(xml.substr(p, length));
    para.sources.emplace_back(XmlRange{p, p + length});
    p += length;
  }
}

void decode_literal(std::string_view xml, std::size_t begin, std::size_t end, DocParagraph& para) {
  for (std::size_t p = begin; p < end;) {
    const std::size_t length = std::min(utf8_length(static_cast<unsigned char>(xml[p])), end - p);
    para.text.append(xml.substr(p, length));
    para.sources.emplace_back(XmlRange{p, p + length});
    p += length;
  }
}

namespace {

// The tag scanner, for a part that is not well-formed XML: it keeps what closes before the fault.
bool scan_section_tags(std::string_view xml, std::size_t section, std::vector<DocParagraph>& paragraphs,
                       ReadBudget& budget) {
  std::size_t run_depth = 0;
  std::vector<DocParagraph> open;
  bool within = true;  // the budget held so far; once spent, the rest is walked over
  const auto on_text = [&](std::size_t begin, std::size_t end) {
    if (!within || run_depth == 0 || open.empty()) return;
    within = ReadBudget::take(budget.characters, text::code_point_count(xml.substr(begin, end - begin)));
    if (within) decode_text(xml, begin, end, open.back());
  };
  const auto on_tag = [&](const Tag& tag) {
    if (!within) return;
    if (tag.name == "hp:p") {
      if (!tag.end && !tag.self_closing) {
        within = ReadBudget::take(budget.paragraphs, 1);
        open.push_back(DocParagraph{.section = section});
      } else if (tag.end && !open.empty()) {
        DocParagraph para = std::move(open.back());
        open.pop_back();
        const std::string_view kept = text::trim(para.text);
        if (!kept.empty()) paragraphs.push_back(std::move(para));
      }
    } else if (tag.name == "hp:t") {
      if (tag.end) {
        if (run_depth > 0) --run_depth;
      } else if (!tag.self_closing) {
        ++run_depth;
      }
    } else if (tag.name == "hp:tab" || tag.name == "hp:lineBreak" || tag.name == "hp:fwSpace" ||
               tag.name == "hp:nbSpace") {
      if (run_depth > 0 && !open.empty()) {
        within = ReadBudget::take(budget.characters, 1);
        append_char(open.back(), U' ', std::monostate{});
      }
    }
  };
  walk_markup(xml, on_text, on_tag);
  return within;
}

// Values are the bytes as stored (no reference or line-end decoding), so a text node's offset and
// length place every character in the part.
constexpr unsigned kSectionXml = pugi::parse_cdata | pugi::parse_ws_pcdata;

bool is_paragraph_namespace(std::string_view uri) {
  return uri.starts_with("http://www.hancom.co.kr/hwpml/") && uri.ends_with("/paragraph");
}

// The namespace bindings in force at the element being read: for each binding attribute ("xmlns",
// "xmlns:hp") whether its innermost declaration names the paragraph namespace. Kept as the walk
// enters and leaves elements, so a lookup costs the same at any depth.
class Bindings {
 public:
  // The element's local name when its prefix is bound to the paragraph namespace, whatever the prefix
  // ("hp:", "hp10:"), by its own attributes or an open element's; empty otherwise.
  std::string_view paragraph_local_name(const pugi::xml_node& element) const {
    const std::string_view name = element.name();
    const std::size_t colon = name.find(':');
    const std::string attribute =
        colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    if (const pugi::xml_attribute own = element.attribute(attribute.c_str())) {
      return is_paragraph_namespace(own.value()) ? local : std::string_view();
    }
    const auto found = scopes_.find(attribute);
    return found != scopes_.end() && !found->second.empty() && found->second.back() ? local : std::string_view();
  }

  // Opens the element's own bindings; gives how many were opened, for leave().
  std::size_t enter(const pugi::xml_node& element) {
    std::size_t opened = 0;
    // Last to first, so a binding written twice holds as its first, as the element's own lookup finds it.
    for (pugi::xml_attribute a = element.last_attribute(); a; a = a.previous_attribute()) {
      const std::string_view name = a.name();
      if (name != "xmlns" && !name.starts_with("xmlns:")) continue;
      scopes_[name].push_back(is_paragraph_namespace(a.value()));
      open_.push_back(name);
      ++opened;
    }
    return opened;
  }

  void leave(std::size_t opened) {
    for (; opened > 0; --opened) {
      scopes_[open_.back()].pop_back();
      open_.pop_back();
    }
  }

 private:
  // Keyed by the attribute's name as the document holds it.
  std::unordered_map<std::string_view, std::vector<bool>> scopes_;
  std::vector<std::string_view> open_;  // the bindings opened, innermost last
};

// Where a text node's value lies in the part; nothing when the parser's offset does not point at it.
std::optional<XmlRange> value_range(std::string_view xml, const pugi::xml_node& node) {
  const std::ptrdiff_t at = node.offset_debug();
  const std::string_view value = node.value();
  if (at < 0 || static_cast<std::size_t>(at) + value.size() > xml.size()) return std::nullopt;
  const auto start = static_cast<std::size_t>(at);
  if (xml.substr(start, value.size()) != value) return std::nullopt;
  return XmlRange{start, start + value.size()};
}

// The cell's address from its hp:cellAddr; without one, its place among the rows and cells met.
template <typename Table>
CellPlace cell_place(const pugi::xml_node& cell, Table& table, const Bindings& bindings) {
  const std::uint32_t row = table.rows > 0 ? table.rows - 1 : 0;
  CellPlace place{table.number, row, table.cells_in_row++};
  for (pugi::xml_node child = cell.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element || bindings.paragraph_local_name(child) != "cellAddr") continue;
    place.row = child.attribute("rowAddr").as_uint(place.row);
    place.col = child.attribute("colAddr").as_uint(place.col);
    break;
  }
  return place;
}

}  // namespace

bool scan_section(std::string_view xml, std::size_t section, std::vector<DocParagraph>& paragraphs,
                  std::size_t& tables, ReadBudget& budget) {
  if (markup_count(xml) > kMaxMarkup) return false;
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size(), kSectionXml, pugi::encoding_utf8)) {
    return scan_section_tags(xml, section, paragraphs, budget);
  }
  const ReadBudget before = budget;
  // Read as a tree, so text in CDATA sections and after a '>' inside an attribute value is seen.
  std::vector<DocParagraph> found;
  std::vector<DocParagraph> open;
  std::size_t run_depth = 0;
  // The open tables (their number, the rows and cells met so far) and the open cells.
  struct OpenTable {
    std::size_t number = 0;
    std::uint32_t rows = 0;
    std::uint32_t cells_in_row = 0;
  };
  std::vector<OpenTable> open_tables;
  std::vector<std::optional<CellPlace>> open_cells;
  Bindings bindings;
  struct Step {
    pugi::xml_node node;
    bool entered = false;
    std::string_view local;  // once entered
    std::size_t opened = 0;  // bindings opened on entering
  };
  std::vector<Step> stack;
  for (pugi::xml_node child = doc.last_child(); child; child = child.previous_sibling()) stack.push_back({child});
  while (!stack.empty()) {
    const pugi::xml_node node = stack.back().node;
    const bool element = node.type() == pugi::node_element;
    if (stack.back().entered) {
      const std::string_view local = stack.back().local;
      bindings.leave(stack.back().opened);
      stack.pop_back();
      if (local == "p" && !open.empty()) {
        DocParagraph para = std::move(open.back());
        open.pop_back();
        if (!text::trim(para.text).empty()) found.push_back(std::move(para));
      } else if (local == "t" && run_depth > 0) {
        --run_depth;
      } else if (local == "tc" && !open_cells.empty()) {
        open_cells.pop_back();
      } else if (local == "tbl" && !open_tables.empty()) {
        open_tables.pop_back();
      }
      continue;
    }
    const std::string_view local = element ? bindings.paragraph_local_name(node) : std::string_view();
    stack.back().entered = true;
    stack.back().local = local;
    if (element) stack.back().opened = bindings.enter(node);
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      if (run_depth == 0 || open.empty()) continue;
      const auto range = value_range(xml, node);
      if (!range) {  // the parser's offsets cannot be trusted here: read the part by its tags
        budget = before;
        return scan_section_tags(xml, section, paragraphs, budget);
      }
      if (!ReadBudget::take(budget.characters, text::code_point_count(xml.substr(range->start, range->end - range->start)))) {
        return false;
      }
      if (node.type() == pugi::node_cdata) {
        decode_literal(xml, range->start, range->end, open.back());
      } else {
        decode_text(xml, range->start, range->end, open.back());
      }
      continue;
    }
    if (!element) continue;
    if (local == "p") {
      if (!ReadBudget::take(budget.paragraphs, 1)) return false;
      open.push_back(DocParagraph{.section = section, .cell = open_cells.empty() ? std::nullopt : open_cells.back()});
    } else if (local == "tbl") {
      open_tables.push_back(OpenTable{tables++});
    } else if (local == "tr" && !open_tables.empty()) {
      ++open_tables.back().rows;
      open_tables.back().cells_in_row = 0;
    } else if (local == "tc") {
      open_cells.push_back(open_tables.empty() ? std::nullopt : std::optional(cell_place(node, open_tables.back(), bindings)));
    } else if (local == "t") {
      ++run_depth;
    } else if (local == "tab" || local == "lineBreak" || local == "fwSpace" || local == "nbSpace") {
      if (run_depth > 0 && !open.empty()) {
        if (!ReadBudget::take(budget.characters, 1)) return false;
        append_char(open.back(), U' ', std::monostate{});
      }
    }
    for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling()) stack.push_back({child});
  }
  for (auto& para : found) paragraphs.push_back(std::move(para));
  return true;
}

}  // namespace velmora::hwp::detail
