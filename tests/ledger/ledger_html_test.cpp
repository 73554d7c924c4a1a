// The ledger HTML page and the publish of both ledger files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ledger/ledger.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"
#include "xlsx/xlsx.hpp"

namespace velmora::ledger {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Moves on by one character after each hit, so overlapping matches would count too.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Title and vendor themselves contain placeholder names. They must come out as plain text, which
// fails if inserted values are searched for placeholders again.
TEST(LedgerHtml, FillsThePlaceholdersOnceEach) {
  LedgerRecord r;
  r.id = 7;
  r.fields.vendor = "{{TITLE}}";
  // Put raw into the page's script, this memo would end the script element early.
  r.memo = "</script><b>";
  const std::string page = ledger_html_text(std::span(&r, 1), "A & <B> \"{{DATA}}\" {{GENERATED_AT}}", "2026-12-01 09:30");

  // Ampersand and angle brackets are escaped in the title, while quotes stay as they are, which is
  // enough for element text.
  EXPECT_NE(page.find("<title>A &amp; &lt;B&gt; \"{{DATA}}\" {{GENERATED_AT}}</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>A &amp; &lt;B&gt; \"{{DATA}}\" {{GENERATED_AT}}</h1>"), std::string::npos);
  EXPECT_NE(page.find("Velmora 가 자동으로 만든 파일 · 2026-12-01 09:30 기준 · 인터넷 없이 이 파일만으로 동작합니다"),
            std::string::npos);
  const std::string data = "const DATA = [" + ledger_record_to_json(r) + "];";
  std::string escaped = data;
  for (std::size_t at = escaped.find('<'); at != std::string::npos; at = escaped.find('<', at)) {
    escaped.replace(at, 1, "\\u003c");
  }
  EXPECT_NE(page.find(escaped), std::string::npos);
  EXPECT_NE(page.find(R"(\u003c/script>\u003cb>)"), std::string::npos);
  EXPECT_EQ(count_of(page, "</script>"), 1u);  // only the page's own
  // The title is shown twice, in <title> and <h1>. A third hit would mean that the template's own
  // placeholder had been left unfilled.
  EXPECT_EQ(count_of(page, "\"{{DATA}}\""), 2u);  // those of the title
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find(R"(<html lang="ko">)"), std::string::npos);
  EXPECT_EQ(page.find("http"), std::string::npos);  // nothing from the network
}

// The page is passed on: no record tells where its evidence lies on this machine.
TEST(LedgerHtml, NamesEvidenceByItsFileNameAloneAndMarksDoubtfulRows) {
  // One path uses slashes and the other backslashes; both must be cut to the last part, whatever
  // system the test runs on.
  LedgerRecord here;
  here.fields.evidence_path = "/home/kim/Velmora 증빙/2024-03/2024-03-05_한빛상사_3000원.pdf";
  here.fields.suspects = {"total_amount"};
  // The path is also inside the warning text, so shortening evidence_path alone would still give
  // it away. The page keeps the part before the first colon.
  here.fields.warnings = {"증빙 보관 실패: 증빙 폴더를 만들 수 없습니다 (/home/kim/Velmora 증빙/2024-03): Permission denied"};
  LedgerRecord windows;
  windows.fields.evidence_path = R"(C:\Users\kim\Velmora 증빙\2024-03\a.jpg)";
  const std::vector<LedgerRecord> records = {here, windows};
  const std::string page = ledger_html_text(records, "장부", "2026-12-01 09:30");
  for (const char* absolute : {"/home/kim", "Users", "Velmora 증빙"}) EXPECT_EQ(page.find(absolute), std::string::npos) << absolute;
  EXPECT_NE(page.find(R"("evidence_path":"2024-03-05_한빛상사_3000원.pdf")"), std::string::npos);
  EXPECT_NE(page.find(R"("evidence_path":"a.jpg")"), std::string::npos);
  EXPECT_NE(page.find(R"("warnings":["증빙 보관 실패"])"), std::string::npos);
  // An unverified record with suspects gets the mark.
  EXPECT_NE(page.find(R"(function doubtful(r) { return !r.is_verified && (r.suspects || []).length > 0; })"), std::string::npos);
  EXPECT_NE(page.find(R"(text: "확인 필요")"), std::string::npos);
}

TEST(LedgerHtml, EmptyLedgerEmbedsAnEmptyArray) {
  const std::string page = ledger_html_text({}, "장부", "2026-12-01 09:30");
  // The array must still be there when empty, or the page's script would not parse.
  EXPECT_NE(page.find("const DATA = [];"), std::string::npos);
  EXPECT_NE(page.find("조건에 맞는 문서가 없습니다."), std::string::npos);
  EXPECT_NE(page.find("날짜가 있는 문서가 없습니다."), std::string::npos);
}

class LedgerPageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.value("init_db", {{"dbPath", (app_.dir() / "h.db").string()}});
    app_.value("ledger_save", {{"record", {{"vendor", "가나"}, {"total_amount", 1100}}}});
    app_.value("ledger_save", {{"record", {{"vendor", "다라"}, {"memo", "</script>"}}}});
  }
  testing::TestApp app_;
};

TEST_F(LedgerPageCommands, ExportHtmlUsesTheDefaultTitleWithoutOne) {
  const fs::path out = app_.dir() / "장부.html";
  // Null stands for leaving the title out of the call; the call after the loop passes an explicit
  // null. Both must give the default title.
  for (const Json& title : {Json(nullptr), Json("제 장부 & 기록")}) {
    Json args = {{"outputPath", out.string()}};
    if (!title.is_null()) args["title"] = title;
    EXPECT_EQ(app_.value("ledger_export_html", args), Json("HTML 대시보드 2건 → " + out.string()));
    const std::string page = *files::read_all(out);
    const std::string shown = title.is_null() ? "Velmora 장부" : "제 장부 &amp; 기록";
    EXPECT_NE(page.find("<title>" + shown + "</title>"), std::string::npos) << shown;
    EXPECT_NE(page.find(R"(\u003c/script>)"), std::string::npos);
  }
  // The file holds the custom title from the loop's last round, so finding the default one also
  // shows that an export replaces an existing file.
  app_.value("ledger_export_html", {{"outputPath", out.string()}, {"title", nullptr}});
  EXPECT_NE(files::read_all(out)->find("<title>Velmora 장부</title>"), std::string::npos);
  // Export does not create a missing folder, whereas publish below creates several levels.
  const std::string missing = (app_.dir() / "없는 폴더" / "a.html").string();
  EXPECT_TRUE(app_.error("ledger_export_html", {{"outputPath", missing}}).starts_with("HTML 저장 실패: "));
}

TEST_F(LedgerPageCommands, PublishWritesBothFilesIntoANewNestedFolder) {
  const fs::path dir = app_.dir() / "공유" / "장부" / "2026";
  EXPECT_EQ(app_.value("ledger_publish", {{"dir", dir.string()}}), Json("2건 → " + dir.string()));
  EXPECT_NE(files::read_all(dir / "장부.html")->find("<title>Velmora 장부</title>"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(dir / "장부.xlsx"));
  // Exactly two entries: the page and the workbook, with no temporary file left beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(LedgerPageCommands, PublishStopsBeforeTheWorkbookWhenThePageFails) {
  const fs::path dir = app_.dir() / "공유";
  // A folder of that name cannot be replaced by a file, so writing the page fails. As the page
  // comes before the workbook, no workbook may appear afterwards.
  fs::create_directories(dir / "장부.html");  // a folder where the page should go
  const std::string error = app_.error("ledger_publish", {{"dir", dir.string()}});
  EXPECT_TRUE(error.starts_with("HTML 저장 실패: ")) << error;
  EXPECT_FALSE(fs::exists(dir / "장부.xlsx"));

  ASSERT_TRUE(files::atomic_write(app_.dir() / "파일", "x"));
  // Here the parent is a regular file, so it is already the folder that fails, with a message of
  // its own.
  EXPECT_TRUE(app_.error("ledger_publish", {{"dir", (app_.dir() / "파일" / "아래").string()}})
                  .starts_with("폴더 생성 실패: "));
}

}  // namespace
}  // namespace velmora::ledger
