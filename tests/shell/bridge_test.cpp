#include "shell/bridge.hpp"

#include <filesystem>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "support/page_contract.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace velmora::shell {
namespace {

using json::Json;

// Stands in for the application: answers every command with its name and body.
class EchoApplication final : public app::CommandHost {
 public:
  // The name is logged before replying, so calls shows which commands got past the bridge; the
  // refusal test relies on that.
  void invoke(std::string command, std::string body, bool raw_body, app::ReplyCallback reply) override {
    calls.push_back(command);
    reply({true, json::dump(Json{{"command", command}, {"body", body}, {"raw", raw_body}})});
  }
  std::vector<std::string> calls;
};

// Records the options the bridge parsed and answers at once with the scripted paths. The reply is
// shaped by dialog_answer, so the tests see the same array, string or null that the page would get
// for those options.
class ScriptedDialogs final : public DialogHost {
 public:
  void show(DialogOptions options, app::ReplyCallback reply) override {
    shown.push_back(options);
    reply({true, dialog_answer(options, answer)});
  }
  std::vector<DialogOptions> shown;
  std::vector<std::string> answer;
};

class RecordingPage final : public PageChannel {
 public:
  // Messages are kept parsed so that tests can pick out fields; where key order matters they are
  // dumped to text again.
  void deliver(std::string message) override { messages.push_back(Json::parse(message)); }
  std::vector<Json> messages;
};

class PageBridgeTest : public ::testing::Test {
 protected:
  // The application is attached before a test body runs, so each test starts with somewhere for
  // its commands to go.
  PageBridgeTest() { bridge.attach(application); }

  // Works only for replies that arrive before request returns, because the callback writes to
  // locals of this function. The count catches a reply that is missing or given twice; with none
  // at all, a default reply is returned so that the test can go on.
  app::CommandReply send(const std::string& command, std::string body, RequestSource source = kMain) {
    std::optional<app::CommandReply> got;
    int calls = 0;
    bridge.request(command, source, std::move(body), false, [&](app::CommandReply r) {
      got = std::move(r);
      ++calls;
    });
    EXPECT_EQ(calls, 1) << command;
    return got.value_or(app::CommandReply{});
  }

  static inline const RequestSource kMain{"main", "main", true, "velmora://localhost/"};
  EchoApplication application;
  ScriptedDialogs dialogs;
  RecordingPage page;
  // Declared after the dialogs and the page it is built from, so that they exist before it and are
  // destroyed after it.
  PageBridge bridge{dialogs, page};
};

TEST_F(PageBridgeTest, ApplicationCommandsReachTheApplicationAndRefusalsDoNot) {
  const auto ok = send("storage_info", "{}");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(Json::parse(ok.body)["command"], "storage_info");

  const auto refused = send("plugin:window|set_title", R"({"title":"x"})");
  EXPECT_FALSE(refused.ok);
  // Refusals travel as a JSON string, which is why the expected body has quotes inside the raw
  // literal.
  EXPECT_EQ(refused.body, R"("Command plugin:window|set_title not allowed by ACL")");

  // The same command succeeded above from kMain. Here both the flag and the URL of the source
  // differ, and the request must stop before it reaches the application.
  const auto remote = send("storage_info", "{}", {"main", "main", false, "https://example.com/"});
  EXPECT_EQ(remote.body, R"("Command storage_info not allowed by ACL")");
  EXPECT_EQ(application.calls, std::vector<std::string>{"storage_info"});
}

// Two numbers identify a listener: handler is chosen by the page and echoed back, while id is
// issued by the bridge and is what unlisten expects. Two listeners on one event each get their own
// message, and the blur listener gets none.
TEST_F(PageBridgeTest, EventsReachTheirListenersUntilUnlistenOrANewPage) {
  const auto a = send("plugin:event|listen", R"({"event":"photo-progress","target":{"kind":"Any"},"handler":7})");
  const auto b = send("plugin:event|listen", R"({"event":"photo-progress","target":{"kind":"Any"},"handler":9})");
  send("plugin:event|listen", R"({"event":"blur-progress","target":{"kind":"Any"},"handler":3})");
  ASSERT_TRUE(a.ok && b.ok);
  const auto id_a = Json::parse(a.body).get<std::uint64_t>();
  const auto id_b = Json::parse(b.body).get<std::uint64_t>();
  EXPECT_NE(id_a, id_b);

  bridge.emit("photo-progress", Json{{"id", "photo-1"}, {"done", 1}});
  ASSERT_EQ(page.messages.size(), 2u);
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(json::dump(page.messages[0]),
            R"({"event":"photo-progress","id":)" + std::to_string(id_a) +
                R"(,"handler":7,"payload":{"id":"photo-1","done":1}})");
  EXPECT_EQ(page.messages[1]["handler"], 9);

  EXPECT_TRUE(send("plugin:event|unlisten", R"({"event":"photo-progress","eventId":)" + std::to_string(id_a) + "}").ok);
  page.messages.clear();
  bridge.emit("photo-progress", Json::object());
  bridge.emit("nobody-listens", Json::object());
  ASSERT_EQ(page.messages.size(), 1u);
  EXPECT_EQ(page.messages[0]["id"], id_b);

  // A page load drops the remaining listeners, so the two emits below must deliver nothing.
  bridge.page_loaded();
  page.messages.clear();
  bridge.emit("photo-progress", Json::object());
  bridge.emit("blur-progress", Json::object());
  EXPECT_TRUE(page.messages.empty());
}

// The back end may speak before the page has subscribed: such events wait for their first listener.
TEST_F(PageBridgeTest, AnEventSentBeforeThePageListensReachesItsFirstListener) {
  // Two events of one name with another between them show that held events are handed over by name
  // and in the order sent.
  bridge.emit("watch-update", Json{{"n", 1}});
  bridge.emit("photo-progress", Json{{"n", 2}});
  bridge.emit("watch-update", Json{{"n", 3}});
  bridge.drag_event("drop", {"/home/kim/a.jpg"}, 0, 0);
  EXPECT_TRUE(page.messages.empty());

  const auto late = send("plugin:event|listen", R"({"event":"watch-update","handler":5})");
  ASSERT_TRUE(late.ok);
  ASSERT_EQ(page.messages.size(), 2u);
  // The reply to listen is the bare id as JSON, so it can be spliced straight into the expected
  // message.
  EXPECT_EQ(json::dump(page.messages[0]),
            R"({"event":"watch-update","id":)" + late.body + R"(,"handler":5,"payload":{"n":1}})");
  EXPECT_EQ(page.messages[1]["payload"]["n"], 3);

  page.messages.clear();
  send("plugin:event|listen", R"({"event":"watch-update","handler":6})");
  send("plugin:event|listen", R"({"event":"velmora://drag-drop","handler":7})");
  EXPECT_TRUE(page.messages.empty());  // each held event is handed over once; drops are not held

  // With a limit of N, events 0 to N+4 are sent and the oldest five fall out. The first one
  // delivered is therefore 5 and the last is N+4.
  for (int i = 0; i < static_cast<int>(PageBridge::kHeldEvents) + 5; ++i) bridge.emit("later", Json{{"n", i}});
  send("plugin:event|listen", R"({"event":"later","handler":8})");
  ASSERT_EQ(page.messages.size(), PageBridge::kHeldEvents);  // only the newest are kept
  EXPECT_EQ(page.messages.front()["payload"]["n"], 5);
  EXPECT_EQ(page.messages.back()["payload"]["n"], PageBridge::kHeldEvents + 4);
}

// Covers both a missing event name and a body that is not an object.
TEST_F(PageBridgeTest, ListenWithoutEventNameIsRefused) {
  EXPECT_FALSE(send("plugin:event|listen", R"({"handler":1})").ok);
  EXPECT_FALSE(send("plugin:event|listen", "[1]").ok);
}

// The shape of the answer follows the request: an array for multiple, a single string otherwise,
// and null when nothing was chosen. A null title is accepted.
TEST_F(PageBridgeTest, DialogsReadTheirOptionsAndAnswerByShape) {
  dialogs.answer = {"/home/kim/a.jpg", "/home/kim/b.png"};
  const auto several = send("plugin:dialog|open",
                            R"({"options":{"multiple":true,"title":null,"filters":[{"name":"사진","extensions":["jpg","png"]}]}})");
  EXPECT_EQ(several.body, R"(["/home/kim/a.jpg","/home/kim/b.png"])");
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_TRUE(dialogs.shown[0].multiple);
  ASSERT_EQ(dialogs.shown[0].filters.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].filters[0].name, "사진");
  EXPECT_EQ(dialogs.shown[0].filters[0].extensions, (std::vector<std::string>{"jpg", "png"}));

  // Two paths are still scripted, so a dialog for a single choice must answer with just the first.
  const auto one = send("plugin:dialog|open", R"({"options":{"directory":true,"title":"폴더"}})");
  EXPECT_EQ(one.body, R"("/home/kim/a.jpg")");
  EXPECT_TRUE(dialogs.shown[1].directory);
  EXPECT_EQ(dialogs.shown[1].title, "폴더");

  // Save dialogs ignore the multiple option, even when the page sends it as true.
  const auto save = send("plugin:dialog|save", R"({"options":{"defaultPath":"/home/kim/velmora.db","multiple":true}})");
  EXPECT_EQ(save.body, R"("/home/kim/a.jpg")");
  EXPECT_TRUE(dialogs.shown[2].save);
  EXPECT_FALSE(dialogs.shown[2].multiple);
  EXPECT_EQ(dialogs.shown[2].default_path, "/home/kim/velmora.db");

  dialogs.answer.clear();
  EXPECT_EQ(send("plugin:dialog|open", R"({"options":{"multiple":true}})").body, "null");
  EXPECT_EQ(send("plugin:dialog|save", "{}").body, "null");

  // Options of the wrong type are refused before a dialog opens. The final count of five is the
  // three dialogs above plus the two that answered null.
  EXPECT_FALSE(send("plugin:dialog|open", R"({"options":{"filters":"jpg"}})").ok);
  EXPECT_FALSE(send("plugin:dialog|open", R"({"options":{"multiple":"yes"}})").ok);
  EXPECT_EQ(dialogs.shown.size(), 5u);
}

TEST_F(PageBridgeTest, VersionAndDropsComeFromTheShell) {
  EXPECT_EQ(send("plugin:app|version", "{}").body, R"("0.19.0")");

  send("plugin:event|listen", R"({"event":"velmora://drag-drop","handler":1})");
  // The folder has to exist on disk, since the event lists under folders those dropped paths that
  // are directories; the jpg appears under paths alone.
  testing::TempDir dir;
  const std::string folder = (dir / "사진들").string();
  std::filesystem::create_directories(folder);
  bridge.drag_event("drop", {"/home/kim/사진 1.jpg", folder}, 10, 20.5);
  ASSERT_EQ(page.messages.size(), 1u);
  // The x value is passed as 10 but expected as 10.0, because positions are written as
  // floating-point numbers.
  EXPECT_EQ(json::dump(page.messages[0]["payload"]),
            R"({"type":"drop","paths":["/home/kim/사진 1.jpg",")" + folder +
                R"("],"position":{"x":10.0,"y":20.5},"folders":[")" + folder + R"("]})");
  // Ties the payload's keys to the page contract, so a key added or renamed on one side makes this
  // fail.
  EXPECT_EQ(testing::keys_of(page.messages[0]["payload"]), testing::contract_event_keys(kDragDropEvent));
}

// Comments, blank lines, other schemes and files on other hosts are skipped, while an empty host
// and localhost both count as local. Escapes are decoded, so "a%2Bb" becomes "a+b", and the last
// line counts without a line end.
TEST(UriList, GivesLocalPaths) {
  const auto paths = paths_from_uri_list(
      "# comment\r\nfile:///home/kim/%EC%82%AC%EC%A7%84%201.jpg\r\nfile://localhost/tmp/a%2Bb\r\n"
      "https://example.com/x.jpg\r\nfile://otherhost/x\r\n\r\nfile:///home/kim/dir");
  EXPECT_EQ(paths, (std::vector<std::string>{"/home/kim/사진 1.jpg", "/tmp/a+b", "/home/kim/dir"}));
}

}  // namespace
}  // namespace velmora::shell
