#pragma once
// What a command handler is given and gives back: the call with its arguments (read and refused
// before the handler runs, by the rules its row names), the way it runs, and its answer.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/jobs.hpp"
#include "util/json.hpp"
#include "util/json_read.hpp"
#include "util/result.hpp"

namespace velmora::command {

struct AppContext;

enum class RunKind {
  kDirect,        // runs on the command thread, answers when done
  kDirectWorker,  // as direct; its job thread starts after the answer is sent
  kTask,          // runs on the blocking pool; any number at once
};

enum class ArgKind {
  kText, kTextOrNull, kId, kCount, kCountOrNull, kSmallCountOrNull, kFlag, kFlagOrNull,
  kTextList, kRecord, kRecordList, kRecordOrNull, kOptions, kTextPairList, kAnyJson, kRawBytes,
};

struct ArgRule;

// A record argument's reader: the value read into its typed form, held as `std::any` until the
// handler takes it by type, or the reader's description of the first fault ("missing field
// `path`", "invalid type: ...").
using RecordRead = Result<std::any> (*)(const json::Json& value, const ArgRule& rule);

struct ArgRule {
  std::string_view key;
  ArgKind kind;
  std::string_view record = {};  // the record's name, for the reader's texts
  RecordRead read = nullptr;     // the record's own reader; the shape alone when absent
  bool sequence_form = false;    // the record may also come as an array of its fields, in order
  bool path = false;             // a text (or each of a list's) naming a file or folder: files::path_text_fault
};

namespace detail {

// Why `v` is not the rule's record: neither an object nor (where the rule allows) an array.
std::optional<std::string> record_shape_fault(const json::Json& v, const ArgRule& rule);

template <auto Read>
using ReadType = std::remove_cvref_t<decltype(*Read(std::declval<const json::Json&>()))>;

template <class T>
Result<std::any> erased(Result<T> read) {
  if (!read) return std::move(read).take_error();
  return std::any(std::move(*read));
}

// `Read` is a feature's reader of one record: Result<T>(const Json&).
template <auto Read>
Result<std::any> read_record(const json::Json& v, const ArgRule& rule) {
  if (auto fault = record_shape_fault(v, rule)) return fail(std::move(*fault));
  return erased(Read(v));
}

template <auto Read>
Result<std::any> read_records(const json::Json& v, const ArgRule& rule) {
  return erased(json::read_list<ReadType<Read>>(v, [&rule](const json::Json& e) -> Result<ReadType<Read>> {
    if (auto fault = record_shape_fault(e, rule)) return fail(std::move(*fault));
    return Read(e);
  }));
}

// `Read` is a reader of options: Result<T>(const Json*), its defaults for null.
template <auto Read>
Result<std::any> read_options(const json::Json& v, const ArgRule& rule) {
  if (!v.is_null()) {
    if (auto fault = record_shape_fault(v, rule)) return fail(std::move(*fault));
  }
  return erased(Read(&v));
}

}  // namespace detail

// Argument declarations, in the order the table lists them.
constexpr ArgRule text(std::string_view key) { return {key, ArgKind::kText}; }
constexpr ArgRule text_or_null(std::string_view key) { return {key, ArgKind::kTextOrNull}; }
constexpr ArgRule id(std::string_view key) { return {key, ArgKind::kId}; }
constexpr ArgRule count(std::string_view key) { return {key, ArgKind::kCount}; }
constexpr ArgRule count_or_null(std::string_view key) { return {key, ArgKind::kCountOrNull}; }
constexpr ArgRule small_count_or_null(std::string_view key) {
  return {key, ArgKind::kSmallCountOrNull};
}
constexpr ArgRule flag(std::string_view key) { return {key, ArgKind::kFlag}; }
constexpr ArgRule flag_or_null(std::string_view key) { return {key, ArgKind::kFlagOrNull}; }
constexpr ArgRule text_list(std::string_view key) { return {key, ArgKind::kTextList}; }
// Texts naming files or folders: refused, with files::path_text_fault's sentence rather than the
// argument template, when one holds a NUL or is not absolute (a blank one is let through as none).
constexpr ArgRule path(std::string_view key) { return {key, ArgKind::kText, {}, nullptr, false, true}; }
constexpr ArgRule path_or_null(std::string_view key) { return {key, ArgKind::kTextOrNull, {}, nullptr, false, true}; }
constexpr ArgRule path_list(std::string_view key) { return {key, ArgKind::kTextList, {}, nullptr, false, true}; }
// The record rules name the feature's reader of one record (`Read`), whose value the handler takes
// with Args::record<T>, records<T> or record_or_null<T>.
template <auto Read>
constexpr ArgRule record(std::string_view key, std::string_view name) {
  return {key, ArgKind::kRecord, name, detail::read_record<Read>};
}
// A record that may also come as an array of its fields, in order.
template <auto Read>
constexpr ArgRule record_or_sequence(std::string_view key, std::string_view name) {
  return {key, ArgKind::kRecord, name, detail::read_record<Read>, true};
}
template <auto Read>
constexpr ArgRule records(std::string_view key, std::string_view name) {
  return {key, ArgKind::kRecordList, name, detail::read_records<Read>};
}
// A list of records, each an object or an array of its fields.
template <auto Read>
constexpr ArgRule records_or_sequences(std::string_view key, std::string_view name) {
  return {key, ArgKind::kRecordList, name, detail::read_records<Read>, true};
}
// A record, an array of its fields, or null.
template <auto Read>
constexpr ArgRule record_or_sequence_or_null(std::string_view key, std::string_view name) {
  return {key, ArgKind::kRecordOrNull, name, detail::read_record<Read>, true};
}
// Options the handler reads itself (Args::json); null or absent for the defaults.
constexpr ArgRule options(std::string_view key, std::string_view name) { return {key, ArgKind::kOptions, name}; }
// Options read by `Read`, which gives their defaults for null or absent; taken with Args::record<T>.
template <auto Read>
constexpr ArgRule options(std::string_view key, std::string_view name) {
  return {key, ArgKind::kOptions, name, detail::read_options<Read>};
}
// Options that may also come as an array of their fields, in order.
template <auto Read>
constexpr ArgRule options_or_sequence(std::string_view key, std::string_view name) {
  return {key, ArgKind::kOptions, name, detail::read_options<Read>, true};
}
constexpr ArgRule text_pairs(std::string_view key) { return {key, ArgKind::kTextPairList}; }
constexpr ArgRule any_json(std::string_view key) { return {key, ArgKind::kAnyJson}; }
constexpr ArgRule raw_bytes() { return {"", ArgKind::kRawBytes}; }

// The typed values the record readers made, by argument key.
using ReadValues = std::map<std::string, std::any, std::less<>>;

// The request's arguments after they passed their checks. Asking for a key the row does not
// declare, or a record as another type than its reader makes, is a programming error (it throws,
// and the request is answered with an error).
class Args {
 public:
  // `raw_body`: the body came as bytes (camera frames), not as JSON text.
  Args(const json::Json* payload, std::string_view body, bool raw_body, ReadValues read = {})
      : payload_(payload), raw_(body), raw_body_(raw_body), read_(std::move(read)) {}

  std::string text(std::string_view key) const;
  std::optional<std::string> text_or_null(std::string_view key) const;
  std::int64_t id(std::string_view key) const;
  std::uint64_t count(std::string_view key) const;
  std::optional<std::uint64_t> count_or_null(std::string_view key) const;
  std::optional<std::uint32_t> small_count_or_null(std::string_view key) const;
  bool flag(std::string_view key) const;
  std::optional<bool> flag_or_null(std::string_view key) const;
  std::vector<std::string> text_list(std::string_view key) const;
  std::vector<std::pair<std::string, std::string>> text_pairs(std::string_view key) const;
  // A record or options as its rule's reader made it.
  template <class T>
  const T& record(std::string_view key) const {
    const T* v = std::any_cast<T>(read_value(key));
    if (v == nullptr) throw not_read_as(key);
    return *v;
  }
  template <class T>
  const std::vector<T>& records(std::string_view key) const {
    return record<std::vector<T>>(key);
  }
  // nullopt for a record-or-null that is null or absent.
  template <class T>
  std::optional<T> record_or_null(std::string_view key) const {
    if (read_value(key) == nullptr) return std::nullopt;
    return record<T>(key);
  }
  // Any JSON, or a value whose rule has no reader; null for absent options.
  const json::Json& json(std::string_view key) const;

  // The request body when it came as raw bytes (camera frames), else nullopt, also for a JSON body
  // that does not parse.
  std::optional<std::string_view> bytes() const;

 private:
  const json::Json* find(std::string_view key) const;
  const std::any* read_value(std::string_view key) const;
  static std::logic_error not_read_as(std::string_view key);

  const json::Json* payload_;  // null for a raw-bytes request or an unreadable JSON body
  std::string_view raw_;
  bool raw_body_;
  ReadValues read_;
};

class Call;
// Every handler has this one form: its value is the success answer, its error text the failure.
using Handler = Result<json::Json> (*)(Call& call);

struct CommandRow {
  std::string_view name;
  std::vector<ArgRule> args;
  RunKind runs;
  Handler handler;
};

// One request on its way through a handler.
class Call {
 public:
  Call(std::string_view command, const Args& args, AppContext& app)
      : command_(command), args_(args), app_(app) {}

  std::string_view command() const { return command_; }
  const Args& args() const { return args_; }
  AppContext& app() { return app_; }

  // For direct-worker commands: starts `work` as `job` (on a thread its registry owns) once the
  // answer is sent, so the page gets the answer before the job's first event; `last` as
  // jobs::PendingJob::start runs it. A job whose command fails is dropped unstarted.
  void start_after_reply(jobs::PendingJob job, std::string thread_name, std::function<void()> work,
                         std::function<void()> last = {});

  struct Worker {
    jobs::PendingJob job;
    std::string name;
    std::function<void()> work;
    std::function<void()> last;
  };
  // The jobs start_after_reply queued, for the dispatcher to start once the answer is sent.
  std::vector<Worker> take_workers() { return std::move(workers_); }

 private:
  std::string_view command_;
  const Args& args_;
  AppContext& app_;
  std::vector<Worker> workers_;
};

// A key given twice inside an argument's value (the parser keeps only the last).
struct NestedDuplicate {
  std::string arg;    // the argument whose value holds it
  std::string field;  // the repeated key
};

// Parses a request body (a fault gives the parser's text) and notes the first key repeated inside
// an argument's value.
Result<json::Json> parse_body(std::string_view body, std::optional<NestedDuplicate>& duplicate);

// Checks the payload against the row's arguments, in order, and keeps what their record readers
// made; the first fault gives the whole refusal "invalid args `{key}` for command `{command}`:
// {detail}". A record argument whose value repeats a key is refused with "duplicate field `{key}`".
Result<ReadValues> read_args(std::string_view command, const std::vector<ArgRule>& rules,
                             const json::Json* payload, std::string_view parse_error,
                             const std::optional<NestedDuplicate>& duplicate = std::nullopt);

// A text or an error text as the answer (the text becomes a JSON string).
Result<json::Json> reply_result(Result<std::string> result);

}  // namespace velmora::command
