/*
 * Finds text that an HWPX part holds outside its paragraphs and gives each piece as readable text
 * with the byte range that holds it. Element contents come from element_texts, which walks the
 * tags and asks a caller's predicate which start tags to take; author names in the header come
 * from an attribute instead. Comments need their own scan, xml_comments, whose finds are added
 * after the others, so those lists are not in byte order. Offsets count from the start of the part
 * passed in.
 */
#include "hwp/hidden_texts.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>

#include "hwp/xml_scan.hpp"

namespace velmora::hwp::detail {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  // "hp:shapeComment" gives "shapeComment"; a name without a colon is returned as it is.
  return colon == kNone ? name : name.substr(colon + 1);
}

// Just past the '>' of the start tag at `lt`, quoted attribute values stepped over; kNone when the
// tag never ends.
std::size_t tag_end(std::string_view xml, std::size_t lt) {
  // Holds the quote character that opened the value, or 0 outside one. Only the same character
  // closes it, so in a="it's > b" neither the apostrophe nor the '>' ends anything.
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
    // An attribute without '=' is passed over. When the name is empty the scan stands on a
    // character no loop above consumes, such as the closing '>', and must step on by one or it
    // would never finish.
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
    // The range leaves out the quotes, so emptying it keeps the attribute well formed.
    if (name == wanted) return XmlRange{value_at, i};
    ++i;
  }
  return std::nullopt;
}

// The text of an element's content: its character data, CDATA sections included, without markup.
std::string content_text(std::string_view xml, std::size_t begin, std::size_t end) {
  // Cut at the end only, so searches stop at the element's end while offsets still match those in
  // xml.
  const std::string_view content = xml.substr(0, end);
  DocParagraph para;
  std::size_t p = begin;
  while (p < end) {
    if (content.substr(p).starts_with("<![CDATA[")) {
      const std::size_t close = content.find("]]>", p + 9);
      const std::size_t stop = close == kNone ? end : close;
      // CDATA is decoded apart from ordinary text because "&amp;" inside it is five plain
      // characters, not a reference. The 9 is the length of "<![CDATA[".
      decode_literal(xml, p + 9, stop, para);
      p = close == kNone ? end : close + 3;
    } else if (content[p] == '<') {
      const std::size_t close = content.substr(p).starts_with("<!--") ? content.find("-->", p) : content.find('>', p);
      // A comment's match starts at the '-' of "-->" and needs 3 to pass it; a tag's match is the
      // '>' itself and needs 1.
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
    // While an accepted element is open, tags inside it are not offered to the predicate; its
    // content runs from the start tag's end to the '<' of the end tag.
    if (!open_name.empty()) {
      if (tag.end && tag.name == open_name) {
        found.push_back({content_text(xml, content, tag.begin), XmlRange{content, tag.begin}});
        open_name = {};
      }
      return;
    }
    if (tag.end) return;
    const std::size_t end = tag_end(xml, tag.begin);
    // end - 2 is the character before '>'. A self-closing tag has no content and no end tag to
    // wait for, so taking it would leave open_name set and swallow what follows.
    if (end == kNone || xml[end - 2] == '/' || !wanted(tag.name, tag.begin, end)) return;
    open_name = tag.name;
    content = end;
  };
  walk_markup(xml, on_text, on_tag);
  return found;
}

// Every comment of the part, whole ("<!--" to "-->"); one left open runs to the end of the part.
std::vector<HiddenText> xml_comments(std::string_view xml) {
  std::vector<HiddenText> found;
  std::size_t p = xml.find('<');
  while (p != kNone) {
    const std::string_view rest = xml.substr(p);
    std::size_t next = kNone;
    if (rest.starts_with("<!--")) {
      const std::size_t close = xml.find("-->", p + 4);
      const std::size_t end = close == kNone ? xml.size() : close + 3;
      const std::size_t text_end = close == kNone ? xml.size() : close;
      // The text is the inside, the range the whole comment: "<!--ab-->" at offset 0 gives "ab"
      // and [0, 9).
      found.push_back({std::string(xml.substr(p + 4, text_end - (p + 4))), XmlRange{p, end}});
      next = end;
    } else if (rest.starts_with("<![CDATA[")) {
      // CDATA, processing instructions and quoted attribute values are stepped over whole, so a
      // "<!--" inside them is not taken for a comment.
      const std::size_t close = xml.find("]]>", p + 9);
      next = close == kNone ? kNone : close + 3;
    } else if (rest.starts_with("<?")) {
      const std::size_t close = xml.find("?>", p + 2);
      next = close == kNone ? kNone : close + 2;
    } else {
      next = tag_end(xml, p);
    }
    // Markup that never closes ends the scan with what was found so far.
    p = next == kNone || next >= xml.size() ? kNone : xml.find('<', next);
  }
  return found;
}

void append_all(std::vector<HiddenText>& to, std::vector<HiddenText> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

std::vector<HiddenText> section_hidden_texts(std::string_view xml) {
  std::vector<HiddenText> found = element_texts(xml, [&](std::string_view name, std::size_t lt, std::size_t end) {
    const std::string_view local = local_name(name);
    if (local == "shapeComment") return true;
    if (local != "stringParam") return false;
    const auto param = attribute_value(xml, lt, end, "name");
    // A stringParam counts only with the exact name "Author"; other parameters stay out of the
    // list.
    return param && xml.substr(param->start, param->end - param->start) == "Author";
  });
  append_all(found, xml_comments(xml));
  return found;
}

std::vector<HiddenText> section_link_texts(std::string_view xml) {
  // A hyperlink's parameters follow the field's start tag.
  bool in_link = false;
  // The predicate carries in_link from one tag to the next, so it depends on start tags arriving
  // in document order. A fieldBegin of type HYPERLINK sets it, "parameters" and names ending in
  // "Param" keep it, and any other element offered clears it, so a later "Path" of something else
  // is not taken for a link.
  return element_texts(xml, [&](std::string_view name, std::size_t lt, std::size_t end) {
    const std::string_view local = local_name(name);
    if (local == "fieldBegin") {
      const auto type = attribute_value(xml, lt, end, "type");
      in_link = type && xml.substr(type->start, type->end - type->start) == "HYPERLINK";
      // Refusing the field's own tag lets the walk go on to the parameters; accepting it would
      // take them as its content.
      return false;
    }
    if (local != "stringParam") {
      if (local != "parameters" && !local.ends_with("Param")) in_link = false;
      return false;
    }
    const auto param = attribute_value(xml, lt, end, "name");
    if (!in_link || !param) return false;
    const std::string_view param_name = xml.substr(param->start, param->end - param->start);
    return param_name == "Command" || param_name == "Path";
  });
}

std::vector<HiddenText> header_hidden_texts(std::string_view xml) {
  std::vector<HiddenText> found;
  const auto on_text = [](std::size_t, std::size_t) {};
  const auto on_tag = [&](const Tag& tag) {
    // The name sits in an attribute, so the start tag is enough and a self-closing element counts
    // too.
    if (tag.end || local_name(tag.name) != "trackChangeAuthor") return;
    const std::size_t end = tag_end(xml, tag.begin);
    if (end == kNone) return;
    const auto name = attribute_value(xml, tag.begin, end, "name");
    if (!name) return;
    DocParagraph text;
    decode_text(xml, name->start, name->end, text);
    // The text is decoded but the range covers the raw bytes, so the two can differ in length.
    found.push_back({std::move(text.text), *name});
  };
  walk_markup(xml, on_text, on_tag);
  append_all(found, xml_comments(xml));
  return found;
}

std::vector<HiddenText> metadata_hidden_texts(std::string_view xml) {
  // Only element content is gathered: a meta element that is self-closing gives nothing.
  return element_texts(xml, [](std::string_view name, std::size_t, std::size_t) {
    const std::string_view local = local_name(name);
    return local == "title" || local == "meta";
  });
}

}  // namespace velmora::hwp::detail
