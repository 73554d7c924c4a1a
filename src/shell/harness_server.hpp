#pragma once
// The loopback test harness: the embedded UI and the page bridge over HTTP on 127.0.0.1, for
// end-to-end tests in a browser. Commands are POST /ipc/<command>, events a Server-Sent Events stream
// at /events. Every request needs the random token: the "token" query (the first page load's also
// sets a cookie), the cookie, or the header X-Velmora-Token. Test hooks: POST /harness/dialog queues
// dialog answers, POST /harness/drop drops paths on the page.
#include <memory>
#include <string>

#include "app/host.hpp"
#include "util/events.hpp"
#include "shell/assets.hpp"
#include "util/result.hpp"

namespace velmora::shell {

class HarnessServer {
 public:
  HarnessServer(AssetTable assets, std::string token);
  ~HarnessServer();
  HarnessServer(const HarnessServer&) = delete;
  HarnessServer& operator=(const HarnessServer&) = delete;

  // Where the application sends its events.
  events::EventSink& events();
  // The application answering the page's commands; set before start().
  void attach(app::CommandHost& application);

  // Binds 127.0.0.1:`port` (0 picks a free port) and serves on a thread of its own.
  Result<int> start(int port);
  // "http://127.0.0.1:<port>/?token=<token>".
  std::string url() const;
  // Ends open event streams and the server; also done by the destructor.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A fresh random token: 32 lower-case hexadecimal digits.
std::string new_harness_token();

}  // namespace velmora::shell
