#pragma once
// Typed reading of JSON values into records, with the fault descriptions the command layer shows
// ("invalid type: string \"x\", expected u32", "missing field `note`"): the same wording for every
// record, so a refused argument reads alike whichever feature owns it.
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::json {

// How a value is named in a fault: "string \"x\"", "integer `5`", "floating point `1.5`",
// "boolean `true`", "null", "sequence", "map".
std::string describe_value(const Json& v);

// "invalid type: {value}, expected {expected}".
Error invalid_type(const Json& v, std::string_view expected);

Result<std::string> read_string(const Json& v);
// A string naming one of `names` (a unit variant): its index. Any other string is "unknown variant
// `x`, expected `a` or `b`" ("expected one of `a`, `b`, `c`" for more than two); any other value
// is read_string's fault.
Result<std::size_t> read_variant(const Json& v, std::span<const std::string_view> names);
Result<bool> read_bool(const Json& v);
// Any JSON number, narrowed to single precision.
Result<float> read_f32(const Json& v);

// An unsigned integer of type T; `name` is its Rust-style name used in faults ("u8", "u32").
template <std::unsigned_integral T>
Result<T> read_unsigned(const Json& v, std::string_view name) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > std::numeric_limits<T>::max()) {
      return fail(fmt::format("invalid value: integer `{}`, expected {}", u, name));
    }
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    return fail(fmt::format("invalid value: integer `{}`, expected {}", v.get<std::int64_t>(), name));
  }
  return invalid_type(v, name);
}

// A JSON array read element by element with `read` (any callable taking a Json and giving a
// Result<T>); the first element's fault is the fault.
template <class T, class Read>
Result<std::vector<T>> read_list(const Json& v, Read read) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    auto one = read(e);
    if (!one) return std::move(one).take_error();
    out.push_back(std::move(*one));
  }
  return out;
}

// Reads the members of one JSON object, remembering the first fault. Absent members of optional
// fields keep the caller's default; unknown members are ignored.
class ObjectReader {
 public:
  // `record` names the record in type faults ("Preset" gives "expected struct Preset").
  ObjectReader(const Json& v, std::string_view record);

  // A required member: absent gives "missing field `key`"; null is read like any other value.
  template <class T, class Read>
  void required(std::string_view key, T& out, Read read) {
    if (!error_.empty()) return;
    const Json* m = member(key);
    if (m == nullptr) {
      error_ = fmt::format("missing field `{}`", key);
      return;
    }
    take(*m, out, read);
  }

  // An optional member: absent keeps `out` as it is; null too when `null_is_absent`.
  template <class T, class Read>
  void optional(std::string_view key, T& out, Read read, bool null_is_absent = false) {
    if (!error_.empty()) return;
    const Json* m = member(key);
    if (m == nullptr || (null_is_absent && m->is_null())) return;
    take(*m, out, read);
  }

  // The edges of a box or line, required in this order: "x1", "y1", "x2", "y2" (f32).
  template <class Box>
  void required_edges(Box& box) {
    required("x1", box.x1, read_f32);
    required("y1", box.y1, read_f32);
    required("x2", box.x2, read_f32);
    required("y2", box.y2, read_f32);
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  const Json* member(std::string_view key) const;

  template <class T, class Read>
  void take(const Json& m, T& out, Read read) {
    auto r = read(m);
    if (!r) {
      error_ = r.error();
      return;
    }
    out = std::move(*r);
  }

  const Json* object_ = nullptr;
  std::string error_;
};

}  // namespace velmora::json
