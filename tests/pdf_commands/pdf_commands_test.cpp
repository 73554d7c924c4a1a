// The PDF commands through the application's command entry, on the real engine. The temporary
// folder is the test's own, so the document folders the commands make land there.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "command/app_context.hpp"
#include "pdf/pdf.hpp"
#include "pdf/pdf_state.hpp"
#include "support/command_probe.hpp"
#include "support/real_models.hpp"
#include "support/start_options.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/json.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

// Runs the PDF commands by name with JSON arguments and checks their replies, the files they
// leave, the events the sink catches and the lines they log. One application, sink and folder are
// made for the whole suite, so state carries over from test to test. For that reason a test first
// counts the log lines or events already there and then looks only at what came after. Calls go
// through invoke, which waits for the reply, while ok_value and error_text also check the outcome
// and parse the body.
std::string fixture(const std::string& name) { return (fs::path(VELMORA_FIXTURES_DIR) / "pdf" / name).string(); }

class PdfCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    // The folder must exist before TMPDIR names it, as fs::temp_directory_path() fails on a path
    // that is not a directory. The variable is set before the application starts, so nothing in it
    // can see the old value.
    fs::create_directories(*dir_ / "tmp");
    ::setenv("TMPDIR", (*dir_ / "tmp").c_str(), 1);
    sink_ = new testing::CaptureSink();
    auto app = start_application(testing::start_options_in(dir_->path(), VELMORA_REPO_MODELS_DIR), *sink_);
    ASSERT_TRUE(app) << app.error();
    app_ = app->release();
  }
  static void TearDownTestSuite() {
    // The application goes first because it was given a reference to the sink and keeps its data
    // under the folder. After a failed start app_ is still null, and deleting null does nothing.
    delete app_;
    delete sink_;
    delete dir_;
  }
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without the library reports
    // skipped tests, not failed ones.
    if (!testing::real_file_present(pdf::pdfium_library_path(VELMORA_REPO_MODELS_DIR))) {
      GTEST_SKIP() << "libpdfium.so is not installed";
    }
  }

  // Turns the callback style of the command entry into a plain call: the body is dumped to text,
  // and get() hands back the reply. The reply's body is JSON text either way, a value on success
  // and a string on failure.
  static CommandReply invoke(const std::string& name, const json::Json& body) {
    testing::PendingReply pending;
    app_->invoke(name, json::dump(body), false, pending.callback());
    return pending.get();
  }
  static json::Json ok_value(const std::string& name, const json::Json& body) {
    const CommandReply reply = invoke(name, body);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.body;
    // A failed command gives a null value here, so its error text is not mistaken for a result;
    // the expectation above has already recorded the failure.
    return reply.ok ? json::Json::parse(reply.body) : json::Json();
  }
  static std::string error_text(const std::string& name, const json::Json& body) {
    const CommandReply reply = invoke(name, body);
    EXPECT_FALSE(reply.ok) << name << ": " << reply.body;
    return json::Json::parse(reply.body).get<std::string>();
  }
  // The log's lines from `from` on, each as "[LEVEL] message".
  static std::vector<std::string> log_lines(std::size_t from = 0) {
    // The file is opened anew on each call, so lines written since the last call are seen. If it
    // cannot be opened, the result is empty.
    std::ifstream in(*dir_ / "data" / "logs" / "app.log");
    std::vector<std::string> out;
    std::string line;
    for (std::size_t i = 0; std::getline(in, line); ++i) {
      // Cuts what stands before the level: with " [" at position 23, the text is kept from 24.
      // Without a match, npos + 1 wraps to 0 and the whole line is kept.
      if (i >= from) out.push_back(line.substr(line.find(" [") + 1));
    }
    return out;
  }
  static json::Json args(std::initializer_list<std::pair<const std::string, json::Json>> items) {
    // Starting from an explicit object makes an empty list dump as {} and not as null. A key given
    // twice keeps its last value.
    json::Json o = json::Json::object();
    for (const auto& [k, v] : items) o[k] = v;
    return o;
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline testing::CaptureSink* sink_ = nullptr;
  static inline Application* app_ = nullptr;
};

TEST_F(PdfCommands, OpenMakesAPrivateFolderWithTheFirstPageAndItsSource) {
  const std::string file = fixture("latin_hangul.pdf");
  const std::size_t before = log_lines().size();
  const CommandReply reply = invoke("pdf_open", args({{"filePath", file}}));
  ASSERT_TRUE(reply.ok) << reply.body;
  const json::Json result = json::Json::parse(reply.body);
  std::vector<std::string> keys;
  for (const auto& item : result.items()) keys.push_back(item.key());
  // The order is compared too, and it is not alphabetical, so this relies on json::Json keeping
  // keys in insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"doc_dir", "page_count", "first_page"}));
  const fs::path doc_dir = result["doc_dir"].get<std::string>();
  EXPECT_EQ(doc_dir.parent_path(), fs::temp_directory_path());
  // Searching backwards from position 0 can match only at the start, so 0 means the name begins
  // with the prefix.
  EXPECT_EQ(doc_dir.filename().string().rfind("velmora-pdf-", 0), 0u);
  // A UUID in text form has 36 characters, 32 hex digits and 4 hyphens, which with the 12 of the
  // prefix makes 48.
  EXPECT_EQ(doc_dir.filename().string().size(), std::string("velmora-pdf-").size() + 36);
  EXPECT_EQ(result["page_count"], 1);
  EXPECT_EQ(result["first_page"], (doc_dir / "page-001.png").string());
  EXPECT_EQ(*files::read_all(doc_dir / "source.txt"), file);
  struct stat st {};
  ASSERT_EQ(::stat(doc_dir.c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be access for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(doc_dir / "page-001.png.textlayer.json"));

  const auto lines = log_lines(before);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[INFO] PDF 열기: " + file);
  // Timings differ from run to run, so only the fixed start of this line and the next is compared,
  // plus the unit at the end.
  EXPECT_EQ(lines[1].rfind("[INFO] PDF 1쪽 렌더링 ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("[INFO] PDF 열기 완료: 1쪽, ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[2].substr(lines[2].size() - 2), "ms");
}

TEST_F(PdfCommands, RenderPageAnswersACachedPageWithoutTheEngine) {
  const json::Json opened = ok_value("pdf_open", args({{"filePath", fixture("three_pages.pdf")}}));
  const std::string doc_dir = opened["doc_dir"];
  const std::size_t before = log_lines().size();
  // This is the state held by the running application, so the guard taken below is on the engine
  // the commands themselves use.
  pdf::PdfState& state = app_->context().features.get<pdf::PdfState>();
  {
    // Another PDF operation holds the engine: the cached first page still answers.
    pdf::PdfEngineGuard busy = pdf::lock_pdfium(state.engine);
    EXPECT_EQ(ok_value("pdf_render_page", args({{"docDir", doc_dir}, {"index", 0}})), opened["first_page"]);
  }
  EXPECT_TRUE(log_lines(before).empty());
  // Indexes count from 0, file names and messages from 1: index 2 gives page-003.png, and index 3
  // is reported as page 4.
  EXPECT_EQ(ok_value("pdf_render_page", args({{"docDir", doc_dir}, {"index", 2}})),
            (fs::path(doc_dir) / "page-003.png").string());
  EXPECT_EQ(error_text("pdf_render_page", args({{"docDir", doc_dir}, {"index", 3}})), "4쪽이 없습니다.");
  const auto lines = log_lines(before);
  // One line comes from rendering page 3 and one from the refusal of page 4; the cached answer
  // added none.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "[ERROR] PDF 4쪽 렌더링: 4쪽이 없습니다.");
}

TEST_F(PdfCommands, RenderPageWorksOnlyInFoldersThatOpenMade) {
  const std::string no_pdf = "열어 둔 PDF 정보가 없습니다. PDF 를 다시 열어 주세요.";
  const json::Json opened = ok_value("pdf_open", args({{"filePath", fixture("three_pages.pdf")}}));
  const fs::path doc_dir = opened["doc_dir"].get<std::string>();
  fs::remove(doc_dir / "source.txt");
  // Page 2 was not rendered by the open, so it needs the source path that has just been removed.
  // Page 1 still answers below from its image.
  EXPECT_EQ(error_text("pdf_render_page", args({{"docDir", doc_dir.string()}, {"index", 1}})), no_pdf);
  EXPECT_EQ(ok_value("pdf_render_page", args({{"docDir", doc_dir.string()}, {"index", 0}})), opened["first_page"]);

  // A folder of the user's, even one holding a "source.txt", is neither read nor written.
  const fs::path foreign = *dir_ / "mine";
  fs::create_directories(foreign);
  // The unnamed stream is destroyed at the end of the statement, so the file is written and closed
  // before a command could read it.
  std::ofstream(foreign / "source.txt") << fixture("three_pages.pdf");
  // Right parent and right prefix, but the rest is no UUID: the prefix alone must not be enough.
  const fs::path lookalike = fs::temp_directory_path() / "velmora-pdf-not-a-uuid";
  fs::create_directories(lookalike);
  std::ofstream(lookalike / "source.txt") << fixture("three_pages.pdf");
  for (const fs::path& folder : {foreign, lookalike}) {
    SCOPED_TRACE(folder.string());
    EXPECT_EQ(error_text("pdf_render_page", args({{"docDir", folder.string()}, {"index", 0}})), no_pdf);
    // Index 0 would have produced this very file had the folder been accepted.
    EXPECT_FALSE(fs::exists(folder / "page-001.png"));
  }
}

TEST_F(PdfCommands, ToImagesConvertsEveryPageAndReportsEachOne) {
  const std::size_t events_before = sink_->events().size();
  const json::Json paths = ok_value("pdf_to_images", args({{"filePath", fixture("three_pages.pdf")}}));
  ASSERT_EQ(paths.size(), 3u);
  const fs::path folder = fs::path(paths[0].get<std::string>()).parent_path();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(paths[i], (folder / ("page-00" + std::to_string(i + 1) + ".png")).string());
  }
  // Without a source.txt, this folder is not one that pdf_render_page could render further pages
  // from.
  EXPECT_FALSE(fs::exists(folder / "source.txt"));
  const auto events = sink_->events();
  ASSERT_EQ(events.size(), events_before + 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[events_before + i].first, "pdf-progress");
    // Both sides are parsed, so spacing does not matter. The file is given by name without its
    // folder, and done runs 1, 2, 3.
    EXPECT_EQ(json::Json::parse(events[events_before + i].second),
              json::Json::parse(R"({"file":"three_pages.pdf","done":)" + std::to_string(i + 1) + R"(,"total":3})"));
  }
}

TEST_F(PdfCommands, AnEncryptedPdfOpensAfterItsPasswordAndKeepsItForLaterPages) {
  const std::string file = fixture("aes256_user.pdf");
  // This must come before the password is set, as the application keeps the password between
  // commands.
  EXPECT_EQ(error_text("pdf_open", args({{"filePath", file}})),
            "[PDF_PASSWORD]암호가 걸린 PDF 입니다. 암호를 입력하세요.");
  // The command has no result to give, so success is a JSON null.
  EXPECT_EQ(ok_value("pdf_set_password", args({{"filePath", file}, {"password", "user-pw"}})), json::Json(nullptr));
  const json::Json opened = ok_value("pdf_open", args({{"filePath", file}}));
  EXPECT_EQ(opened["page_count"], 3);
  EXPECT_TRUE(invoke("pdf_render_page", args({{"docDir", opened["doc_dir"]}, {"index", 2}})).ok);
  // The password is forgotten again: later pages of the folder ask for it.
  ok_value("pdf_set_password", args({{"filePath", file}, {"password", ""}}));
  // Index 1 has not been rendered yet; a page with an image on disk could be answered without the
  // password.
  EXPECT_EQ(error_text("pdf_render_page", args({{"docDir", opened["doc_dir"]}, {"index", 1}})),
            "[PDF_PASSWORD]암호가 걸린 PDF 입니다. 암호를 입력하세요.");
}

TEST_F(PdfCommands, FailuresAreLoggedWithTheirLabels) {
  const std::string missing = (*dir_ / "nowhere.pdf").string();
  const std::size_t before = log_lines().size();
  EXPECT_EQ(error_text("pdf_open", args({{"filePath", missing}})), "PDF 파일을 찾을 수 없습니다.");
  EXPECT_EQ(error_text("pdf_to_images", args({{"filePath", missing}})), "PDF 파일을 찾을 수 없습니다.");
  EXPECT_EQ(error_text("pdf_to_images", args({{"filePath", fixture("not_pdf.pdf")}})),
            "PDF 파일이 손상되었거나 PDF 형식이 아닙니다.");
  const auto lines = log_lines(before);
  // Each of the three commands logs a start and an error. lines[4], the third start, is not
  // compared.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "[INFO] PDF 열기: " + missing);
  EXPECT_EQ(lines[1], "[ERROR] PDF 열기: PDF 파일을 찾을 수 없습니다.");
  EXPECT_EQ(lines[2], "[INFO] PDF 전체 변환 시작: " + missing);
  EXPECT_EQ(lines[3], "[ERROR] PDF 전체 변환: PDF 파일을 찾을 수 없습니다.");
  EXPECT_EQ(lines[5], "[ERROR] PDF 전체 변환: PDF 파일이 손상되었거나 PDF 형식이 아닙니다.");
}

// The memory bomb ends the engine host while the first page loads: the file fails with the page
// and the reason, and the next file opens in a new host.
TEST_F(PdfCommands, AFileThatEndsTheEngineFailsAloneWithTheReason) {
  EXPECT_EQ(error_text("pdf_open", args({{"filePath", fixture("bomb.pdf")}})),
            "1페이지 렌더링 실패: PDF 처리 중 메모리 한도를 넘었습니다");
  EXPECT_EQ(ok_value("pdf_open", args({{"filePath", fixture("plain.pdf")}}))["page_count"], 1);
}

// A page tree that claims a million pages and holds one: the conversion is planned on the one.
TEST_F(PdfCommands, AClaimedPageCountIsCutToThePagesThatExist) {
  const json::Json opened = ok_value("pdf_open", args({{"filePath", fixture("hostile/count_lies.pdf")}}));
  EXPECT_EQ(opened["page_count"], 1);
  // Index 1 lies within the claimed count but past the real one, and is refused like a page beyond
  // the end of any document.
  EXPECT_EQ(error_text("pdf_render_page", args({{"docDir", opened["doc_dir"]}, {"index", 1}})), "2쪽이 없습니다.");
  EXPECT_EQ(ok_value("pdf_to_images", args({{"filePath", fixture("hostile/count_lies.pdf")}})).size(), 1u);
}

}  // namespace
}  // namespace velmora::app
