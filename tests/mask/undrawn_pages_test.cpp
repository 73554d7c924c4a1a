// Pages the masking and table scans read from a PDF's text are drawn on first need: shown through
// the picture preview or saved into the masked copy, they are the pictures a scan used to draw,
// byte for byte. A PDF gone or changed since the scan is said so, and nothing but the pages the
// scan's own record names is ever drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_state.hpp"
#include "engine/onnx_engine.hpp"
#include "mask/mask.hpp"
#include "pdf/pdf.hpp"
#include "pdf/pdf_support.hpp"
#include "support/log_watch.hpp"
#include "support/test_app.hpp"
#include "support/test_pdf.hpp"
#include "util/base64.hpp"
#include "util/files.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using json::Json;

std::string bytes_of(const fs::path& path) {
  auto bytes = files::read_all(path);
  EXPECT_TRUE(bytes) << path;
  return bytes ? *bytes : std::string();
}

bool found(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

class UndrawnPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::pdfium_installed()) GTEST_SKIP() << "libpdfium.so is not installed";
    testing::test_program_log();
    testing::link_repo_pdf_engine(app_.dir() / "models");
    // The table scan wants a loaded model; pages read from their text never run it.
    auto loaded = std::make_shared<engine::OnnxEngine>();
    loaded->card.model_id = "not_ocr";
    std::lock_guard lock(engine::app_state(app_.context()).engine.mutex);
    engine::app_state(app_.context()).engine.engine = loaded;
  }

  // personal.pdf (two pages of two sizes), and a page of text beside one shown turned (/Rotate 90).
  std::vector<fs::path> documents() {
    const fs::path in = app_.dir() / "in";
    fs::create_directories(in);
    fs::copy_file(testing::pdf_fixture("personal.pdf"), in / "personal.pdf");
    testing::TestPdfPage upright;
    upright.content = testing::pdf_text(72, 760, "Phone 010-1234-5678 for the order") +
                      testing::pdf_text(72, 740, "Thanks for shopping with us today");
    testing::TestPdfPage turned = upright;
    turned.rotate = 90;
    testing::save_test_pdf(in / "turned.pdf", {upright, turned});
    return {in / "personal.pdf", in / "turned.pdf"};
  }

  // Every page of `file` as the scans drew them before they left pages undrawn.
  std::vector<std::string> drawn_by_engine(const fs::path& file) {
    const fs::path folder = app_.dir() / "reference" / file.stem();
    auto drawn = pdf::pdf_pages_to_images(pdf::pdf_env(app_.context()), file.string(), folder);
    EXPECT_TRUE(drawn) << drawn.error();
    return drawn ? *drawn : std::vector<std::string>{};
  }

  std::string preview(const std::string& picture) {
    return app_.value("read_image_as_data_url", {{"filePath", picture}}).get<std::string>();
  }

  testing::TestApp app_;
};

TEST_F(UndrawnPages, APageShownIsThePictureTheEngineDrawsForIt) {
  for (const fs::path& file : documents()) {
    const std::vector<std::string> reference = drawn_by_engine(file);
    for (const char* scan : {"mask_scan", "table_scan"}) {
      SCOPED_TRACE(file.filename().string() + " " + scan);
      const Json result = app_.value(scan, {{"path", file.string()}});
      ASSERT_EQ(result["pages"].size(), reference.size());
      for (std::size_t i = 0; i < reference.size(); ++i) {
        SCOPED_TRACE(i);
        const fs::path picture = result["pages"][i]["image"].get<std::string>();
        if (picture.filename() != fs::path(reference[i]).filename()) {
          // The table scan stands a turned page upright, drawing it at once.
          EXPECT_EQ(picture.filename(), "straight-001.png");
          continue;
        }
        // Read from its text, a page is drawn only when it is shown.
        EXPECT_FALSE(found(picture));
        const std::string expected = bytes_of(reference[i]);
        EXPECT_EQ(preview(picture.string()), "data:image/png;base64," + base64::encode(expected));
        EXPECT_EQ(bytes_of(picture), expected);
      }
    }
  }
}

TEST_F(UndrawnPages, AMaskedCopySavedWithoutShowingAPageIsTheOneDrawnPagesGive) {
  for (const fs::path& file : documents()) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<std::string> reference = drawn_by_engine(file);
    Json doc = app_.value("mask_scan", {{"path", file.string()}});
    for (const Json& page : doc["pages"]) EXPECT_FALSE(found(page["image"].get<std::string>()));
    const fs::path saved = app_.dir() / "out" / (file.stem().string() + ".pdf");
    const fs::path from_drawn = app_.dir() / "out" / (file.stem().string() + "-drawn.pdf");
    fs::create_directories(saved.parent_path());
    EXPECT_EQ(app_.value("mask_save", {{"doc", doc}, {"out", saved.string()}}), saved.string());
    for (std::size_t i = 0; i < reference.size(); ++i) doc["pages"][i]["image"] = reference[i];
    EXPECT_EQ(app_.value("mask_save", {{"doc", doc}, {"out", from_drawn.string()}}), from_drawn.string());
    EXPECT_EQ(bytes_of(saved), bytes_of(from_drawn));
  }
}

TEST_F(UndrawnPages, APdfGoneOrChangedSinceTheScanIsSaidSo) {
  const fs::path file = documents()[0];
  const Json doc = app_.value("mask_scan", {{"path", file.string()}});
  const std::string first = doc["pages"][0]["image"].get<std::string>();
  const Json save = {{"doc", doc}, {"out", (app_.dir() / "copy.pdf").string()}};

  const fs::path moved = app_.dir() / "moved.pdf";
  fs::rename(file, moved);
  const std::string gone = std::string(pdf::kSourceGone) + " (personal.pdf)";
  EXPECT_EQ(app_.error("read_image_as_data_url", {{"filePath", first}}), gone);
  EXPECT_EQ(app_.error("mask_save", save), gone);

  // Other bytes, or another file under the same name, are not what the boxes were found on.
  fs::copy_file(moved, file);
  EXPECT_EQ(app_.error("read_image_as_data_url", {{"filePath", first}}), pdf::kSourceChanged);
  fs::remove(file);
  fs::rename(moved, file);
  ASSERT_TRUE(files::atomic_write(file, bytes_of(file) + "\n"));
  EXPECT_EQ(app_.error("mask_save", save), pdf::kSourceChanged);
  EXPECT_FALSE(found(first));
  EXPECT_FALSE(found(app_.dir() / "copy.pdf"));
}

TEST_F(UndrawnPages, OnlyThePagesTheRecordNamesAreDrawn) {
  const fs::path file = documents()[0];
  const Json doc = app_.value("mask_scan", {{"path", file.string()}});
  const fs::path folder = fs::path(doc["pages"][0]["image"].get<std::string>()).parent_path();
  const fs::path elsewhere = app_.dir() / "elsewhere";
  fs::create_directories(elsewhere);
  for (const fs::path& picture : {folder / "page-003.png", folder / "page-01.png", folder / "page-000.png",
                                  folder / "page-001.jpg", folder / "straight-000.png", elsewhere / "page-001.png"}) {
    SCOPED_TRACE(picture.string());
    EXPECT_EQ(app_.error("read_image_as_data_url", {{"filePath", picture.string()}}).rfind("파일 읽기 실패: ", 0), 0u);
    EXPECT_FALSE(found(picture));
  }
  EXPECT_FALSE(found(folder / "page-001.png"));
}

}  // namespace
}  // namespace velmora
