// phone_start and phone_stop through the command table, with the synthetic OCR card loaded as a
// user loads it and the server bound on 127.0.0.1.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include "command/settings.hpp"
#include "engine/engine_state.hpp"
#include "engine/models_dir.hpp"
#include "phone/phone_state.hpp"
#include "support/test_app.hpp"

namespace velmora::phone {
namespace {

namespace fs = std::filesystem;
using json::Json;

constexpr std::string_view kOcrCard =
    "model_id: ocr_bars\nname: 합성 막대 OCR\ncategory: ocr\nfile: bar_reader.onnx\n"
    "det_file: db_stub.onnx\ndict_file: keys.txt\ninput:\n  width: 320\n  height: 48\n  channels: 3\n"
    "  preprocess: ocr\noutput:\n  type: sequence\npostprocess:\n  type: ctc_decode\n";

void load_synthetic_ocr(testing::TestApp& app) {
  const fs::path models = app.dir() / "models";
  fs::create_directories(models);
  const fs::path fixtures = fs::path(VELMORA_FIXTURES_DIR) / "models";
  fs::copy_file(fixtures / "db_stub.onnx", models / "db_stub.onnx");
  fs::copy_file(fixtures / "bar_reader.onnx", models / "bar_reader.onnx");
  // The temporary stream closes at the end of the statement, so the file is complete on disk
  // before the commands below run.
  std::ofstream(models / "keys.txt") << "1\n";
  std::ofstream(models / "ocr_bars.yaml") << kOcrCard;
  // The registry has to point at the copied directory before the two commands, because load_model
  // names the card by its model_id, ocr_bars.
  engine::app_state(app.context()).registry.models_dir = engine::ModelsDir::fixed(models);
  app.value("refresh_models", Json::object());
  app.value("load_model", Json{{"modelId", "ocr_bars"}});
}

void bind_loopback(testing::TestApp& app) {
  PhoneNetwork& network = app.context().features.get<PhoneInbox>().network;
  network.bind_host = "127.0.0.1";
  network.local_address = []() -> Result<std::string> { return std::string("127.0.0.1"); };
}

TEST(PhoneCommands, StartNeedsAnOcrModelAndALedger) {
  testing::TestApp app;
  bind_loopback(app);
  // Neither model nor ledger is there yet, so this text shows that the model is checked first.
  EXPECT_EQ(app.error("phone_start", Json::object()), "OCR 모델을 먼저 로드하세요");
  load_synthetic_ocr(app);
  EXPECT_EQ(app.error("phone_start", Json::object()), "장부 DB 를 먼저 연결하세요");
  // Stopping with no server running answers null and is no error.
  EXPECT_EQ(app.value("phone_stop", Json::object()), Json(nullptr));
}

TEST(PhoneCommands, StartOnceAnswerTheSameLinkAndStopClosesThePort) {
  testing::TestApp app;
  bind_loopback(app);
  load_synthetic_ocr(app);
  app.value("init_db", {{"dbPath", (app.dir() / "h.db").string()}});

  const Json link = app.value("phone_start", Json::object());
  std::vector<std::string> keys;
  for (const auto& [k, v] : link.items()) keys.push_back(k);
  // Comparing vectors checks the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"url", "qr_svg"}));
  EXPECT_EQ(app.value("phone_start", Json::object()), link);

  // Loaded again from the app's paths, so the port and token in the link must be the saved ones.
  const command::AppSettings settings = command::load_settings(app.context().paths);
  const std::string url = link.at("url");
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(settings.phone_port) + "/" + settings.phone_token);
  EXPECT_EQ(settings.phone_token.size(), 24u);
  struct stat st {};
  ASSERT_EQ(::stat((app.dir() / "data" / "settings.json").c_str(), &st), 0);
  // The mask drops the file type bits; the file that holds the token is readable and writable by
  // its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  httplib::Client client("127.0.0.1", settings.phone_port);
  EXPECT_EQ(client.Get(("/" + settings.phone_token + "/ping").c_str())->status, 200);
  EXPECT_EQ(app.value("phone_stop", Json::object()), Json(nullptr));
  client.set_connection_timeout(1, 0);
  EXPECT_FALSE(client.Get(("/" + settings.phone_token + "/ping").c_str()));

  // Started again: the saved port and token come back, so the phone's old link works.
  EXPECT_EQ(app.value("phone_start", Json::object()).at("url"), link.at("url"));
}

}  // namespace
}  // namespace velmora::phone
