/*
 * Runs the ready commands through one TestApp in the order a user would: ask for the default
 * folder, list, preview, run, stop. The steps share the folder made at the start, and the id given
 * to the run is what the later stop refers to. A run answers at once with its job folder and
 * reports its progress as events in the app's sink.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "ready/ready_env.hpp"
#include "ready/run.hpp"
#include "support/test_app.hpp"

namespace velmora::ready {
namespace {

namespace fs = std::filesystem;
using json::Json;

TEST(ReadyCommands, ListPreviewRunAndStopAnswerForReal) {
  testing::TestApp app;
  const fs::path out = app.value("ready_default_out", Json::object()).get<std::string>();
  EXPECT_EQ(out.filename(), "AI_데이터");
  EXPECT_FALSE(fs::exists(out));

  const fs::path in = app.dir() / "in";
  fs::create_directories(in);
  std::ofstream(in / "회의록.txt") << "회의록\n연락처 010-2345-6789\n";
  std::ofstream(in / "사진.png") << "x";
  EXPECT_EQ(app.value("ready_list", Json{{"paths", {in.string()}}}),
            Json::array({Json::array({(in / "회의록.txt").string(), "in/회의록.txt"})}));

  const Json preview = app.value("ready_preview", Json{{"path", (in / "회의록.txt").string()}, {"options", nullptr}});
  EXPECT_EQ(preview["result"]["status"], "ok");
  // A single previewed file is named without its folder, while the list above says "in/회의록.txt".
  EXPECT_EQ(preview["result"]["rel"], "회의록.txt");
  EXPECT_EQ(preview["chunks"][0]["text"], "회의록\n연락처 010-****-6789");
  EXPECT_FALSE(fs::exists(out));

  const fs::path target = app.dir() / "결과";
  const std::string job = app.value("ready_run", Json{{"id", "r1"},
                                                      {"paths", {in.string()}},
                                                      {"options", Json{{"pseudonym", true}}},
                                                      {"out", target.string()}})
                              .get<std::string>();
  EXPECT_EQ(fs::path(job).parent_path(), target);
  // The events must have arrived before they are read; otherwise the last one might not be the
  // "done" event.
  ASSERT_TRUE(app.sink().wait_for_count(3));
  const auto events = app.sink().events();
  const Json last = Json::parse(events.back().second);
  EXPECT_EQ(last["state"], "done");
  EXPECT_EQ(last["summary"]["pii"], 1);
  // The output name is the listed relative path with its slash turned into an underscore and ".md"
  // added.
  EXPECT_NE(testing::slurp(fs::path(job) / "md/in_회의록.txt.md").find("[전화번호1]"), std::string::npos);
  // Ended runs stay known; an unknown id is not.
  EXPECT_EQ(app.value("ready_stop", Json{{"id", "r1"}}), true);
  EXPECT_EQ(app.value("ready_stop", Json{{"id", "other"}}), false);

  EXPECT_EQ(app.error("ready_run", Json{{"id", "r2"}, {"paths", {(in / "사진.jpg").string()}}, {"options", nullptr},
                                        {"out", nullptr}}),
            kNoInput);
}

}  // namespace
}  // namespace velmora::ready
