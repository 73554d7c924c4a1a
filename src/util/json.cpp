#include "util/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace velmora::json {

namespace {

// A member list grown by the vector itself copies every member with all it holds, since a pair with
// a constant key cannot be moved without the risk of an exception; here the keys are copied and the
// values moved.
void grow_members(Json::object_t& members) {
  Json::object_t bigger;
  bigger.reserve(std::max<std::size_t>(4, members.capacity() * 2));
  for (auto& [name, value] : members) bigger.emplace_back(name, std::move(value));
  members.swap(bigger);
}

// Builds the value from the parser's events, as the library's own builder does, and tells `on_key`
// of every key. A repeated key is found by the object's own insert, which keeps its last value.
class KeySeeingBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit KeySeeingBuilder(const KeySeen& on_key) : on_key_(on_key) {}

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

  bool null() override { return scalar(nullptr); }
  bool boolean(bool v) override { return scalar(v); }
  bool number_integer(number_integer_t v) override { return scalar(v); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(v); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(v); }
  bool string(string_t& v) override { return scalar(std::move(v)); }
  bool binary(binary_t& v) override { return scalar(Json::binary(std::move(v))); }

  bool start_object(std::size_t) override {
    open_.push_back(put(Json::object_t()));
    return true;
  }
  bool key(string_t& k) override {
    auto& members = open_.back()->get_ref<Json::object_t&>();
    if (members.size() == members.capacity()) grow_members(members);
    auto [slot, inserted] = members.emplace(std::move(k), nullptr);
    member_ = &slot->second;
    on_key_(static_cast<int>(open_.size()), slot->first, !inserted);
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open_.push_back(put(Json::array_t()));
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error_ = e.what();
    return false;
  }

 private:
  // Places a value where the parser is (the root, the next element, or the member just named) and
  // answers where it went.
  template <typename V>
  Json* put(V&& v) {
    if (open_.empty()) {
      root_ = Json(std::forward<V>(v));
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.emplace_back(std::forward<V>(v));
      return &parent.back();
    }
    *member_ = Json(std::forward<V>(v));
    return member_;
  }
  template <typename V>
  bool scalar(V&& v) {
    put(std::forward<V>(v));
    return true;
  }

  const KeySeen& on_key_;
  Json root_;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  std::string error_;
};

}  // namespace

Result<Json> parse_seeing_keys(std::string_view bytes, const KeySeen& on_key) {
  KeySeeingBuilder builder(on_key);
  if (!Json::sax_parse(bytes.begin(), bytes.end(), &builder)) return fail(builder.error());
  return builder.take();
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

Json& append_member(Json::object_t& members, std::string key, Json value) {
  if (members.size() == members.capacity()) grow_members(members);
  return members.emplace_back(std::move(key), std::move(value)).second;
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
