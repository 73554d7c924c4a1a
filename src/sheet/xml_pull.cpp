/*
 * Splits an XML part into open, text, close and end tokens while the source delivers it, so the
 * part need not be held whole. next() looks at the bytes at pos_ and hands over to text_run(),
 * open_tag() or close_tag(), which call for more data when the buffer runs out. Text and attribute
 * values are decoded in place in buf_. open_ holds the names of the elements still open, which
 * give the depth and are checked against closing tags. After an error the parser must not be used
 * again.
 */
#include "sheet/xml_pull.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "sheet/sheet.hpp"

namespace velmora::sheet::detail {

namespace {

constexpr std::size_t kChunk = 1 << 16;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool ends_name(char c) { return is_space(c) || c == '/' || c == '>' || c == '='; }

bool starts_name(char c) {
  return !ends_name(c) && c != '<' && c != '!' && c != '?' && c != '"' && c != '\'';
}

// Writes `cp` as UTF-8 at `out` and answers its length.
std::size_t put_utf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// A character reference's code point and its length ("&#233;" is 6), when `s` starts with one.
std::optional<std::pair<char32_t, std::size_t>> char_ref(std::string_view s) {
  std::size_t i = 2;
  const bool hex = s.size() > i && s[i] == 'x';
  if (hex) ++i;
  const std::size_t digits = i;
  std::uint32_t cp = 0;
  for (; i < s.size() && s[i] != ';'; ++i) {
    int d = -1;
    const char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    // Checked at each digit, so cp cannot overflow 32 bits however many digits follow.
    if (cp > 0x10FFFF) return std::nullopt;
  }
  // Needs a digit and the closing ";". For "&#233;" i stops at 5, so the length is 6.
  if (i == digits || i == s.size()) return std::nullopt;
  return std::pair{static_cast<char32_t>(cp), i + 1};
}

enum class Kind { kText, kAttribute, kCdata };

// References (not in CDATA), line ends and (in attribute values) tabs and line ends, rewritten in
// place; the text only shrinks. A NUL character ends the text, as it ended the tree parser's C
// strings.
std::size_t decode(char* s, std::size_t n, Kind kind) {
  const bool attribute = kind == Kind::kAttribute;
  const bool references = kind != Kind::kCdata;
  const auto special = [&](char c) {
    return (references && c == '&') || c == '\r' || (attribute && (c == '\n' || c == '\t'));
  };
  std::size_t i = 0;
  while (i < n && !special(s[i])) ++i;
  // w never passes i, because a replacement is no longer than its source: "&#233;" is six bytes
  // and becomes two. That is what makes writing in place work.
  std::size_t w = i;
  while (i < n) {
    const char c = s[i];
    if (c == '\r') {
      s[w++] = attribute ? ' ' : '\n';
      // A CR LF pair counts as one line end, in attribute values too, where it gives one space.
      i += i + 1 < n && s[i + 1] == '\n' ? 2 : 1;
    } else if (attribute && (c == '\n' || c == '\t')) {
      s[w++] = ' ';
      ++i;
    } else if (c == '&' && references) {
      const std::string_view rest(s + i, n - i);
      static constexpr std::pair<std::string_view, char> kNamed[] = {
          {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
      // Decoded once and not looked at again: "&amp;lt;" gives "&lt;", not "<".
      const auto named = std::find_if(std::begin(kNamed), std::end(kNamed), [&](const auto& e) { return rest.starts_with(e.first); });
      if (named != std::end(kNamed)) {
        s[w++] = named->second;
        i += named->first.size();
      } else if (rest.starts_with("&#")) {
        const auto ref = char_ref(rest);
        if (!ref) {
          // A malformed reference stays in the text as written, starting with its "&"; an unknown
          // name is treated likewise below.
          s[w++] = s[i++];
        } else if (ref->first == 0) {
          return w;
        } else {
          w += put_utf8(s + w, ref->first);
          i += ref->second;
        }
      } else {
        s[w++] = s[i++];
      }
    } else {
      s[w++] = s[i++];
    }
  }
  return w;
}

}  // namespace

XmlPull::XmlPull(ReadSome source, std::string part) : source_(std::move(source)), part_(std::move(part)) {}

std::string_view XmlPull::local_name() const {
  const auto colon = name_.find(':');
  return colon == std::string_view::npos ? name_ : name_.substr(colon + 1);
}

std::optional<std::string_view> XmlPull::attribute(std::string_view name) const {
  for (const auto& [n, v] : attributes_) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::optional<std::string_view> XmlPull::attribute_local(std::string_view local) const {
  for (const auto& [n, v] : attributes_) {
    const auto colon = n.find(':');
    if ((colon == std::string_view::npos ? n : n.substr(colon + 1)) == local) return v;
  }
  return std::nullopt;
}

// Appends the next piece of the part; false at its end or when the source failed. Data already
// held stays where it is, so offsets into the buffer hold across a fill.
bool XmlPull::fill() {
  if (eof_ || source_error_) return false;
  const std::size_t old = buf_.size();
  // Growing may move the buffer, so pointers and views into it taken before a fill must be taken
  // anew.
  buf_.resize(old + kChunk);
  auto got = source_(buf_.data() + old, kChunk);
  if (!got) {
    buf_.resize(old);
    source_error_ = std::move(got).take_error();
    return false;
  }
  buf_.resize(old + *got);
  if (*got == 0) eof_ = true;
  return *got > 0;
}

// Reads the source to its end, clearing the buffer each time so memory does not grow; if the
// source fails on the way, its error is returned in place of the description. The buffer's content
// is gone afterwards while pos_ is not reset, so next() must not follow.
Result<XmlPull::Token> XmlPull::fail_markup(const char* description) {
  // The part's size limit speaks before its damage, as it did when the part was read whole first.
  while (fill()) buf_.clear();
  if (source_error_) return *source_error_;
  return fail(fmt::format(kDamaged, fmt::format("{}: {}", part_, description)));
}

// Answers the offset just past the mark, or 0 for not found, which no match can give since the
// mark is not empty.
std::size_t XmlPull::find_past(std::size_t from, std::string_view end) {
  for (;;) {
    const auto at = std::string_view(buf_).find(end, from);
    if (at != std::string_view::npos) return at + end.size();
    // Steps back by one less than the mark's length, so a mark split between two pieces is found:
    // with 100 bytes held and "-->" the search resumes at 98.
    if (buf_.size() >= end.size()) from = std::max(from, buf_.size() - end.size() + 1);
    if (!fill()) return 0;
  }
}

Result<XmlPull::Token> XmlPull::next() {
  attributes_.clear();
  // The second half of an empty element: it gives an open and then a close at the same depth, so
  // callers need no special case.
  if (close_pending_) {
    close_pending_ = false;
    depth_ = open_count_;
    name_ = open_[--open_count_];
    return Token::kClose;
  }
  // Used bytes are dropped once 65536 have gathered, so that the rest is not moved for every
  // token. At this point no offset but pos_ is in use.
  if (pos_ >= kChunk) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  if (!started_) {
    started_ = true;
    // The source may deliver fewer than three bytes at once, and the byte order mark must be seen
    // whole.
    while (buf_.size() < 3 && fill()) {
    }
    if (buf_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }
  for (;;) {
    if (pos_ == buf_.size() && !fill()) {
      if (source_error_) return *source_error_;
      if (open_count_ > 0) return fail_markup("Start-end tags mismatch");
      if (!seen_root_) return fail_markup("No document element found");
      return Token::kEnd;
    }
    if (buf_[pos_] != '<') {
      auto text = text_run();
      // Blank text, and text outside the root, makes no token.
      if (!text || (open_count_ > 0 && !text_.empty())) return text;
      continue;
    }
    // Nine is the length of "<![CDATA[", the longest opening tested below. The tests for "<!--"
    // and "<![CDATA[" must precede the one for "<!", which matches both.
    while (buf_.size() < pos_ + 9 && fill()) {
    }
    if (source_error_) return *source_error_;
    const std::string_view ahead = std::string_view(buf_).substr(pos_);
    if (ahead.starts_with("</")) return close_tag();
    if (ahead.starts_with("<!--")) {
      // Starts behind the opening, so "<!-->" does not close itself with its own dashes.
      const std::size_t end = find_past(pos_ + 4, "-->");
      if (end == 0) return fail_markup("Error parsing comment");
      pos_ = end;
      continue;
    }
    if (ahead.starts_with("<![CDATA[")) {
      const std::size_t end = find_past(pos_ + 9, "]]>");
      if (end == 0) return fail_markup("Error parsing CDATA section");
      // Computed as an offset after find_past(), which may have moved the buffer. Unlike plain
      // text, a CDATA section of blanks still makes a token.
      const std::size_t start = pos_ + 9;
      text_ = std::string_view(buf_.data() + start, decode(buf_.data() + start, end - 3 - start, Kind::kCdata));
      pos_ = end;
      if (open_count_ == 0) continue;
      depth_ = open_count_;
      return Token::kText;
    }
    if (ahead.starts_with("<?")) {
      const std::size_t end = find_past(pos_ + 2, "?>");
      if (end == 0) {
        return fail_markup("Error parsing document declaration/processing instruction");
      }
      pos_ = end;
      continue;
    }
    if (ahead.starts_with("<!")) {
      // A doctype, with an internal subset in brackets perhaps: passed over, never read.
      const std::size_t end = markup_end(pos_ + 2, true);
      if (end == std::string::npos) {
        return fail_markup("Error parsing document type declaration");
      }
      pos_ = end + 1;
      continue;
    }
    if (ahead.size() < 2 || !starts_name(ahead[1])) return fail_markup("Unrecognized tag");
    return open_tag();
  }
}

// Text up to the next markup; `text_` stays empty for whitespace only, which is left out.
Result<XmlPull::Token> XmlPull::text_run() {
  std::size_t scan = pos_;
  std::size_t end = 0;
  for (;;) {
    const void* lt = std::memchr(buf_.data() + scan, '<', buf_.size() - scan);
    if (lt != nullptr) {
      end = static_cast<std::size_t>(static_cast<const char*>(lt) - buf_.data());
      break;
    }
    scan = buf_.size();
    if (!fill()) {
      if (source_error_) return *source_error_;
      end = buf_.size();
      break;
    }
  }
  const std::string_view raw(buf_.data() + pos_, end - pos_);
  text_ = {};
  // Tested before decoding, so "&#32;" counts as text and is kept.
  if (raw.find_first_not_of(" \t\r\n") != std::string_view::npos) {
    text_ = std::string_view(buf_.data() + pos_, decode(buf_.data() + pos_, end - pos_, Kind::kText));
  }
  pos_ = end;
  depth_ = open_count_;
  return Token::kText;
}

// Finds the ">" that ends the markup, passing those inside quotes, as in b="x>y", and with subset
// those inside brackets. npos means the part ended or its source failed first.
std::size_t XmlPull::markup_end(std::size_t from, bool subset) {
  int brackets = 0;
  char quote = 0;
  for (std::size_t i = from;; ++i) {
    if (i == buf_.size() && !fill()) return std::string::npos;
    const char c = buf_[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (subset && (c == '[' || c == ']')) {
      brackets += c == '[' ? 1 : -1;
    } else if (c == '>' && brackets <= 0) {
      return i;
    }
  }
}

Result<XmlPull::Token> XmlPull::open_tag() {
  const std::size_t end = markup_end(pos_ + 1, false);
  if (end == std::string::npos) {
    return fail_markup("Error parsing start element tag");
  }
  // The whole tag is in the buffer now, and no fill follows unless parsing fails, so the views
  // into s hold.
  char* const s = buf_.data();
  std::size_t i = pos_ + 1;
  const std::size_t name_start = i;
  while (i < end && !ends_name(s[i])) ++i;
  const std::string_view name(s + name_start, i - name_start);
  bool empty = false;
  for (;;) {
    while (i < end && is_space(s[i])) ++i;
    if (i == end) break;
    if (s[i] == '/') {
      if (i + 1 != end) return fail_markup("Error parsing start element tag");
      empty = true;
      break;
    }
    const std::size_t attr_start = i;
    while (i < end && !ends_name(s[i])) ++i;
    const std::string_view attr_name(s + attr_start, i - attr_start);
    while (i < end && is_space(s[i])) ++i;
    if (attr_name.empty() || i == end || s[i] != '=') return fail_markup("Error parsing attribute");
    ++i;
    while (i < end && is_space(s[i])) ++i;
    if (i == end || (s[i] != '"' && s[i] != '\'')) return fail_markup("Error parsing attribute");
    const char q = s[i++];
    const std::size_t value_start = i;
    while (i < end && s[i] != q) ++i;
    if (i == end) return fail_markup("Error parsing attribute");
    // Decoding writes inside the value alone, so the closing quote at i and the attributes after
    // it stay intact.
    attributes_.emplace_back(attr_name, std::string_view(s + value_start, decode(s + value_start, i - value_start, Kind::kAttribute)));
    ++i;
  }
  // open_count_ is the live depth; open_ keeps strings beyond it so that their storage is used
  // again.
  if (open_count_ == open_.size()) open_.emplace_back();
  open_[open_count_++].assign(name);
  seen_root_ = true;
  depth_ = open_count_;
  name_ = name;
  close_pending_ = empty;
  pos_ = end + 1;
  return Token::kOpen;
}

Result<XmlPull::Token> XmlPull::close_tag() {
  const std::size_t end = find_past(pos_ + 2, ">");
  if (end == 0) return fail_markup("Error parsing end element tag");
  // Leaves out "</" and ">": for "</row>" at 10, end is 16 and the length is 16 - 1 - 12 = 3.
  std::string_view name(buf_.data() + pos_ + 2, end - 1 - (pos_ + 2));
  while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
  if (open_count_ == 0 || open_[open_count_ - 1] != name) return fail_markup("Start-end tags mismatch");
  // Set before the count drops, so a close has the depth of its open.
  depth_ = open_count_;
  name_ = open_[--open_count_];
  pos_ = end;
  return Token::kClose;
}

}  // namespace velmora::sheet::detail
