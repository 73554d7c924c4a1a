/*
 * Reads section XML without building a tree. walk_markup splits it into text stretches and tags in
 * file order, scan_section keeps a stack of open paragraphs, and decode_text adds characters to
 * the innermost one. Each code point added to a paragraph's text gets one entry in its sources, so
 * a character index finds the bytes it came from. That pairing must hold wherever text is added.
 */
#include "mask_doc/xml_scan.hpp"

#include <algorithm>
#include <string>

#include "util/text.hpp"

namespace velmora::mask_doc::detail {
namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Takes the indexes of the two angle brackets. An end tag of hp:p, seven bytes long and starting
// at 10, gets begin 10, after 17, end set and the name "hp:p".
Tag read_tag(std::string_view xml, std::size_t lt, std::size_t gt) {
  const std::string_view content = xml.substr(lt + 1, gt - lt - 1);
  Tag tag;
  tag.begin = lt;
  tag.after = gt + 1;
  tag.end = !content.empty() && content.front() == '/';
  tag.self_closing = !content.empty() && content.back() == '/';
  std::size_t i = 0;
  while (i < content.size() && content[i] == '/') ++i;
  // The name stops at white space or a slash, so attributes and a closing slash are left out.
  std::size_t j = i;
  while (j < content.size() && !is_xml_space(content[j]) && content[j] != '/') ++j;
  tag.name = content.substr(i, j - i);
  return tag;
}

// Returns -1 for a character that is no digit in this radix, as 'a' is in radix 10.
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
    // Tested after each digit, so the 64-bit value stays far from wrapping however long the input
    // is.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Takes the text between '&' and ';': "#65" and "#x41" both give 'A'. Unknown names, surrogates
// and values above 0x10FFFF give nothing, and decode_text then keeps the '&' as plain text.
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
    // Tests before multiplying, so the value cannot wrap. After 1844674407370955161 a 5 is
    // accepted, giving the largest 64-bit value, while a 6 is refused.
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
    // Called before the tag that ends the stretch, so the callbacks' state still describes the
    // element around the text. The stretch may be empty.
    on_text(pos, lt == std::string_view::npos ? xml.size() : lt);
    if (lt == std::string_view::npos) return;
    const std::string_view rest = xml.substr(lt);
    std::size_t next = std::string_view::npos;
    // Comments and CDATA come before the general "<!" case because they may contain '>', which
    // would end them too early. None of these are reported to the callbacks.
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
    // Markup that is never closed ends the walk, and what follows it is not reported.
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
  // Ends with the stretch, so a ';' beyond it cannot complete a reference; positions still count
  // from the start of the XML.
  const std::string_view stretch = xml.substr(0, end);
  while (p < end) {
    if (xml[p] == '&') {
      const std::size_t semi = stretch.find(';', p + 1);
      if (semi != std::string_view::npos) {
        if (const auto c = reference_char(xml.substr(p + 1, semi - p - 1))) {
          // One character stands for the whole reference, so an edit replaces it from '&' through
          // ';'.
          append_char(para, *c, XmlRange{p, semi + 1});
          p = semi + 1;
          continue;
        }
      }
      // An '&' that starts no valid reference is a character of its own, and decoding goes on with
      // the next byte.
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

// Paragraphs are stored when they close, so one nested in another, as in a table cell, gets a
// lower index than the one around it.
void scan_section(std::string_view xml, std::size_t section, std::vector<DocParagraph>& paragraphs) {
  std::size_t run_depth = 0;
  std::vector<DocParagraph> open;
  const auto on_text = [&](std::size_t begin, std::size_t end) {
    // Text counts only inside hp:t and goes to the innermost open paragraph.
    if (run_depth > 0 && !open.empty()) decode_text(xml, begin, end, open.back());
  };
  const auto on_tag = [&](const Tag& tag) {
    if (tag.name == "hp:p") {
      if (!tag.end && !tag.self_closing) {
        open.push_back(DocParagraph{.section = section});
      } else if (tag.end && !open.empty()) {
        DocParagraph para = std::move(open.back());
        open.pop_back();
        // The trimmed text only decides whether the paragraph is blank. The stored text stays
        // untrimmed, as its characters must match the sources.
        const std::string_view kept = text::trim(para.text);
        if (!kept.empty()) paragraphs.push_back(std::move(para));
      }
    } else if (tag.name == "hp:t") {
      if (tag.end) {
        // The check keeps a stray end tag from wrapping the unsigned depth.
        if (run_depth > 0) --run_depth;
      } else if (!tag.self_closing) {
        ++run_depth;
      }
    } else if (tag.name == "hp:tab" || tag.name == "hp:lineBreak" || tag.name == "hp:fwSpace" ||
               tag.name == "hp:nbSpace") {
      // The space keeps words apart and takes up a character index, but its source names no bytes
      // to replace.
      if (run_depth > 0 && !open.empty()) append_char(open.back(), U' ', std::monostate{});
    }
  };
  walk_markup(xml, on_text, on_tag);
}

}  // namespace velmora::mask_doc::detail
