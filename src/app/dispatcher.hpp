#pragma once
// The command dispatcher: a table of named commands, each run where its row says (see
// command/call.hpp for the rows, their argument rules and the handlers' form).
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/executors.hpp"
#include "app/host.hpp"
#include "command/call.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {

class Dispatcher {
 public:
  // Refuses a table that names one command twice.
  static Result<std::unique_ptr<Dispatcher>> create(std::vector<command::CommandRow> rows, command::AppContext& app);
  ~Dispatcher();

  // invoke_dispatch: false (and no answer) for a name not in the table; otherwise the request is
  // queued where its row says and `reply` is called exactly once, later, on another thread.
  bool invoke_dispatch(std::string command, std::string body, bool raw_body, ReplyCallback reply);

  const command::CommandRow* find(std::string_view name) const;
  std::size_t size() const { return rows_.size(); }

 private:
  Dispatcher(std::map<std::string, command::CommandRow, std::less<>> rows, command::AppContext& app);
  void run(const command::CommandRow& row, const std::string& body, bool raw_body, const ReplyCallback& reply);

  std::map<std::string, command::CommandRow, std::less<>> rows_;
  command::AppContext& app_;
  // Declared last: destroyed first, so queued commands finish while the table still exists.
  BlockingPool pool_;
  SerialExecutor serial_;
};

// The answer's wire form: the value's JSON text, or the error text as a JSON string.
CommandReply encode_answer(const Result<json::Json>& answer);

}  // namespace velmora::app
