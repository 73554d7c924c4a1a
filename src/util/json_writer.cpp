/*
 * Gives one sequence of calls two results: Writer appends JSON text to the caller's string, and
 * Builder grows a Json tree. Writer sends keys and values through before_value, where first_ and
 * after_key_ decide on commas; Builder sends values through put, where open_ and key_ decide the
 * place. Both rely on the caller to match each begin with its end and to call key before each
 * object member.
 */
#include "util/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "util/text.hpp"

namespace velmora::json {

namespace {

template <class F>
void append_float(std::string& out, F v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  // 1.0 yields 1 and gets .0 added below, while 1e20 yields 1e+20 and is left alone because it has
  // an exponent.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view digits(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
  out += digits;
  // A whole value keeps a fraction part so readers see a float.
  if (digits.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

std::string valid_text(std::string_view s) {
  return text::is_valid_utf8(s) ? std::string(s) : text::to_valid_utf8(s);
}

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t start = pos;
    const auto cp = text::next_code_point(s, pos);
    if (!cp) {
      // next_code_point has to move pos past the bad bytes as well, or this loop would not end.
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (*cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (*cp < 0x20) {
          out += "\\u00";
          out += kHex[*cp >> 4];
          out += kHex[*cp & 0xF];
        } else {
          out.append(s.substr(start, pos - start));
        }
    }
  }
  out += '"';
}

}  // namespace

std::string u128_decimal(U128 v) {
  std::string digits;
  do {
    // Remainders arrive lowest digit first, so each goes in front: 305 gives 5, then 05, then 305.
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return digits;
}

// For {"a":1,"b":2}, key a clears the container's flag in first_, 1 uses up after_key_ and gets no
// comma, and key b finds the flag cleared and writes one. At top level first_ is empty and no
// comma is written.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  first_.push_back(true);
}

void Writer::end_object() {
  out_ += '}';
  first_.pop_back();
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
}

void Writer::end_array() {
  out_ += ']';
  first_.pop_back();
}

void Writer::key(std::string_view k) {
  before_value();
  append_escaped(out_, k);
  out_ += ':';
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void Writer::string(std::string_view s) {
  before_value();
  append_escaped(out_, s);
}

void Writer::integer(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::u128(U128 v) {
  before_value();
  out_ += u128_decimal(v);
}

void Writer::f32(float v) {
  before_value();
  append_float(out_, v);
}

void Writer::f64(double v) {
  before_value();
  append_float(out_, v);
}

// The pointers in open_ stay valid because a container gains no elements while a child of it is
// open, so its storage does not move. A second top-level value replaces the first.
Json* Builder::put(Json v) {
  if (open_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  Json& parent = *open_.back();
  if (parent.is_array()) {
    parent.push_back(std::move(v));
    return &parent.back();
  }
  // key_ is moved from, so each member needs its own call to key.
  return &append_member(parent.get_ref<Json::object_t&>(), std::move(key_), std::move(v));
}

void Builder::begin_object() { open_.push_back(put(Json::object())); }

void Builder::end_object() { open_.pop_back(); }

void Builder::begin_array() { open_.push_back(put(Json::array())); }

void Builder::end_array() { open_.pop_back(); }

void Builder::key(std::string_view k) { key_ = valid_text(k); }

void Builder::null() { put(nullptr); }

void Builder::boolean(bool v) { put(v); }

void Builder::string(std::string_view s) { put(valid_text(s)); }

void Builder::integer(std::int64_t v) { put(v); }

void Builder::unsigned_integer(std::uint64_t v) { put(v); }

void Builder::u128(U128 v) {
  if (v <= UINT64_MAX) {
    put(static_cast<std::uint64_t>(v));
  } else {
    put(static_cast<double>(v));
  }
}

void Builder::f32(float v) {
  if (floats_ == Floats::shortest) {
    put(json::f32(v));
  } else {
    f64(v);
  }
}

void Builder::f64(double v) {
  if (std::isfinite(v)) {
    put(v);
  } else {
    put(nullptr);
  }
}

}  // namespace velmora::json
