#pragma once
// JSON reading and writing on nlohmann-json.
// Records keep their declared key order (ordered_json). Single-precision values go through f32(), so
// 0.1f is written 0.1 and NaN or infinity becomes null. The strict reader refuses what the program's
// own files must not contain: a leading byte-order mark and a key that occurs twice in one object.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace velmora::json {

using Json = nlohmann::ordered_json;

struct StrictOptions {
  bool refuse_bom = true;
  bool refuse_duplicate_keys = true;
};

// Parses one JSON value; white space may surround it, nothing else may follow it.
Result<Json> parse_strict(std::string_view bytes, StrictOptions options = {});

// Parses as parse_strict does without its refusals (a repeated key keeps its last value), telling
// `on_key` of every object key: its depth (1 for the keys of the outermost object) and whether its
// object has had it before. Errors are the parser's text.
using KeySeen = std::function<void(int depth, const std::string& key, bool repeated)>;
Result<Json> parse_seeing_keys(std::string_view bytes, const KeySeen& on_key);

// Adds a member after the last one without looking for its key. The member list grows by moving
// values, never copying them (a vector of pairs with constant keys would copy all they hold).
Json& append_member(Json::object_t& members, std::string key, Json value);

// The JSON value of a single-precision number: the shortest decimal that reads back to `v`.
Json f32(float v);

// The integer held by a JSON integer literal (no fraction, no exponent), else nullopt.
std::optional<std::int64_t> integer_literal(const Json& v);

// Compact or indented UTF-8 text; non-ASCII characters are written unescaped. Invalid UTF-8 in a
// string is written as U+FFFD, never thrown.
std::string dump(const Json& v, int indent = -1);

// The record files' form: two-space indent, one member or element per line, "{}" and "[]" for
// empty containers.
std::string json_to_string(const Json& v);

}  // namespace velmora::json
