// The card writer: one YAML block mapping, written so that read_model_card gives the card back.
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "engine/model_card.hpp"

namespace velmora::engine {

namespace {

// One nesting level. literal_block depends on this width: its header says 2 and its lines get two
// spaces per level, so all three must change together.
constexpr std::string_view kIndent = "  ";

// Line and paragraph separators that some YAML readers take as line breaks.
bool has_unicode_break(std::string_view s) {
  // The UTF-8 bytes of U+0085, U+2028 and U+2029.
  return s.find("\xC2\x85") != std::string_view::npos || s.find("\xE2\x80\xA8") != std::string_view::npos ||
         s.find("\xE2\x80\xA9") != std::string_view::npos;
}

// Tabs and carriage returns count as controls. The cast to unsigned matters: where char is signed,
// the bytes of Korean text would be negative and pass for values below 0x20.
bool has_control(std::string_view s, bool allow_newline) {
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '\n' && allow_newline) continue;
    if (u < 0x20 || u == 0x7f) return true;
  }
  return has_unicode_break(s);
}

// Would the plain scalar read back as something other than this text (null, a boolean, a number)
// or not as one scalar at all?
bool needs_quotes(std::string_view s) {
  // Empty text needs quotes because a bare "key:" reads as null, which would turn a present empty
  // value into an absent one.
  if (s.empty() || has_control(s, false)) return true;
  static const std::set<std::string_view> special = {
      "~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE",
      "yes", "Yes", "YES", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF",
      "y", "Y", "n", "N", ".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"};
  if (special.contains(s)) return true;
  // Judged by the first character alone, which errs towards quoting: "3d.onnx" gets quotes
  // although it could stand plain. Digits, signs and the dot together cover the start of every
  // number form the reader knows.
  static const std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`+.0123456789 ";
  if (indicators.find(s.front()) != std::string_view::npos) return true;
  // A trailing space would be dropped by the reader and a trailing colon would look like a key.
  // Inside the text, ": " would start a value and " #" a comment.
  if (s.back() == ' ' || s.back() == ':') return true;
  return s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos;
}

// Escapes quotes, backslashes, control characters and the three Unicode breaks; other bytes,
// multi-byte UTF-8 included, are copied as they are. Escape (0x1b) becomes \x1b.
std::string double_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto u = static_cast<unsigned char>(s[i]);
    if (u == '"' || u == '\\') {
      out += '\\';
      out += s[i];
    } else if (u == '\n') {
      out += "\\n";
    } else if (u == '\t') {
      out += "\\t";
    } else if (u == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7f) {
      out += fmt::format("\\x{:02x}", u);
    } else if (u == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
      out += "\\u0085";  // the YAML reader takes "\\N" as the lone byte 0x85
      // Steps over the continuation byte already covered by the escape; otherwise it would be
      // copied as a stray byte.
      ++i;
    } else if (u == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\L" : "\\P";
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out + "\"";
}

// A literal block: "|2" (with "-" or "+" chomping) and the lines indented below the key.
std::string literal_block(std::string_view s, std::size_t depth) {
  // Line breaks at the end are counted apart because the chomping sign alone tells the reader how
  // many to keep. "a" then two breaks gives trailing 2 and body "a", written as "|2+", the
  // indented "a" and one empty line.
  std::size_t trailing = 0;
  while (trailing < s.size() && s[s.size() - 1 - trailing] == '\n') ++trailing;
  const std::string_view body = s.substr(0, s.size() - trailing);
  // "-" drops the final break, no sign keeps exactly one and "+" keeps all. Text made only of
  // breaks needs "+" even for a single one, since without a sign an empty body reads back as empty
  // text.
  const char* chomp = trailing == 0 ? "-" : (trailing == 1 && !body.empty()) ? "" : "+";
  // The explicit 2 fixes the indentation; otherwise the reader would take it from the first line,
  // and text starting with spaces would lose them.
  std::string out = fmt::format("|2{}\n", chomp);
  const std::string indent(2 * (depth + 1), ' ');
  std::size_t start = 0;
  if (!body.empty() || trailing > 0) {
    while (true) {
      const std::size_t end = body.find('\n', start);
      const std::string_view line = body.substr(start, end == std::string_view::npos ? body.size() - start : end - start);
      // Empty lines are written without indentation, so the block gains no trailing spaces; they
      // still read as empty lines.
      if (!line.empty()) out += indent;
      out += line;
      out += '\n';
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  // "+" keeps the line breaks after the last line: one is written above, the rest as empty lines.
  for (std::size_t i = 1; i < trailing; ++i) out += '\n';
  return out;
}

// Picks one of three forms. Text with line breaks and no other control character becomes a literal
// block, which ends its own last line; with a tab among its lines it is double quoted instead, and
// the rest is plain or quoted as needs_quotes decides.
void put_text(std::string& out, std::size_t depth, std::string_view key, std::string_view value) {
  for (std::size_t i = 0; i < depth; ++i) out += kIndent;
  out += key;
  out += ": ";
  if (value.find('\n') != std::string_view::npos && !has_control(value, true)) {
    out += literal_block(value, depth);
    return;
  }
  out += needs_quotes(value) ? double_quoted(value) : std::string(value);
  out += '\n';
}

// An absent value writes no key at all, while an empty one is written as "", so the two stay apart
// when read back.
void put_optional_text(std::string& out, std::size_t depth, std::string_view key,
                       const std::optional<std::string>& value) {
  if (value) put_text(out, depth, key, *value);
}

std::string float_text(float v) {
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
  std::string s = fmt::format("{}", v);  // shortest text that reads back to the same float
  // Keeps the value a float for YAML readers: 1 is written as 1.0, while a text with a dot or
  // exponent is left alone.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Indents by exactly one level, so it suits only fields directly inside a section.
void put_float(std::string& out, std::string_view key, const std::optional<float>& value) {
  if (value) out += fmt::format("{}{}: {}\n", kIndent, key, float_text(*value));
}

}  // namespace

// The three section headers and the required fields are written even when empty or zero, because
// read_card refuses a card without them.
std::string write_model_card(const ModelMetadata& card) {
  std::string out;
  put_text(out, 0, "model_id", card.model_id);
  put_optional_text(out, 0, "name", card.name);
  put_optional_text(out, 0, "description", card.description);
  put_text(out, 0, "category", model_category_name(card.category));
  put_text(out, 0, "file", card.file);
  put_optional_text(out, 0, "det_file", card.det_file);
  put_optional_text(out, 0, "dict_file", card.dict_file);
  put_optional_text(out, 0, "labels_file", card.labels_file);

  out += "input:\n";
  out += fmt::format("{}width: {}\n", kIndent, card.input.width);
  out += fmt::format("{}height: {}\n", kIndent, card.input.height);
  out += fmt::format("{}channels: {}\n", kIndent, card.input.channels);
  put_optional_text(out, 1, "preprocess", card.input.preprocess);

  out += "output:\n";
  put_text(out, 1, "type", card.output.type);
  if (card.output.num_classes) out += fmt::format("{}num_classes: {}\n", kIndent, *card.output.num_classes);
  put_float(out, "confidence_threshold", card.output.confidence_threshold);

  out += "postprocess:\n";
  put_text(out, 1, "type", card.postprocess.type);
  put_float(out, "iou_threshold", card.postprocess.iou_threshold);
  put_float(out, "det_threshold", card.postprocess.det_threshold);
  put_float(out, "box_threshold", card.postprocess.box_threshold);
  put_float(out, "unclip_ratio", card.postprocess.unclip_ratio);
  return out;
}

}  // namespace velmora::engine
