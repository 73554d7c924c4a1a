#include "hwp/hidden_texts.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "hwp/xml_scan.hpp"

namespace velmora::hwp::detail {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == kNone ? name : name.substr(colon + 1);
}

// Just past the '>' of the start tag at `lt`, quoted attribute values stepped over; kNone when the
// tag never ends.
std::size_t tag_end(std::string_view xml, std::size_t lt) {
  char quote = 0;
  for (std::size_t i = lt + 1; i < xml.size(); ++i) {
    const char c = xml[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return kNone;
}

// The bytes of the value of attribute `wanted` in the start tag [lt, end).
std::optional<XmlRange> attribute_value(std::string_view xml, std::size_t lt, std::size_t end,
                                        std::string_view wanted) {
  std::size_t i = lt + 1;
  while (i < end && !is_space(xml[i]) && xml[i] != '/' && xml[i] != '>') ++i;  // the element's name
  while (i < end) {
    while (i < end && (is_space(xml[i]) || xml[i] == '/')) ++i;
    const std::size_t name_at = i;
    while (i < end && !is_space(xml[i]) && xml[i] != '=' && xml[i] != '>' && xml[i] != '/') ++i;
    const std::string_view name = xml.substr(name_at, i - name_at);
    while (i < end && is_space(xml[i])) ++i;
    if (i >= end || xml[i] != '=') {
      if (i == name_at) ++i;
      continue;
    }
    ++i;
    while (i < end && is_space(xml[i])) ++i;
    if (i >= end || (xml[i] != '"' && xml[i] != '\'')) continue;
    const char quote = xml[i];
    const std::size_t value_at = ++i;
    while (i < end && xml[i] != quote) ++i;
    if (i >= end) break;
    if (name == wanted) return XmlRange{value_at, i};
    ++i;
  }
  return std::nullopt;
}

// The text of an element's content: its character data, CDATA sections included, without markup.
std::string content_text(std::string_view xml, std::size_t begin, std::size_t end) {
  const std::string_view content = xml.substr(0, end);
  DocParagraph para;
  std::size_t p = begin;
  while (p < end) {
    if (content.substr(p).starts_with("<![CDATA[")) {
      const std::size_t close = content.find("]]>", p + 9);
      const std::size_t stop = close == kNone ? end : close;
      decode_literal(xml, p + 9, stop, para);
      p = close == kNone ? end : close + 3;
    } else if (content[p] == '<') {
      const std::size_t close = content.substr(p).starts_with("<!--") ? content.find("-->", p) : content.find('>', p);
      p = close == kNone ? end : close + (content[close] == '-' ? 3 : 1);
    } else {
      const std::size_t lt = std::min(content.find('<', p), end);
      decode_text(xml, p, lt, para);
      p = lt;
    }
  }
  return para.text;
}

// Every element whose start tag `wanted` (name, '<' offset, end) accepts, with its content up to
// its own end tag.
std::vector<HiddenText> element_texts(std::string_view xml,
                                      const std::function<bool(std::string_view, std::size_t, std::size_t)>& wanted) {
  std::vector<HiddenText> found;
  std::string_view open_name;
  std::size_t content = 0;
  const auto on_text = [](std::size_t, std::size_t) {};
  const auto on_tag = [&](const Tag& tag) {
    if (!open_name.empty()) {
      if (tag.end && tag.name == open_name) {
        found.push_back({content_text(xml, content, tag.begin), XmlRange{content, tag.begin}});
        open_name = {};
      }
      return;
    }
    if (tag.end) return;
    const std::size_t end = tag_end(xml, tag.begin);
    if (end == kNone || xml[end - 2] == '/' || !wanted(tag.name, tag.begin, end)) return;
    open_name = tag.name;
    content = end;
  };
  walk_markup(xml, on_text, on_tag);
  return found;
}

}  // namespace

std::vector<HiddenText> section_hidden_texts(std::string_view xml) {
  return element_texts(xml, [&](std::string_view name, std::size_t lt, std::size_t end) {
    const std::string_view local = local_name(name);
    if (local == "shapeComment") return true;
    if (local != "stringParam") return false;
    const auto param = attribute_value(xml, lt, end, "name");
    return param && xml.substr(param->start, param->end - param->start) == "Author";
  });
}

std::vector<HiddenText> header_hidden_texts(std::string_view xml) {
  std::vector<HiddenText> found;
  const auto on_text = [](std::size_t, std::size_t) {};
  const auto on_tag = [&](const Tag& tag) {
    if (tag.end || local_name(tag.name) != "trackChangeAuthor") return;
    const std::size_t end = tag_end(xml, tag.begin);
    if (end == kNone) return;
    const auto name = attribute_value(xml, tag.begin, end, "name");
    if (!name) return;
    DocParagraph text;
    decode_text(xml, name->start, name->end, text);
    found.push_back({std::move(text.text), *name});
  };
  walk_markup(xml, on_text, on_tag);
  return found;
}

std::vector<HiddenText> metadata_hidden_texts(std::string_view xml) {
  return element_texts(xml, [](std::string_view name, std::size_t, std::size_t) {
    const std::string_view local = local_name(name);
    return local == "title" || local == "meta";
  });
}

}  // namespace velmora::hwp::detail
