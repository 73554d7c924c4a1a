/*
 * Checks a command's arguments against its declared rules and gives the handler typed access to
 * them. The body is parsed first, noting a field repeated inside an argument; then each rule is
 * checked in turn, and the first fault ends the call with a message naming the argument. Values
 * built by a rule's own reader are kept so that handlers need not build them again. The accessors
 * rely on this check: a missing or wrongly typed value there means that the handler and its rules
 * disagree, and throws.
 */
#include "command/call.hpp"

#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "util/files.hpp"
#include "util/json_read.hpp"

namespace velmora::command {

using json::Json;

namespace {

std::string invalid_type(const Json& v, std::string_view expected) {
  return json::invalid_type(v, expected).message;
}

std::string invalid_value(const Json& v, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", json::describe_value(v), expected);
}

// The fault of an integer value against [min, max], named `expected`.
std::optional<std::string> check_integer(const Json& v, std::string_view expected, bool is_signed,
                                         std::uint64_t max) {
  // A number written with a fraction is refused, even 1.0.
  if (!v.is_number_integer()) return invalid_type(v, expected);
  if (v.is_number_unsigned()) {
    // For a u32, 4294967295 passes and 4294967296 is refused.
    if (v.get<std::uint64_t>() > max) return invalid_value(v, expected);
    return std::nullopt;
  }
  if (v.get<std::int64_t>() < 0 && !is_signed) return invalid_value(v, expected);
  return std::nullopt;
}

// The reader's fault, or nullopt with its value kept in `read`.
std::optional<std::string> keep(Result<std::any> value, std::any& read) {
  // Either the message goes out or the value goes into `read`, not both.
  if (!value) return std::move(value).take_error().message;
  read = std::move(*value);
  return std::nullopt;
}

// The JSON reader's description of why `v` is not of the argument's kind; what the rule's record
// reader made is kept in `read`.
std::optional<std::string> check_value(const Json& v, const ArgRule& rule, std::any& read) {
  switch (rule.kind) {
    case ArgKind::kText:
    case ArgKind::kTextOrNull:
      return v.is_string() ? std::nullopt : std::optional(invalid_type(v, "a string"));
    case ArgKind::kId:
      return check_integer(v, "i64", true,
                           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    case ArgKind::kCount:
    case ArgKind::kCountOrNull:
      return check_integer(v, "u64", false, std::numeric_limits<std::uint64_t>::max());
    case ArgKind::kSmallCountOrNull:
      return check_integer(v, "u32", false, std::numeric_limits<std::uint32_t>::max());
    case ArgKind::kFlag:
    case ArgKind::kFlagOrNull:
      return v.is_boolean() ? std::nullopt : std::optional(invalid_type(v, "a boolean"));
    case ArgKind::kTextList:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& e : v) {
        // The fault describes the first wrong element, not the list.
        if (!e.is_string()) return invalid_type(e, "a string");
      }
      return std::nullopt;
    case ArgKind::kRecord:
    case ArgKind::kRecordOrNull:
    case ArgKind::kOptions:
      // A rule's reader judges the whole value and builds the record in one go; without a reader
      // only the outer shape is checked here.
      if (rule.read) return keep(rule.read(v, rule), read);
      return detail::record_shape_fault(v, rule);
    case ArgKind::kRecordList:
      if (rule.read) return keep(rule.read(v, rule), read);
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& e : v) {
        if (auto fault = detail::record_shape_fault(e, rule)) return fault;
      }
      return std::nullopt;
    case ArgKind::kTextPairList:
      if (!v.is_array()) return invalid_type(v, "a sequence");
      for (const auto& e : v) {
        if (!e.is_array()) return invalid_type(e, "a tuple of size 2");
        // Elements are judged before the length, so [1] is reported for its number and ["a"] for
        // its length of 1. text_pairs relies on both checks when it takes elements 0 and 1.
        for (const auto& s : e) {
          if (!s.is_string()) return invalid_type(s, "a string");
        }
        if (e.size() != 2) return fmt::format("invalid length {}, expected a tuple of size 2", e.size());
      }
      return std::nullopt;
    case ArgKind::kAnyJson:
    // A raw body does not reach this point from read_args, which skips such rules.
    case ArgKind::kRawBytes:
      return std::nullopt;
  }
  return std::nullopt;
}

// The refusal of a path argument's text, or of the first of a list's that has one.
std::optional<std::string> path_fault(const Json* v) {
  // An absent or null path has nothing to refuse.
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (v->is_string()) return files::path_text_fault(v->get_ref<const std::string&>());
  // Needs a list of strings, since get_ref throws on another type; read_args calls this after the
  // shapes have passed.
  for (const Json& e : *v) {
    if (auto fault = files::path_text_fault(e.get_ref<const std::string&>())) return fault;
  }
  return std::nullopt;
}

bool is_record(ArgKind kind) {
  // The kinds for which a repeated inner field is a fault.
  return kind == ArgKind::kRecord || kind == ArgKind::kRecordOrNull || kind == ArgKind::kOptions ||
         kind == ArgKind::kRecordList;
}

bool is_nullable(ArgKind kind) {
  // For these kinds a missing key and a null mean the same. kAnyJson is not among them: its key
  // must be present, though its value may be null.
  switch (kind) {
    case ArgKind::kTextOrNull:
    case ArgKind::kCountOrNull:
    case ArgKind::kSmallCountOrNull:
    case ArgKind::kFlagOrNull:
    case ArgKind::kRecordOrNull:
    case ArgKind::kOptions:
      return true;
    default:
      return false;
  }
}

const Json* member(const Json* payload, std::string_view key) {
  // A payload that is not an object has no members, so its required arguments are reported as
  // missing. The pointer reaches into the payload and lives no longer than it.
  if (payload == nullptr || !payload->is_object()) return nullptr;
  const auto it = payload->find(std::string(key));
  return it == payload->end() ? nullptr : &*it;
}

std::logic_error undeclared(std::string_view key) {
  // A logic_error, because the fault lies in the handler or its rules and not in what the caller
  // sent.
  return std::logic_error(fmt::format("argument `{}` read but not declared", key));
}

}  // namespace

std::optional<std::string> detail::record_shape_fault(const Json& v, const ArgRule& rule) {
  // Checks the outer form only; the fields inside are not looked at. An array passes where the
  // rule allows the sequence form.
  if (v.is_object() || (rule.sequence_form && v.is_array())) return std::nullopt;
  return invalid_type(v, fmt::format("struct {}", rule.record));
}

// ---- Args ------------------------------------------------------------------------------------

const Json* Args::find(std::string_view key) const {
  const Json* v = member(payload_, key);
  // Null and absent become one case here, so the *_or_null accessors answer nullopt for both.
  return v == nullptr || v->is_null() ? nullptr : v;
}

std::string Args::text(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || !v->is_string()) throw undeclared(key);
  return v->get<std::string>();
}

std::optional<std::string> Args::text_or_null(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) throw undeclared(key);
  return v->get<std::string>();
}

std::int64_t Args::id(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || !v->is_number_integer()) throw undeclared(key);
  return v->get<std::int64_t>();
}

std::uint64_t Args::count(std::string_view key) const {
  // Shares the reading with the optional form and turns its empty answer into the undeclared
  // fault.
  const auto n = count_or_null(key);
  if (!n) throw undeclared(key);
  return *n;
}

std::optional<std::uint64_t> Args::count_or_null(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_number_integer()) throw undeclared(key);
  return v->get<std::uint64_t>();
}

std::optional<std::uint32_t> Args::small_count_or_null(std::string_view key) const {
  const auto n = count_or_null(key);
  if (!n) return std::nullopt;
  // Loses nothing for an argument declared as a small count, which was checked against the u32
  // range. Read this way, a kCount of 4294967296 would come out as 0.
  return static_cast<std::uint32_t>(*n);
}

bool Args::flag(std::string_view key) const {
  const auto b = flag_or_null(key);
  if (!b) throw undeclared(key);
  return *b;
}

std::optional<bool> Args::flag_or_null(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) throw undeclared(key);
  return v->get<bool>();
}

std::vector<std::string> Args::text_list(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || !v->is_array()) throw undeclared(key);
  return v->get<std::vector<std::string>>();
}

std::vector<std::pair<std::string, std::string>> Args::text_pairs(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || !v->is_array()) throw undeclared(key);
  std::vector<std::pair<std::string, std::string>> out;
  // Indexing is in range because check_value let only pairs of two strings through.
  for (const auto& e : *v) out.emplace_back(e.at(0).get<std::string>(), e.at(1).get<std::string>());
  return out;
}

const Json& Args::json(std::string_view key) const {
  // Static, so the returned reference outlives the call. Unlike the typed accessors, this one
  // answers null for an undeclared key as well and does not throw.
  static const Json kNull;  // immutable: the answer for an absent optional record
  const Json* v = member(payload_, key);
  return v == nullptr ? kNull : *v;
}

const std::any* Args::read_value(std::string_view key) const {
  // Holds only what a rule's reader made, so an argument without a reader answers null here even
  // when it was sent.
  const auto it = read_.find(key);
  return it == read_.end() ? nullptr : &it->second;
}

std::logic_error Args::not_read_as(std::string_view key) {
  return std::logic_error(fmt::format("argument `{}` read as a type its rule does not make", key));
}

std::optional<std::string_view> Args::bytes() const {
  // Nullopt tells a JSON call from a raw one; an empty raw body is still a body.
  if (!raw_body_) return std::nullopt;
  return raw_;
}

// ---- checking --------------------------------------------------------------------------------

Result<Json> parse_body(std::string_view body, std::optional<NestedDuplicate>& duplicate) {
  std::string top_key;
  return json::parse_seeing_keys(body, [&](int depth, const std::string& key, bool repeated) {
    // Depth 1 keys are the argument names, and the latest one is remembered as the owner of what
    // follows: {"meta":{"a":1,"a":2}} records meta and a. The first repeat is kept, and a repeated
    // argument name is not recorded.
    if (depth == 1) top_key = key;
    if (repeated && depth > 1 && !duplicate) duplicate = NestedDuplicate{top_key, key};
  });
}

Result<ReadValues> read_args(std::string_view command, const std::vector<ArgRule>& rules, const Json* payload,
                             std::string_view parse_error, const std::optional<NestedDuplicate>& duplicate) {
  static const Json kNull;
  ReadValues values;
  // Faults are reported in the order of the rules, not of the payload.
  for (const ArgRule& rule : rules) {
    if (rule.kind == ArgKind::kRawBytes) continue;  // the handler judges the body itself
    std::optional<std::string> detail;
    std::any read;
    // There is no JSON at all: the parser's message is given if there is one, otherwise the body
    // was raw bytes. Optional arguments are refused here too.
    if (payload == nullptr) {
      detail = parse_error.empty()
                   ? fmt::format("command {} expected a value for key {} but the IPC call used a "
                                 "bytes payload",
                                 command, rule.key)
                   : std::string(parse_error);
    } else if (const Json* v = member(payload, rule.key); v == nullptr || (v->is_null() && is_nullable(rule.kind))) {
      if (!is_nullable(rule.kind)) {
        detail = fmt::format("command {} missing required key {}", command, rule.key);
      } else if (rule.kind == ArgKind::kOptions && rule.read) {
        // The reader is run on null so that the handler finds a value whether or not options were
        // sent. Other optional kinds leave nothing in `values`.
        detail = keep(rule.read(kNull, rule), read);  // the defaults
      }
    } else if (duplicate && duplicate->arg == rule.key && is_record(rule.kind)) {
      // Comes before the reader, which sees only the parsed value and not the repetition.
      detail = fmt::format("duplicate field `{}`", duplicate->field);
    } else {
      detail = check_value(*v, rule, read);
    }
    if (detail) {
      return fail(fmt::format("invalid args `{}` for command `{}`: {}", rule.key, command, *detail));
    }
    // Only a reader fills `read`; plain kinds are taken from the payload by the accessors.
    if (read.has_value()) values.insert_or_assign(std::string(rule.key), std::move(read));
  }
  // Once every argument has its shape, the paths: a text that names no usable file or folder.
  for (const ArgRule& rule : rules) {
    if (!rule.path) continue;
    // This message goes out as it stands, without the argument and command named above.
    if (auto fault = path_fault(member(payload, rule.key))) return fail(std::move(*fault));
  }
  return values;
}

// ---- handlers and answers --------------------------------------------------------------------

void Call::start_after_reply(jobs::PendingJob job, std::string thread_name, std::function<void()> work,
                             std::function<void()> last) {
  // Only queues the work together with its job; nothing is started here.
  workers_.push_back({std::move(job), std::move(thread_name), std::move(work), std::move(last)});
}

Result<Json> reply_result(Result<std::string> result) {
  // An error passes through unchanged, and a text becomes a JSON string.
  if (!result) return std::move(result).take_error();
  return Json(std::move(*result));
}

}  // namespace velmora::command
