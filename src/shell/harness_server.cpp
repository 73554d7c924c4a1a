/*
 * Serves the page, its commands and its events over a local HTTP server, with a PageBridge in the
 * middle. A command request blocks its worker until the bridge replies, while bridge events are
 * queued per open stream and written out by the worker that serves that stream. Dialogs are
 * answered from a queue filled over HTTP instead of by a user. start() binds the port before it
 * launches the listener thread, and stop() must end the streams before that thread can be joined.
 */
#include "shell/harness_server.hpp"

#include <openssl/crypto.h>

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>

#include "shell/bridge.hpp"
#include "shell/percent.hpp"
#include "util/crypto.hpp"
#include "util/json.hpp"

namespace velmora::shell {

namespace {

constexpr char kHost[] = "127.0.0.1";
constexpr char kCookie[] = "velmora_token";
constexpr char kTokenHeader[] = "X-Velmora-Token";
constexpr std::string_view kIpcPrefix = "/ipc/";
constexpr auto kKeepAlive = std::chrono::seconds(15);
constexpr std::size_t kWorkers = 32;
constexpr char kReplyType[] = "application/json; charset=utf-8";

// The lengths must agree first because the comparison reads a.size() bytes from both.
// CRYPTO_memcmp takes the same time wherever the bytes differ.
bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string cookie_value(const httplib::Request& req, std::string_view name) {
  const std::string header = req.get_header_value("Cookie");
  std::size_t pos = 0;
  while (pos < header.size()) {
    auto end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string_view part(header.data() + pos, end - pos);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // The "=" must follow the name directly, so a cookie whose longer name merely starts with
    // `name` is passed over. From "a=1; velmora_token=x" this returns "x".
    if (part.size() > name.size() && part.substr(0, name.size()) == name && part[name.size()] == '=') {
      return std::string(part.substr(name.size() + 1));
    }
    pos = end + 1;
  }
  return {};
}

// One open event stream.
struct StreamClient {
  std::deque<std::string> queue;
};

class StreamPage final : public PageChannel {
 public:
  // With no stream open (the page has subscribed but its stream is still connecting) messages wait,
  // the newest kWaiting of them, for the next stream.
  void deliver(std::string message) override {
    std::lock_guard lock(mutex_);
    if (clients_.empty()) {
      waiting_.push_back(std::move(message));
      if (waiting_.size() > kWaiting) waiting_.pop_front();
      return;
    }
    // Each stream has its own queue and gets its own copy, so one that is slow to write does not
    // take messages from another.
    for (auto& c : clients_) c.queue.push_back(message);
    changed_.notify_all();
  }

  // Serves one stream until the client leaves or the server stops.
  void serve(httplib::DataSink& sink) {
    std::unique_lock lock(mutex_);
    // A list keeps this iterator valid while other streams are added and removed, which happens
    // whenever the lock is released below.
    auto me = clients_.emplace(clients_.end());
    // The first stream to connect takes all waiting messages; a second one gets only what is
    // delivered from then on. The clear() is needed because a moved-from deque has no guaranteed
    // content.
    me->queue = std::move(waiting_);
    waiting_.clear();
    std::string out = ": connected\n\n";
    while (!closing_) {
      // The lock is released for the write so that a slow client holds up neither deliver() nor
      // other streams. Messages arriving meanwhile land in the queue, and the wait below then
      // returns at once.
      lock.unlock();
      const bool written = sink.write(out.data(), out.size());
      lock.lock();
      if (!written) break;
      changed_.wait_for(lock, kKeepAlive, [&] { return closing_ || !me->queue.empty(); });
      // An empty queue here means that the wait timed out after 15 seconds, or that the server is
      // closing. The comment line keeps the connection busy, and a failed write of it shows that
      // the client has gone.
      out = me->queue.empty() ? ": keep-alive\n\n" : std::string();
      for (auto& m : me->queue) out += "data: " + m + "\n\n";
      me->queue.clear();
    }
    clients_.erase(me);
  }

  void close() {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a stream cannot test the flag, miss the notification and then
    // sleep until its timeout.
    closing_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<StreamClient> clients_;
  std::deque<std::string> waiting_;
  bool closing_ = false;
  static constexpr std::size_t kWaiting = 64;
};

// Dialog answers queued by the test.
class QueuedDialogs final : public DialogHost {
 public:
  void show(DialogOptions options, app::ReplyCallback reply) override {
    // With nothing queued the answer stays null, which the page sees as a cancelled dialog.
    json::Json answer = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    std::vector<std::string> chosen;
    // A string stands for one chosen path and an array for several. Other values, and array
    // entries that are not strings, add no path.
    if (answer.is_string()) chosen.push_back(answer.get<std::string>());
    if (answer.is_array()) {
      for (const auto& p : answer) {
        if (p.is_string()) chosen.push_back(p.get<std::string>());
      }
    }
    // The reply runs after the lock is released, so it may lead to another dialog without a
    // deadlock.
    reply({true, dialog_answer(options, chosen)});
  }

  void enqueue(const json::Json& answers) {
    std::lock_guard lock(mutex_);
    for (const auto& a : answers) answers_.push_back(a);
  }

 private:
  std::mutex mutex_;
  std::deque<json::Json> answers_;
};

}  // namespace

struct HarnessServer::Impl {
  Impl(AssetTable table, std::string secret) : assets(table), token(std::move(secret)), bridge(dialogs, page) {}

  std::string origin() const { return "http://" + std::string(kHost) + ":" + std::to_string(port); }

  bool authorised(const httplib::Request& req) const {
    if (req.has_param("token") && same_secret(req.get_param_value("token"), token)) return true;
    if (req.has_header(kTokenHeader) && same_secret(req.get_header_value(kTokenHeader), token)) return true;
    return same_secret(cookie_value(req, kCookie), token);
  }

  void serve_asset(const httplib::Request& req, httplib::Response& res) {
    const auto answer = answer_asset_request(assets, origin() + req.target, origin());
    res.status = answer.status;
    res.set_header("Access-Control-Allow-Origin", answer.allow_origin);
    // After a load with the token in its URL, the cookie carries the token for the page's later
    // requests, which need not repeat it.
    if (req.has_param("token")) {
      res.set_header("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    }
    // The old listeners are cleared before the document is sent; done later, this could remove
    // those the new page has just registered.
    if (answer.is_document) bridge.page_loaded();
    res.set_content(answer.body, answer.content_type);
  }

  void serve_command(const httplib::Request& req, httplib::Response& res) {
    const std::string_view target(req.target);
    // "/ipc/plugin%3Aevent%7Clisten?x=1" gives "plugin:event|listen". Without a "?" the count is
    // far larger than the text, and substr() then takes everything to the end.
    const auto command = percent_decode(target.substr(kIpcPrefix.size(), target.find('?') - kIpcPrefix.size()));
    RequestSource source{"main", "main", true, origin() + "/"};
    // A request without an Origin header counts as the page's own. A different origin is marked as
    // remote, and the bridge's permission check then decides on it.
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) {
      source.own_page = false;
      source.url = req.get_header_value("Origin");
    }
    const bool raw = req.get_header_value("Content-Type").starts_with("application/octet-stream");
    // The reply may come from another thread, so this worker waits on the future. It must come
    // exactly once: a second set_value() would throw, and with none the worker would wait forever.
    std::promise<app::CommandReply> done;
    auto reply = done.get_future();
    bridge.request(command, source, req.body, raw,
                   [&done](app::CommandReply r) { done.set_value(std::move(r)); });
    const auto answer = reply.get();
    res.status = answer.ok ? 200 : 400;
    // With the charset named the HTTP library leaves the reply uncompressed: on loopback a preview's
    // data URL is sent at once, where compressing it for the browser took several times the work.
    res.set_content(answer.body, kReplyType);
  }

  void serve_events(httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [this](std::size_t, httplib::DataSink& sink) {
      // Blocks for the whole life of the stream; done() then ends the chunked response.
      page.serve(sink);
      sink.done();
      return true;
    });
  }

  AssetTable assets;
  std::string token;
  int port = 0;
  // The bridge keeps references to the page channel and the dialogs, so both are declared before
  // it and outlive it.
  StreamPage page;
  QueuedDialogs dialogs;
  PageBridge bridge;
  httplib::Server server;
  std::thread listener;
};

HarnessServer::HarnessServer(AssetTable assets, std::string token)
    : impl_(std::make_unique<Impl>(assets, std::move(token))) {}

HarnessServer::~HarnessServer() { stop(); }

events::EventSink& HarnessServer::events() { return impl_->bridge; }

void HarnessServer::attach(app::CommandHost& application) { impl_->bridge.attach(application); }

std::string HarnessServer::url() const { return impl_->origin() + "/?token=" + impl_->token; }

Result<int> HarnessServer::start(int port) {
  auto& s = impl_->server;
  Impl* impl = impl_.get();
  // Event streams and a browser's parallel connections each hold a worker while open.
  s.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // Runs before the routes are matched, so no handler below has to check the token itself.
  s.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
    if (impl->authorised(req)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("forbidden", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  s.Get("/events", [impl](const httplib::Request&, httplib::Response& res) { impl->serve_events(res); });
  s.Post("/ipc/.*", [impl](const httplib::Request& req, httplib::Response& res) { impl->serve_command(req, res); });
  s.Post("/harness/dialog", [impl](const httplib::Request& req, httplib::Response& res) {
    auto answers = json::parse_strict(req.body);
    if (!answers || !answers->is_array()) {
      res.status = 400;
      return;
    }
    // Each element answers one later dialog, in order: ["/a", ["/b", "/c"], null] serves three.
    impl->dialogs.enqueue(*answers);
    res.set_content("null", "application/json");
  });
  s.Post("/harness/drop", [impl](const httplib::Request& req, httplib::Response& res) {
    auto body = json::parse_strict(req.body);
    if (!body || !body->is_object() || !body->contains("paths") || !(*body)["paths"].is_array()) {
      res.status = 400;
      return;
    }
    std::vector<std::string> paths;
    for (const auto& p : (*body)["paths"]) {
      if (p.is_string()) paths.push_back(p.get<std::string>());
    }
    impl->bridge.drag_event("enter", paths, 0, 0);
    impl->bridge.drag_event("drop", paths, 0, 0);
    res.set_content("null", "application/json");
  });
  // Routes are tried in the order they were added, so this catch-all must come last or it would
  // also take "/events".
  s.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) { impl->serve_asset(req, res); });

  // Binding here rather than on the thread lets a port in use be reported to the caller, and makes
  // the port known before any request is served.
  const int bound = port == 0 ? s.bind_to_any_port(kHost) : (s.bind_to_port(kHost, port) ? port : -1);
  if (bound <= 0) return fail("cannot listen on " + std::string(kHost) + ":" + std::to_string(port));
  impl_->port = bound;
  impl_->listener = std::thread([&s] { s.listen_after_bind(); });
  return bound;
}

void HarnessServer::stop() {
  // A server that never started, or has already stopped, has no thread to join, so repeated calls
  // do nothing.
  if (!impl_->listener.joinable()) return;
  // Streams sit in serve() until they are told to close, and the listener thread cannot finish
  // while their workers are busy.
  impl_->page.close();
  impl_->server.stop();
  impl_->listener.join();
}

std::string new_harness_token() {
  const auto bytes = crypto::random_bytes(16);
  return crypto::to_hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace velmora::shell
