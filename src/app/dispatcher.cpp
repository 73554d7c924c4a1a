/*
 * Takes a command by name, runs its handler on another thread and sends back one encoded answer.
 * invoke_dispatch finds the row and queues a job on the pool or the serial thread; run then parses
 * the body, checks the arguments, calls the handler, replies and starts any work the handler left
 * behind. The table does not change after construction, which lets queued jobs hold plain pointers
 * to its rows.
 */
#include "app/dispatcher.hpp"

#include <fmt/format.h>

#include "command/app_context.hpp"
#include "util/log.hpp"
#include "util/threads.hpp"

namespace velmora::app {

using json::Json;

CommandReply encode_answer(const Result<Json>& answer) {
  if (!answer) return {false, json::dump(Json(answer.error()))};
  try {
    // Strict mode throws on a string that is not valid UTF-8; the request is then answered with
    // that error instead of altered text.
    return {true, answer->dump(-1, ' ', false, Json::error_handler_t::strict)};
  } catch (const std::exception& e) {
    return {false, json::dump(Json(e.what()))};
  }
}

// ---- dispatcher ------------------------------------------------------------------------------

Result<std::unique_ptr<Dispatcher>> Dispatcher::create(std::vector<command::CommandRow> rows, command::AppContext& app) {
  std::map<std::string, command::CommandRow, std::less<>> by_name;
  for (auto& row : rows) {
    // An own copy, because the row is moved into the map under this name.
    const std::string name(row.name);
    if (by_name.contains(name)) return fail(fmt::format("command `{}` is listed twice", name));
    by_name.emplace(name, std::move(row));
  }
  // The constructor is private, so std::make_unique cannot reach it.
  return std::unique_ptr<Dispatcher>(new Dispatcher(std::move(by_name), app));
}

Dispatcher::Dispatcher(std::map<std::string, command::CommandRow, std::less<>> rows, command::AppContext& app)
    : rows_(std::move(rows)), app_(app) {}

// The serial thread drains and joins first, then the pool, and the rows go last. The AppContext is
// only referenced and must outlive all of them.
Dispatcher::~Dispatcher() = default;

const command::CommandRow* Dispatcher::find(std::string_view name) const {
  const auto it = rows_.find(name);
  return it == rows_.end() ? nullptr : &it->second;
}

bool Dispatcher::invoke_dispatch(std::string command, std::string body, bool raw_body,
                                 ReplyCallback reply) {
  const command::CommandRow* row = find(command);
  if (row == nullptr) return false;
  auto job = [this, row, body = std::move(body), raw_body, reply = std::move(reply)] {
    run(*row, body, raw_body, reply);
  };
  // Task commands may overlap each other and the serial ones; the rest wait for the serial command
  // before them.
  if (row->runs == command::RunKind::kTask) {
    pool_.submit(std::move(job));
  } else {
    serial_.submit(std::move(job));
  }
  return true;
}

void Dispatcher::run(const command::CommandRow& row, const std::string& body, bool raw_body,
                     const ReplyCallback& reply) {
  Json payload;
  std::string parse_error;
  std::optional<command::NestedDuplicate> duplicate;
  if (!raw_body && !body.empty()) {
    auto parsed = command::parse_body(body, duplicate);
    if (parsed) {
      payload = std::move(*parsed);
    } else {
      parse_error = parsed.error();
    }
  }
  // An empty body counts as a JSON null payload. A raw or malformed body gives no payload, and for
  // the malformed one read_args also gets the parse error.
  const bool has_payload = !raw_body && parse_error.empty();
  const Json* payload_ptr = has_payload ? &payload : nullptr;

  Result<Json> answer = Json(nullptr);
  std::vector<command::Call::Worker> workers;
  auto read = command::read_args(row.name, row.args, payload_ptr, parse_error, duplicate);
  if (!read) {
    answer = std::move(read).take_error();
  } else {
    const command::Args args(payload_ptr, body, raw_body, std::move(*read));
    command::Call call(row.name, args, app_);
    try {
      answer = row.handler(call);
    } catch (...) {
      // A handler that throws has hit a fault of ours; its request still gets an answer.
      threads::log_current_exception(fmt::format("command {}", row.name), std::source_location::current());
      answer = fail(fmt::format("command {} panicked: {}", row.name, threads::current_exception_text()));
    }
    // Taken before the Call goes out of scope, and only on success: work queued by a handler that
    // then failed is never started.
    if (answer) workers = call.take_workers();
  }
  try {
    reply(encode_answer(answer));
  } catch (...) {
    threads::log_current_exception("reply", std::source_location::current());
  }
  // Started after the reply, even if sending it threw. Each start is guarded on its own, so one
  // failure does not hold back the others.
  for (command::Call::Worker& w : workers) {
    try {
      std::move(w.job).start(w.name, std::move(w.work), std::move(w.last));
    } catch (...) {
      threads::log_current_exception(w.name, std::source_location::current());
    }
  }
}

}  // namespace velmora::app
