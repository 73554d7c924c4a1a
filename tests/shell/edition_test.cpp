/*
 * Checks the edition table, one JSON file per edition, and the edition compiled into this build
 * against it. read_row loads a row for the tests, and kEditions is the expected set of ids. The
 * first test checks the form of each row, the second pins some values of two rows, and the third
 * compares the built-in constants with their own row.
 */
#include "command/edition.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/files.hpp"
#include "util/json.hpp"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;

const fs::path kProducts = fs::path(VELMORA_FIXTURES_DIR) / ".." / ".." / "products";

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. When a file is
// missing or does not parse, the failure is recorded with the id and an empty object is returned.
json::Json read_row(const std::string& id) {
  auto bytes = files::read_all(kProducts / (id + ".json"));
  EXPECT_TRUE(bytes) << id;
  auto row = json::parse_strict(bytes ? *bytes : "");
  EXPECT_TRUE(row) << id << ": " << (row ? "" : row.error());
  return row ? *row : json::Json::object();
}

const std::vector<std::string> kEditions = {"full", "doc",   "vision", "camera", "cctv", "count",
                                            "mask", "table", "photo",  "ready",  "blur"};

TEST(EditionTable, HoldsElevenRowsWithTheirKeysInOrder) {
  std::set<std::string> files;
  // Each entry in the folder counts, by its name without the extension, so a stray file fails the
  // test just as a missing edition does.
  for (const auto& entry : fs::directory_iterator(kProducts)) files.insert(entry.path().stem());
  EXPECT_EQ(files, std::set<std::string>(kEditions.begin(), kEditions.end()));

  const std::set<std::string> page_ids = {"workspace", "mask",  "table",   "count",  "blur",
                                          "photo",     "ready", "camera",  "cctv",   "batch",
                                          "ledger",    "history", "models", "settings"};
  for (const auto& id : kEditions) {
    SCOPED_TRACE(id);
    const auto row = read_row(id);
    std::vector<std::string> keys;
    for (const auto& [k, v] : row.items()) keys.push_back(k);
    // The expected key list is built in file order, with the optional noModel and installer placed
    // where they belong, so a key that is extra, missing or out of place fails.
    std::vector<std::string> expected = {"id", "name", "subtitle", "pages", "categories", "defaultModel"};
    if (row.contains("noModel")) expected.push_back("noModel");
    expected.insert(expected.end(), {"modules", "ledger"});
    if (row.contains("installer")) expected.push_back("installer");
    expected.push_back("resources");
    EXPECT_EQ(keys, expected);

    EXPECT_EQ(row.at("id"), id);
    // The two optional keys are tied to ids: noModel appears just in "ready", and installer is in
    // each row except "full".
    EXPECT_EQ(row.contains("noModel"), id == "ready");
    EXPECT_EQ(row.contains("installer"), id != "full");
    if (row.contains("installer")) {
      const auto& inst = row.at("installer");
      EXPECT_EQ(inst.at("productName"), row.at("name"));
      EXPECT_EQ(inst.at("identifier"), "com.corlane.velmora." + id);
    }
    const auto& pages = row.at("pages");
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.back(), "settings");
    for (const auto& p : pages) EXPECT_TRUE(page_ids.count(p.get<std::string>())) << p;
    // The models page must be listed exactly when the edition is not photo, ready or blur, so
    // adding it to one of those rows also means changing this rule.
    const bool offers_models = std::find(pages.begin(), pages.end(), "models") != pages.end();
    EXPECT_EQ(offers_models, id != "photo" && id != "ready" && id != "blur");
  }
}

TEST(EditionTable, PhotoRowIsTheDefaultBuild) {
  const auto row = read_row("photo");
  EXPECT_EQ(row.at("installer").at("title"), "Velmora 사진 규격 맞춤");
  // The whole map is compared as text, so adding, removing or reordering a resource needs a
  // matching change here. Keys and values may differ, as with the DLL that moves out of redist.
  EXPECT_EQ(json::dump(row.at("resources")),
            R"({"models/yolov8n_heads.onnx":"models/yolov8n_heads.onnx","models/yolox_s.yaml":"models/yolox_s.yaml",)"
            R"("redist/DirectML.dll":"DirectML.dll","models/isnet.onnx":"models/isnet.onnx"})");
  EXPECT_FALSE(read_row("ready").at("resources").contains("redist/DirectML.dll"));
}

// Which row is read depends on the VELMORA_EDITION the tests were built with, so one run covers
// one edition.
TEST(BuiltEdition, MatchesItsRowOfTheTable) {
  const auto& built = command::built_edition();
  EXPECT_EQ(built.id, VELMORA_EDITION);
  EXPECT_EQ(built.version, "0.19.0");
  EXPECT_EQ(built.identifier, "com.corlane.velmora." + std::string(built.id));
  const auto row = read_row(std::string(built.id));
  // The installer's productName applies when the row has an installer. Otherwise the plain name is
  // used, and the window title is not compared.
  if (row.contains("installer")) {
    EXPECT_EQ(built.product_name, row.at("installer").at("productName").get<std::string>());
    EXPECT_EQ(built.window_title, row.at("installer").at("title").get<std::string>());
  } else {
    EXPECT_EQ(built.product_name, row.at("name").get<std::string>());
  }
}

}  // namespace
}  // namespace velmora::shell
