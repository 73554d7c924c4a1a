// Someone who can write into a folder the user saves to plants a link where a command makes or
// enters a sub-folder: every command that writes into a folder refuses it, names it, and writes
// nothing where it points.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "image/image.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Gives each test a fresh application with an input folder, a storage folder and an "outside"
// folder for links to point at. A refusal is proved twice: by the error text, and by the outside
// folder still holding just its one file.
class LinkedFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(outside());
    fs::create_directories(storage());
    fs::create_directories(app_.dir() / "in");
    ASSERT_TRUE(files::atomic_write(outside() / "장부.xlsx", "private"));
    ASSERT_TRUE(files::atomic_write(app_.dir() / "in" / "메모.txt", "연락처 010-1234-5678"));
    // The size is repeated as width and height 24 and 16 in the documents below, so change them
    // together.
    auto photo = image::Image::filled(24, 16, image::PixelFormat::Rgb8, {90, 120, 150, 255});
    ASSERT_TRUE(photo);
    ASSERT_TRUE(image::save_image(photo->view(), app_.dir() / "in" / "a.png"));
  }

  fs::path storage() const { return app_.dir() / "home" / "Velmora"; }
  fs::path outside() const { return app_.dir() / "outside"; }
  std::string refusal(const fs::path& link) const {
    return fmt::format("링크로 된 폴더에는 쓰지 않아요: {}", link.string());
  }
  // What is where the links point: only what was there before.
  std::vector<std::string> outside_names() const {
    // Walks sub-folders as well, so a folder made through the link would show up and not only a
    // file written directly into the target.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(outside())) out.push_back(e.path().filename().string());
    return out;
  }

  testing::TestApp app_;
};

TEST_F(LinkedFolders, ALinkWhereACommandMakesItsFolderIsRefusedNamingIt) {
  const fs::path in = app_.dir() / "in";
  const Json picture_doc = {{"path", (in / "a.png").string()}, {"name", "a.png"}, {"isPdf", false},
                            {"pages", Json::array({{{"image", (in / "a.png").string()}, {"width", 24}, {"height", 16},
                                                    {"source", "ocr"}, {"findings", Json::array()}}})}};
  const Json photo = {{"path", (in / "a.png").string()}, {"name", "a.png"}, {"width", 24}, {"height", 16},
                      {"spots", Json::array()}};
  const Json preset = {{"id", "p"},       {"group", "g"}, {"label", "l"},  {"width", 20},
                       {"height", 20},    {"mode", "crop"}, {"maxKb", 0}, {"note", ""}};
  const std::string saves = "저장 폴더를 만들 수 없어요: ";
  const std::string results = "결과 폴더를 만들 수 없어요: ";
  // Each row names the folder its command would make and the arguments that lead there. The
  // mask_doc_save row names a document that SetUp does not create, so it passes only if the link
  // is refused before the missing source is noticed. The "ai-ready" row plants its link under a
  // folder given as "out" instead of under the storage folder.
  const struct {
    const char* command;
    fs::path link;  // planted before the command runs
    Json args;
    std::string expected_prefix;  // the command's own words before the refusal naming the link
  } cases[] = {
      {"mask_save", storage() / "개인정보_가림", {{"doc", picture_doc}}, saves},
      {"mask_doc_save", storage() / "개인정보_가림", {{"path", (in / "문서.hwpx").string()}, {"spans", Json::array()}}, saves},
      {"blur_save", storage() / "모자이크", {{"photo", photo}}, saves},
      {"photo_run", storage() / "사진_최적화",
       {{"id", "r1"}, {"paths", {(in / "a.png").string()}}, {"presets", {preset}}, {"options", nullptr}}, results},
      {"pii_scan_folder", storage() / "폴더_검사", {{"root", in.string()}, {"options", nullptr}, {"aiReady", false}},
       results},
      {"pii_scan_folder", app_.dir() / "scan" / "ai-ready",
       {{"root", in.string()}, {"out", (app_.dir() / "scan").string()}, {"options", nullptr}, {"aiReady", true}},
       results},
      {"ready_run", storage() / "AI_데이터", {{"id", "r2"}, {"paths", {in.string()}}, {"options", nullptr}}, results},
      {"results_save", storage() / "Velmora 결과",
       {{"kind", "image"}, {"name", "a"}, {"png", "iVBORw0KGgo="}, {"meta", Json::object()}},
       "결과 폴더를 만들 수 없습니다 ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} with {}", c.command, c.link.string()));
    // Only the parent is made. The last part of the path has to be free, or the link could not be
    // created there.
    fs::create_directories(c.link.parent_path());
    fs::create_symlink(outside(), c.link);
    const std::string error = app_.error(c.command, c.args);
    // Start and end are checked separately, because the text between them differs: the
    // results_save prefix ends in an open parenthesis, and what follows it is not pinned.
    EXPECT_TRUE(error.starts_with(c.expected_prefix) && error.ends_with(": " + refusal(c.link))) << error;
    EXPECT_EQ(outside_names(), std::vector<std::string>{"장부.xlsx"});
    // Removes the link itself and not the folder it points to. Two rows plant the same path, so a
    // link left behind would make the next create_symlink throw.
    fs::remove(c.link);
  }
}

// A preset's folder that is a link fails that photo, naming the link; the file it would have been
// is written nowhere.
TEST_F(LinkedFolders, APhotoRunRefusesAPresetFolderThatIsALink) {
  const fs::path out = app_.dir() / "결과";
  fs::create_directories(out);
  // The folder name is the preset's group and label joined by a space: "g" and "l" give "g l". If
  // that naming changes, the link no longer stands in the way and this test fails.
  fs::create_symlink(outside(), out / "g l");
  const Json preset = {{"id", "p"},       {"group", "g"}, {"label", "l"},  {"width", 20},
                       {"height", 20},    {"mode", "crop"}, {"maxKb", 0}, {"note", ""}};
  // The command itself succeeds, unlike in the test above: the chosen output folder is a real one,
  // and the link is met only when the photo is processed, so the failure arrives in an event.
  app_.value("photo_run", {{"id", "r1"},
                           {"paths", {(app_.dir() / "in" / "a.png").string()}},
                           {"presets", {preset}},
                           {"options", nullptr},
                           {"out", out.string()}});
  // The run's summary is taken from the last event, so the test waits for both events before
  // reading it.
  ASSERT_TRUE(app_.sink().wait_for_count(2));
  const Json last = Json::parse(app_.sink().events().back().second);
  EXPECT_EQ(last["summary"]["made"], 0);
  // Each failure is a pair of file name and reason. Comparing the whole list also shows that the
  // photo is reported once.
  EXPECT_EQ(last["summary"]["failed"], Json::array({Json::array({"a.png", refusal(out / "g l")})}));
  EXPECT_EQ(outside_names(), std::vector<std::string>{"장부.xlsx"});
}

}  // namespace
}  // namespace velmora
