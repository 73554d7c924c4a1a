#pragma once
// An application over a temporary folder (data folder "data", home "home") with the whole command
// table, answering one command at a time.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "command/app_context.hpp"
#include "engine/engine_state.hpp"
#include "platform/opener.hpp"
#include "support/command_probe.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace velmora::testing {

class TestApp {
 public:
  explicit TestApp(const timeutil::Clock* clock = nullptr)
      : context_{command::AppPaths(dir_ / "data", dir_ / "home"), dir_ / "models", sink_, opener_,
                 clock != nullptr ? *clock : system_clock_, {}} {
    app::add_feature_states(context_.features);
    auto d = app::Dispatcher::create(app::command_table(), context_);
    if (!d) std::abort();
    dispatcher_ = std::move(*d);
  }

  // The answer of one command: ok and the reply's JSON text.
  app::CommandReply call(const std::string& name, const json::Json& args) { return invoke(name, json::dump(args), false); }
  // The answer of a command whose body is raw bytes, as the page sends camera frames.
  app::CommandReply call_raw(const std::string& name, const std::string& bytes) { return invoke(name, bytes, true); }
  // The reply's value; a failed command fails the test.
  json::Json value(const std::string& name, const json::Json& args) {
    const app::CommandReply r = call(name, args);
    EXPECT_TRUE(r.ok) << name << ": " << r.body;
    return json::Json::parse(r.body);
  }
  // The error text of a command that must fail.
  std::string error(const std::string& name, const json::Json& args) {
    const app::CommandReply r = call(name, args);
    EXPECT_FALSE(r.ok) << name << " answered " << r.body;
    return json::Json::parse(r.body).get<std::string>();
  }

  const TempDir& dir() const { return dir_; }
  command::AppContext& context() { return context_; }
  CaptureSink& sink() { return sink_; }

 private:
  app::CommandReply invoke(const std::string& name, std::string body, bool raw) {
    PendingReply pending;
    if (!dispatcher_->invoke_dispatch(name, std::move(body), raw, pending.callback())) return {false, "<unknown>"};
    return pending.get();
  }

  TempDir dir_;
  CaptureSink sink_;
  platform::SpawnOpener opener_{"/nonexistent/opener"};
  timeutil::SystemClock system_clock_;
  command::AppContext context_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace velmora::testing
