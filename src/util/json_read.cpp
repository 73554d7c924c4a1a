/*
 * Turns parsed JSON values into C++ values, or into the text of a fault. The free readers check
 * the value's kind first and pass a mismatch to invalid_type, which names the value through
 * describe_value. ObjectReader finds members by key for the templates in its header; once error_
 * is set, those templates skip later members, so the first fault is the one kept.
 */
#include "util/json_read.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace velmora::json {

namespace {

// Strings are shown quoted with their quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// Shortest round-trip decimal without an exponent, always with a decimal point ("100.0").
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Fixed notation can be long: the largest double has 309 digits before the point and the tiniest
  // need over 320 characters, so 400 leaves room.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string s = ec == std::errc() ? std::string(buf, end) : fmt::format("{}", d);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string describe_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::string: return "string " + debug_quoted(v.get_ref<const std::string&>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Error invalid_type(const Json& v, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe_value(v), expected));
}

Result<std::string> read_string(const Json& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.get<std::string>();
}

Result<std::size_t> read_variant(const Json& v, std::span<const std::string_view> names) {
  auto text = read_string(v);
  if (!text) return std::move(text).take_error();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *text) return i;
  }
  // Two names make the whole phrase here and the loop is skipped; otherwise the loop appends the
  // names to the prefix, with a comma before each but the first.
  std::string expected = names.size() == 2 ? fmt::format("`{}` or `{}`", names[0], names[1]) : "one of ";
  for (std::size_t i = 0; names.size() != 2 && i < names.size(); ++i) {
    expected += fmt::format("{}`{}`", i > 0 ? ", " : "", names[i]);
  }
  return fail(fmt::format("unknown variant `{}`, expected {}", *text, expected));
}

Result<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  return v.get<bool>();
}

Result<float> read_f32(const Json& v) {
  if (!v.is_number()) return invalid_type(v, "f32");
  return static_cast<float>(v.get<double>());
}

ObjectReader::ObjectReader(const Json& v, std::string_view record) {
  if (v.is_object()) {
    // Only the address is kept, so the JSON value must outlive the reader.
    object_ = &v;
  } else {
    // object_ stays null, and the fault set here makes required and optional return before they
    // look up a member.
    error_ = invalid_type(v, fmt::format("struct {}", record)).message;
  }
}

const Json* ObjectReader::member(std::string_view key) const {
  if (object_ == nullptr) return nullptr;
  const auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

}  // namespace velmora::json
