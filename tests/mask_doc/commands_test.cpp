// The document masking commands through the dispatcher, as the page sends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "command/settings.hpp"
#include "support/hwp_builder.hpp"
#include "support/hwpx_builder.hpp"
#include "support/independent_readers.hpp"
#include "support/log_tail.hpp"
#include "support/test_app.hpp"
#include "util/log.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using json::Json;

// Sends mask_doc_scan and mask_doc_save as JSON and checks the reply, the files on disk and the
// log line of the same command together. The documents are single paragraphs built in memory by
// the two helpers, so character offsets can be counted by hand. A save needs no scan before it,
// but a document scanned and then changed is refused. With no usable `out`, the copy goes under a
// free name in the storage folder, and a failed save must leave neither that name nor a temporary
// file behind.
std::vector<std::uint8_t> hwp_doc(const std::string& para) {
  testing::HwpFile file;
  file.sections = {{"Section0", testing::hwp_text_paragraph(para)}};
  return testing::build_hwp(file);
}

std::vector<std::uint8_t> hwpx_doc(const std::string& para) {
  testing::HwpxPackage package;
  package.sections = {{"Contents/section0.xml", testing::hwpx_section_xml(testing::hwpx_text_para(para))}};
  return testing::build_hwpx(package);
}

// The log is off until a path is set; one file for the whole program.
testing::LogTail log_tail() {
  // The initializer runs on the first call alone. The folder is static as well, because the log
  // path set here stays in use after the test that first asked for it has ended.
  static const fs::path path = [] {
    static const testing::TempDir dir;
    logging::set_log_path(dir / "app.log");
    return dir / "app.log";
  }();
  return testing::LogTail(path);
}

// Compares whole lines, so level, file name and counts must match exactly: one finding more or
// less than expected makes the search fail.
bool logged(const testing::LogTail& tail, const std::string& line) {
  const auto lines = tail.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(MaskDocCommands, ScanThenSaveTwiceIntoTheStorageFolder) {
  testing::TestApp app;
  const fs::path source = app.dir() / "계획.hwp";
  testing::write_file(source, hwp_doc("연락처 010-1234-5678 입니다"));
  const testing::LogTail tail = log_tail();

  const Json scan = app.value("mask_doc_scan", {{"path", source.string()}, {"options", {{"phoneFull", true}}}});
  EXPECT_EQ(scan["format"], "hwp");
  EXPECT_EQ(scan["name"], "계획.hwp");
  ASSERT_EQ(scan["findings"].size(), 1u);
  EXPECT_TRUE(logged(tail, "[INFO] 한글 문서 찾기: 계획.hwp 문단 1 · 1곳 · 그림 0"));

  const auto root = command::storage_root(app.context().paths);
  ASSERT_TRUE(root) << root.error();
  const fs::path folder = *root / "개인정보_가림";
  // Both accepted shapes of a span are sent: a list of paragraph, start and end, and an object
  // with named fields. The end is exclusive. In the paragraph the number starts after three
  // letters and a blank, so its 13 characters are 4 to 17, and 0 to 1 covers the first letter.
  const Json spans = Json::array({Json::array({0, 4, 17}), {{"para", 0}, {"a", 0}, {"b", 1}, {"on", true}}});
  // An `out` of blanks counts as none given, like the save below that leaves the field out. The
  // first copy is still there by then, so the second gets a 2 after its name.
  const Json first = app.value("mask_doc_save", {{"path", source.string()}, {"spans", spans}, {"out", "  "}});
  EXPECT_EQ(first, (folder / "계획_가림.hwp").string());
  const Json second = app.value("mask_doc_save", {{"path", source.string()}, {"spans", spans}});
  EXPECT_EQ(second, (folder / "계획_가림2.hwp").string());
  EXPECT_TRUE(logged(tail, "[INFO] 가린 한글 문서 저장: " + second.get<std::string>()));

  // Scanning the copy proves that the stars reached the document body, and that a masked number is
  // not found again.
  const Json again = app.value("mask_doc_scan", {{"path", second.get<std::string>()}});
  EXPECT_EQ(again["paras"], Json::array({"*락처 ************* 입니다"}));
  EXPECT_EQ(again["findings"], Json::array());
}

TEST(MaskDocCommands, CleanCapitalHwpxScansWithNoFindings) {
  testing::TestApp app;
  const fs::path source = app.dir() / "a.HWPX";
  testing::write_file(source, hwpx_doc("회의 안내"));
  const testing::LogTail tail = log_tail();
  // Null options are taken like missing ones. The capital extension still gives a format in small
  // letters, while the log keeps the name as written.
  const Json scan = app.value("mask_doc_scan", {{"path", source.string()}, {"options", nullptr}});
  EXPECT_EQ(scan["format"], "hwpx");
  EXPECT_EQ(scan["findings"], Json::array());
  EXPECT_TRUE(logged(tail, "[INFO] 한글 문서 찾기: a.HWPX 문단 1 · 0곳 · 그림 0"));
}

TEST(MaskDocCommands, RefusesSourceAsTargetChangedFilesAndBadSpans) {
  testing::TestApp app;
  const fs::path source = app.dir() / "a.hwpx";
  testing::write_file(source, hwpx_doc("연락처 010-1234-5678"));
  const testing::LogTail tail = log_tail();
  EXPECT_EQ(app.error("mask_doc_save", {{"path", source.string()}, {"spans", Json::array()}, {"out", source.string()}}),
            "원본과 다른 이름으로 저장해 주세요");
  EXPECT_TRUE(logged(tail, "[ERROR] 가린 한글 문서 저장: 원본과 다른 이름으로 저장해 주세요"));

  app.value("mask_doc_scan", {{"path", source.string()}});
  // The new number is as long as the old one and no spans are sent, so the refusal cannot come
  // from a span that no longer fits. It has to come from noticing that the document differs from
  // the scanned one.
  testing::write_file(source, hwpx_doc("연락처 010-9999-5678"));
  const fs::path out = app.dir() / "b.hwpx";
  EXPECT_EQ(app.error("mask_doc_save", {{"path", source.string()}, {"spans", Json::array()}, {"out", out.string()}}),
            "찾은 뒤에 문서가 바뀌었어요. 다시 찾은 뒤 저장해 주세요");
  EXPECT_FALSE(fs::exists(out));

  // No a.txt was ever written, so this error shows that the name is judged before the file is
  // opened.
  EXPECT_EQ(app.error("mask_doc_scan", {{"path", (app.dir() / "a.txt").string()}}), "HWP·HWPX 문서가 아니에요");
  EXPECT_TRUE(logged(tail, "[ERROR] 한글 문서 가릴 것 찾기: HWP·HWPX 문서가 아니에요"));

  struct Case {
    const char* name;
    Json spans;
  };
  const Case cases[] = {
      {"two numbers", Json::array({Json::array({0, 1})})},
      {"missing b", Json::array({{{"para", 0}, {"a", 1}}})},
      {"negative", Json::array({Json::array({0, -1, 2})})},
      {"not a list", Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = app.call("mask_doc_save", {{"path", source.string()}, {"spans", c.spans}, {"out", out.string()}});
    EXPECT_FALSE(r.ok);
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST(MaskDocCommands, FailedSaveLeavesNoReservedNameAndLogsTheError) {
  testing::TestApp app;
  const testing::LogTail tail = log_tail();
  const auto root = command::storage_root(app.context().paths);
  ASSERT_TRUE(root) << root.error();

  // The name reserved in the storage folder goes when the document cannot be read.
  const fs::path broken = app.dir() / "깨짐.hwp";
  // The extension is accepted and the content is not, so the save fails while reading, with a
  // target name already chosen.
  testing::write_file(broken, {'n', 'o', 't', ' ', 'h', 'w', 'p'});
  // The wording of a read error is not fixed here. The log must carry the same text that the
  // caller got.
  const std::string unread = app.error("mask_doc_save", {{"path", broken.string()}, {"spans", Json::array()}});
  EXPECT_TRUE(logged(tail, "[ERROR] 가린 한글 문서 저장: " + unread));
  EXPECT_FALSE(fs::exists(*root / "개인정보_가림" / "깨짐_가림.hwp"));

  // A folder in the place of `out` takes no rename.
  const fs::path source = app.dir() / "계획.hwp";
  testing::write_file(source, hwp_doc("연락처 010-1234-5678 입니다"));
  // A file cannot be renamed over a directory, even an empty one, so this save fails at its last
  // step, when the copy is already written. The temporary file must then be removed, which the
  // last check of the test looks for.
  fs::create_directories(app.dir() / "folder.hwp");
  const std::string unsaved = app.error(
      "mask_doc_save", {{"path", source.string()}, {"spans", Json::array()}, {"out", (app.dir() / "folder.hwp").string()}});
  EXPECT_TRUE(unsaved.starts_with("저장하지 못했어요: ")) << unsaved;
  EXPECT_TRUE(logged(tail, "[ERROR] 가린 한글 문서 저장: " + unsaved));
  EXPECT_TRUE(testing::temporary_files_in(app.dir().path()).empty());
}

}  // namespace
}  // namespace velmora
