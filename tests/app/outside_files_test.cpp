// Paths from the page that are not regular files: a named pipe given as a sheet, a PDF, a picture or
// a model is refused at once with a text naming it, and the serial command thread stays free.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engine/engine_state.hpp"
#include "engine/engine_state.hpp"
#include "engine/onnx_engine.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using json::Json;
using namespace std::chrono_literals;

// Runs `call`; if it is still running after the deadline, a reader stuck on the pipe is let go
// (opening the other end and closing it gives the reader an end of file) and `blocked` is set.
template <class F>
app::CommandReply answer_without_waiting(const fs::path& fifo, bool& blocked, F call) {
  std::atomic<bool> done = false;
  blocked = false;
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!done) {
      std::this_thread::sleep_for(20ms);
      if (std::chrono::steady_clock::now() < deadline) continue;
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        blocked = true;
        ::close(fd);
      }
    }
  });
  app::CommandReply reply = call();
  done = true;
  watchdog.join();
  return reply;
}

struct PipeCase {
  const char* command;
  const char* name;  // the pipe's file name
  const char* key;
  bool list;         // the path goes in a list
  bool per_file;     // the answer holds the file's failure instead of failing
};

TEST(OutsideFiles, APipeInPlaceOfAFileIsRefusedAtOnceWithItsName) {
  testing::TestApp app;
  app.value("init_db", {{"dbPath", (app.dir() / "h.db").string()}});
  auto loaded = std::make_shared<engine::OnnxEngine>();
  loaded->card.model_id = "any";
  {
    const std::lock_guard lock(engine::app_state(app.context()).engine.mutex);
    engine::app_state(app.context()).engine.engine = loaded;
  }
  const PipeCase cases[] = {
      {"ledger_import_xlsx", "장부.xlsx", "filePath", false, false},
      {"einvoice_import", "세금계산서.xlsx", "paths", true, true},
      {"ready_preview", "목록.xlsx", "path", false, true},
      {"process_document", "문서.pdf", "filePath", false, false},
      {"table_scan", "표.jpg", "path", false, false},
      {"mask_scan", "사진.jpg", "path", false, false},
      {"read_image_as_data_url", "그림.jpg", "filePath", false, false},
      {"analyze_model", "모델.onnx", "modelPath", false, false},
      {"register_user_model_cmd", "내모델.onnx", "modelPath", false, false},
  };
  for (const PipeCase& c : cases) {
    SCOPED_TRACE(c.command);
    const fs::path fifo = app.dir() / c.name;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Json args = {{c.key, c.list ? Json::array({fifo.string()}) : Json(fifo.string())}};
    if (std::string_view(c.command) == "ready_preview" || std::string_view(c.command) == "mask_scan") {
      args["options"] = nullptr;
    }
    if (std::string_view(c.command) == "register_user_model_cmd") args["category"] = "classification";
    bool blocked = false;
    const auto started = std::chrono::steady_clock::now();
    const app::CommandReply reply = answer_without_waiting(fifo, blocked, [&] { return app.call(c.command, args); });
    EXPECT_FALSE(blocked) << "waited on the pipe";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_NE(reply.body.find(fmt::format("일반 파일이 아닙니다: {}", c.name)), std::string::npos) << reply.body;
    EXPECT_EQ(reply.ok, c.per_file);
  }
  // The serial thread is free for the next command.
  const app::CommandReply info = app.call("get_system_info", Json::object());
  EXPECT_TRUE(info.ok) << info.body;
}

// Links at every name a writer of `target` has used or might use for its temporary file, and at
// the target itself, each pointing to a private file of its own outside the folder.
std::vector<fs::path> plant_links(const fs::path& target, const fs::path& outside) {
  const fs::path folder = target.parent_path();
  const std::string name = target.filename().string();
  const std::string stem = target.stem().string();
  std::vector<fs::path> secrets;
  for (const std::string& at : {name, name + ".vlm-tmp", stem + ".vlm-tmp", name + ".tmp", stem + ".tmp",
                                stem + ".vlm-tmp" + target.extension().string()}) {
    const fs::path secret = outside / fmt::format("secret-{}", secrets.size());
    EXPECT_TRUE(files::atomic_write(secret, "private", 0600));
    std::error_code ec;
    fs::create_symlink(secret, folder / at, ec);  // names shared by two patterns are planted once
    secrets.push_back(secret);
  }
  return secrets;
}

struct WriterCase {
  const char* command;
  std::vector<const char*> targets;  // written in the folder, the first one named in the arguments
  const char* key;
  bool folder;  // the argument is the folder
};

TEST(OutsideFiles, WritersNeverWriteThroughLinksPlantedBesideTheirTargets) {
  testing::TestApp app;
  app.value("init_db", {{"dbPath", (app.dir() / "h.db").string()}});
  const WriterCase cases[] = {
      {"ledger_publish", {"장부.html", "장부.xlsx"}, "dir", true},
      {"ledger_export_xlsx", {"내보내기.xlsx"}, "outputPath", false},
      {"ledger_export_html", {"내보내기.html"}, "outputPath", false},
      {"export_csv", {"결과.csv"}, "outputPath", false},
      {"export_jsonl", {"결과.jsonl"}, "outputPath", false},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.command);
    const fs::path folder = app.dir() / "shared" / c.command;
    const fs::path outside = app.dir() / "private" / c.command;
    fs::create_directories(folder);
    fs::create_directories(outside);
    std::vector<fs::path> secrets;
    for (const char* target : c.targets) {
      for (fs::path& s : plant_links(folder / target, outside)) secrets.push_back(std::move(s));
    }
    Json args = {{c.key, (c.folder ? folder : folder / c.targets[0]).string()}};
    if (std::string_view(c.command).starts_with("export_")) args["results"] = Json::array();
    if (std::string_view(c.command) == "ledger_export_html") args["title"] = nullptr;
    const app::CommandReply reply = app.call(c.command, args);
    EXPECT_TRUE(reply.ok) << reply.body;
    for (const fs::path& secret : secrets) {
      EXPECT_EQ(*files::read_all(secret), "private") << secret;
      EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write) << secret;
    }
    for (const char* target : c.targets) {
      EXPECT_EQ(fs::symlink_status(folder / target).type(), fs::file_type::regular) << target;
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_FALSE(entry.symlink_status().type() == fs::file_type::regular &&
                   entry.path().filename().string().find(".vlm-tmp") != std::string::npos)
          << "left behind: " << entry.path();
    }
  }
}

}  // namespace
}  // namespace velmora
