/*
 * Drives a running HarnessServer through real HTTP requests on loopback. For each test the fixture
 * packs two small assets, attaches an EchoHost that reports back what reaches it, and starts the
 * server on a free port. Requests made through `post` carry the token cookie, while EventStream
 * collects /events on its own thread so that a test can wait for text to arrive. A test that opens
 * a stream has to stop the server before the stream is destroyed, because the destructor joins the
 * reader.
 */
#include "shell/harness_server.hpp"

#include <httplib.h>


#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "shell/asset_pack.hpp"
#include "util/json.hpp"

namespace velmora::shell {
namespace {

using json::Json;
// Bounds a wait that fails; a successful one returns as soon as the text is there.
constexpr auto kDeadline = std::chrono::seconds(20);

// Replies before `invoke` returns, so no test has to wait for a late answer.
class EchoHost final : public app::CommandHost {
 public:
  void invoke(std::string command, std::string body, bool raw_body, app::ReplyCallback reply) override {
    if (command == "fail") {
      // The reply text is itself JSON, hence the quotes inside the raw literal.
      reply({false, R"("실패했습니다.")"});
      return;
    }
    // Raw bytes need not be valid UTF-8, which a JSON string requires, so only their count is
    // shown.
    const Json shown = raw_body ? Json(body.size()) : Json(body);
    reply({true, json::dump(Json{{"command", command}, {"body", shown}, {"raw", raw_body}})});
  }
};

// The stream of /events as one growing text, read on a thread of its own.
class EventStream {
 public:
  EventStream(int port, std::string cookie) : client_(std::string("127.0.0.1"), port) {
    // Started in the body, when the mutex, condition and text already exist. The cookie is
    // captured by copy because the parameter is gone once the constructor returns.
    reader_ = std::thread([this, cookie] {
      client_.Get("/events", {{"Cookie", cookie}}, [this](const char* data, std::size_t size) {
        std::lock_guard lock(mutex_);
        text_.append(data, size);
        changed_.notify_all();
        // Returning false would make httplib cancel the request.
        return true;
      });
    });
  }
  // Blocks until `Get` returns, which for an open stream means after `server->stop()`.
  ~EventStream() { reader_.join(); }

  // Waits until the stream holds `needle`; false after the deadline.
  bool wait_for(std::string_view needle) {
    std::unique_lock lock(mutex_);
    // Searches the whole text each time, so a needle that came before the call, or split over two
    // chunks, is still found.
    return changed_.wait_for(lock, kDeadline, [&] { return text_.find(needle) != std::string::npos; });
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  httplib::Client client_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
  std::thread reader_;
};

// Member order matters: `cookie` is built from `token`, and `server` is declared last of the
// objects it uses, so it is destroyed before them.
class HarnessServerTest : public ::testing::Test {
 protected:
  HarnessServerTest() {
    auto packed = pack_assets({{"/index.html", "<!doctype html><html><head><title>V</title></head><body></body></html>"},
                               {"/brand/photo.svg", "<svg/>"}});
    pack = std::move(*packed);
    for (const auto& row : pack.rows) {
      const auto& blob = pack.blobs[row.blob];
      // The entry points into `pack.blobs` without owning the bytes, so `pack` must stay unchanged
      // while the server runs.
      entries.push_back({row.key, reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size(), row.plain_size});
    }
    server = std::make_unique<HarnessServer>(AssetTable(entries), token);
    server->attach(application);
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the result holds
    // the real one.
    auto bound = server->start(0);
    // A constructor cannot use ASSERT_*, which returns from the function, so a failed start is
    // recorded and `port` becomes 0.
    EXPECT_TRUE(bound) << (bound ? "" : bound.error());
    port = bound ? *bound : 0;
  }

  httplib::Client client() { return httplib::Client(std::string("127.0.0.1"), port); }
  httplib::Headers authed(httplib::Headers extra = {}) {
    extra.emplace("Cookie", cookie);
    return extra;
  }
  // The result is false only when no response came; a 400 or 403 still counts as true, so tests
  // check the result first and the status after.
  httplib::Result post(const std::string& path, const std::string& body,
                       const std::string& type = "application/json", httplib::Headers extra = {}) {
    auto c = client();
    return c.Post(path.c_str(), authed(std::move(extra)), body, type.c_str());
  }

  const std::string token = new_harness_token();
  const std::string cookie = "velmora_token=" + token;
  AssetPack pack;
  std::vector<AssetEntry> entries;
  EchoHost application;
  std::unique_ptr<HarnessServer> server;
  int port = 0;
};

TEST_F(HarnessServerTest, RequiresTheTokenAndServesThePageOnLoopback) {
  EXPECT_EQ(server->url(), "http://127.0.0.1:" + std::to_string(port) + "/?token=" + token);
  EXPECT_EQ(token.size(), 32u);

  // httplib keeps no cookies between requests, so every call on this client must bring the token
  // itself.
  auto c = client();
  for (const char* path : {"/", "/?token=wrong", "/brand/photo.svg"}) {
    SCOPED_TRACE(path);
    const auto r = c.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
  }
  const auto no_token_command = c.Post("/ipc/echo", "{}", "application/json");
  ASSERT_TRUE(no_token_command);
  EXPECT_EQ(no_token_command->status, 403);

  // The token in the query opens the page and is handed back as a cookie, which then serves for
  // requests without the query.
  const auto page = c.Get(("/?token=" + token).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html");
  EXPECT_EQ(page->get_header_value("Set-Cookie"), cookie + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(page->body, "<!doctype html><html><head><title>V</title></head><body></body></html>");

  const auto by_header = c.Get("/brand/photo.svg", {{"X-Velmora-Token", token}});
  ASSERT_TRUE(by_header);
  EXPECT_EQ(by_header->status, 200);
  const auto logo = c.Get("/brand/photo.svg", authed());
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->status, 200);
  EXPECT_EQ(logo->body, "<svg/>");
  EXPECT_EQ(logo->get_header_value("Content-Type"), "image/svg+xml");
  EXPECT_EQ(logo->get_header_value("Access-Control-Allow-Origin"), "http://127.0.0.1:" + std::to_string(port));
}

TEST_F(HarnessServerTest, CommandsAnswerJsonOrAnErrorText) {
  // A browser accepts brotli; replies still go out as they are (compressing a preview cost more
  // than sending it on loopback).
  const auto echo = post("/ipc/storage_info", "{}", "application/json", {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->status, 200);
  EXPECT_EQ(echo->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_FALSE(echo->has_header("Content-Encoding"));
  // The body arrives as the unparsed text "{}", not as an object.
  EXPECT_EQ(echo->body, R"({"command":"storage_info","body":"{}","raw":false})");

  // The explicit length keeps the trailing zero byte; without it the string would end after three
  // bytes and the echoed count would be 3.
  const auto raw = post("/ipc/camera_frame", std::string("\xff\xd8\xff\0", 4), "application/octet-stream");
  ASSERT_TRUE(raw);
  EXPECT_EQ(Json::parse(raw->body)["raw"], true);
  EXPECT_EQ(Json::parse(raw->body)["body"], 4);

  const auto failed = post("/ipc/fail", "{}");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 400);
  EXPECT_EQ(Json::parse(failed->body), "실패했습니다.");

  // %3A is ':' and %7C is '|', so the path names plugin:window|set_title.
  const auto refused = post("/ipc/plugin%3Awindow%7Cset_title", "{}");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(Json::parse(refused->body), "Command plugin:window|set_title not allowed by ACL");

  // The same command succeeded above; only the foreign Origin differs.
  const auto remote = post("/ipc/storage_info", "{}", "application/json", {{"Origin", "https://example.com"}});
  ASSERT_TRUE(remote);
  EXPECT_EQ(Json::parse(remote->body), "Command storage_info not allowed by ACL");

  // Answered by the server itself, since EchoHost would have returned an object.
  const auto version = post("/ipc/plugin%3Aapp%7Cversion", "{}");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->body, R"("0.19.0")");
}

// Each dialog call takes the next queued answer: a single path becomes a one-element list when
// `multiple` is set, null stays null, a save given two paths returns the first, and an empty queue
// gives null.
TEST_F(HarnessServerTest, DialogAnswersComeFromTheQueue) {
  ASSERT_TRUE(post("/harness/dialog", R"(["/tmp/a.jpg", null, ["/tmp/b.jpg", "/tmp/c.jpg"]])"));
  const auto first = post("/ipc/plugin%3Adialog%7Copen", R"({"options":{"multiple":true}})");
  const auto second = post("/ipc/plugin%3Adialog%7Copen", R"({"options":{}})");
  const auto third = post("/ipc/plugin%3Adialog%7Csave", R"({"options":{}})");
  const auto fourth = post("/ipc/plugin%3Adialog%7Copen", R"({"options":{}})");
  ASSERT_TRUE(first && second && third && fourth);
  EXPECT_EQ(first->body, R"(["/tmp/a.jpg"])");
  EXPECT_EQ(second->body, "null");
  EXPECT_EQ(third->body, R"("/tmp/b.jpg")");
  EXPECT_EQ(fourth->body, "null");
  EXPECT_EQ(post("/harness/dialog", "{}")->status, 400);
}

TEST_F(HarnessServerTest, EventsReachTheStreamOfTheirListeners) {
  EventStream stream(port, cookie);
  // Makes sure the stream is open before anything is emitted.
  ASSERT_TRUE(stream.wait_for(": connected"));

  const auto listen = post("/ipc/plugin%3Aevent%7Clisten", R"({"event":"velmora://drag-drop","handler":4})");
  ASSERT_TRUE(listen);
  ASSERT_EQ(listen->status, 200);
  // The reply is the bare listener id, spliced unquoted into the expected event below.
  const auto id = listen->body;

  server->events().emit("photo-progress", R"({"id":"photo-1"})");  // nobody listens
  ASSERT_TRUE(post("/harness/drop", R"({"paths":["/tmp/사진.jpg"]})"));
  // "enter" is looked for only after "drop" has arrived, so both are in the text by then.
  ASSERT_TRUE(stream.wait_for("\"type\":\"drop\""));
  const auto text = stream.text();
  EXPECT_NE(text.find(R"(data: {"event":"velmora://drag-drop","id":)" + id +
                      R"(,"handler":4,"payload":{"type":"enter","paths":["/tmp/사진.jpg"],)"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("photo-progress"), std::string::npos);
  // Ends the stream so that the reader can be joined.
  server->stop();
}

// The page subscribes before its event stream is connected; what is sent meanwhile must not be lost.
TEST_F(HarnessServerTest, EventsSentBeforeTheStreamOpensWaitForIt) {
  const auto listen = post("/ipc/plugin%3Aevent%7Clisten", R"({"event":"photo-progress","handler":2})");
  ASSERT_TRUE(listen);
  ASSERT_EQ(listen->status, 200);
  // No stream is connected yet, so the event has to be held until one opens.
  server->events().emit("photo-progress", R"({"id":"photo-early"})");

  EventStream stream(port, cookie);
  ASSERT_TRUE(stream.wait_for("photo-early")) << stream.text();
  server->stop();
}

}  // namespace
}  // namespace velmora::shell
