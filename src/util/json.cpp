#include "util/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <vector>

namespace velmora::json {

Result<Json> parse_seeing_keys(std::string_view bytes, const KeySeen& on_key) {
  std::vector<std::set<std::string>> keys;
  const Json::parser_callback_t track = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key: {
        const auto key = parsed.get<std::string>();
        const bool repeated = !keys.empty() && !keys.back().insert(key).second;
        on_key(depth, key, repeated);
        break;
      }
      default:
        break;
    }
    return true;
  };
  try {
    return Json::parse(bytes.begin(), bytes.end(), track, true, false);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<Json> parse_strict(std::string_view bytes, StrictOptions options) {
  if (options.refuse_bom && bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    return fail("byte-order mark before JSON");
  }
  if (!options.refuse_duplicate_keys) return parse_seeing_keys(bytes, [](int, const std::string&, bool) {});
  bool duplicate = false;
  auto value = parse_seeing_keys(bytes, [&](int, const std::string&, bool repeated) { duplicate |= repeated; });
  if (value && duplicate) return fail("duplicate key in JSON object");
  return value;
}

Json f32(float v) {
  if (!std::isfinite(v)) return nullptr;
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return static_cast<double>(v);
  // The shortest float text read as a double prints back as the same short text.
  return std::strtod(std::string(buf, end).c_str(), nullptr);
}

std::optional<std::int64_t> integer_literal(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(u);
    }
  }
  return std::nullopt;
}

std::string dump(const Json& v, int indent) {
  return v.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string json_to_string(const Json& v) { return dump(v, 2); }

}  // namespace velmora::json
