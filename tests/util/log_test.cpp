/*
 * Checks the log file from the first entry to its limits: when the path takes effect, the shape of
 * a line, the escaping of outside text, file permissions, recovery after deletion, whole lines
 * under concurrent writing, and the caps on long texts. Most tests write through their own
 * LogWriter and read the file back. Those for the process-wide log and for command errors go
 * through the shared functions, the latter with a LogWatch that collects the lines logged.
 */
#include "util/log.hpp"

#include <algorithm>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_watch.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora::app {
namespace {

std::string read(const std::filesystem::path& p) {
  auto r = files::read_all(p);
  // A file that cannot be read counts as empty. A search for absent text therefore succeeds on a
  // missing file as well, so such checks need a positive one beside them.
  return r ? *r : std::string();
}

// Each test has its own writer: the process-wide one can be pointed at a file only once.
using logging::detail::LogWriter;

TEST(LogLine, WritesNothingBeforeThePathIsSetAndNothingLater) {
  testing::TempDir dir;
  const auto file = dir / "app.log";
  LogWriter log;
  log.write("INFO", "too early");
  log.set_path_once(file);
  EXPECT_FALSE(std::filesystem::exists(file));
  log.write("INFO", "first");
  EXPECT_EQ(read(file).find("too early"), std::string::npos);
  log.set_path_once(dir / "other.log");  // a second set has no effect
  EXPECT_EQ(log.path(), file);
}

TEST(LogLine, ProcessLogKeepsItsFirstPath) {
  testing::TempDir dir;
  const auto first = testing::test_program_log();  // sets the process log path, once
  logging::set_log_path(dir / "second.log");
  EXPECT_EQ(logging::log_path(), first);
}

TEST(LogLine, EntryShapeAndOutsideTextEscapedOnOneLine) {
  testing::TempDir dir;
  LogWriter log;
  log.set_path_once(dir / "app.log");
  log.write("INFO", "앱 시작");
  log.write("ERROR", "");
  log.write("WHATEVER", "plain");
  // regex_match must cover the whole text, so this also proves that nothing else was written. An
  // empty message keeps the space after the bracket, and an unknown level is written as given.
  const std::regex shape(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[INFO\] 앱 시작\n)"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[ERROR\] \n)"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[WHATEVER\] plain\n)");
  const std::string text = read(dir / "app.log");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;

  struct Case {
    const char* name;
    std::string message;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"a line break forging an entry", "거래처: A\n2026-01-01 00:00:00.000 [ERROR] forged",
       "거래처: A\\n2026-01-01 00:00:00.000 [ERROR] forged"},
      {"carriage return and tab", "a\r\tb", "a\\r\\tb"},
      {"terminal escape sequence", "\x1b[2J\x1b]0;x\x07", "\\x1B[2J\\x1B]0;x\\x07"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
      {"C1 next line", "a\u0085b", "a\\u0085b"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {"right-to-left override and isolates", "invoice\u202Egpj.exe \u2066x\u2069 \u200F", "invoice\\u202Egpj.exe \\u2066x\\u2069 \\u200F"},
      {"invalid UTF-8", "a\xff\xc3", "a\\xFF\\xC3"},
      {"Korean and symbols stay", "증빙 · 12,000원 (메모)", "증빙 · 12,000원 (메모)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogWriter one;
    const auto file = dir / (std::string(c.name) + ".log");
    one.set_path_once(file);
    one.write("INFO", c.message);
    const std::string written = read(file);
    // The time stamp takes 23 characters and a space follows, so the entry proper starts at 24.
    // The assertion comes first because substr throws when the start lies beyond the end of a
    // shorter text.
    ASSERT_GT(written.size(), 24u);
    EXPECT_EQ(written.substr(24), "[INFO] " + c.logged + "\n");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
  }
}

TEST(LogLine, FileIsTheUsersAlone) {
  testing::TempDir dir;
  LogWriter log;
  log.set_path_once(dir / "app.log");
  log.write("INFO", "new");
  EXPECT_EQ(std::filesystem::status(dir / "app.log").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A log an earlier version left readable by everyone is closed on its next entry.
  LogWriter old;
  // The file is set to 0744. The next entry must bring it back to 0600, which takes the owner's
  // execute bit away along with the access of others.
  std::filesystem::permissions(dir / "app.log", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                    std::filesystem::perms::others_read);
  old.set_path_once(dir / "app.log");
  old.write("INFO", "again");
  EXPECT_EQ(std::filesystem::status(dir / "app.log").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(LogLine, DeletedFileIsRecreatedAndMissingFolderLosesEntries) {
  testing::TempDir dir;
  const auto logs = dir / "logs";
  std::filesystem::create_directory(logs);
  LogWriter log;
  log.set_path_once(logs / "app.log");
  log.write("INFO", "a");
  std::filesystem::remove(logs / "app.log");
  log.write("INFO", "b");
  // The first entry went with the deleted file, so its absence shows that b was written into a new
  // file and that earlier entries are not kept in memory and written again.
  EXPECT_EQ(read(logs / "app.log").find(" a\n"), std::string::npos);
  EXPECT_NE(read(logs / "app.log").find("[INFO] b\n"), std::string::npos);
  std::filesystem::remove_all(logs);
  log.write("INFO", "lost");  // must neither fail nor create the folder
  EXPECT_FALSE(std::filesystem::exists(logs));
}

TEST(LogLine, ConcurrentEntriesStayWhole) {
  testing::TempDir dir;
  LogWriter log;
  log.set_path_once(dir / "app.log");
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &log] {
      // Each thread repeats a letter of its own: thread 0 writes a, thread 7 writes h. If two
      // entries ran into each other, a line would mix letters or have the wrong length, and the
      // pattern below would fail.
      for (int i = 0; i < kEach; ++i) log.write("INFO", std::string(100, static_cast<char>('a' + t)));
    });
  }
  for (auto& th : threads) th.join();
  const std::string text = read(dir / "app.log");
  const std::regex line(R"([^\n]{23} \[INFO\] (a{100}|b{100}|c{100}|d{100}|e{100}|f{100}|g{100}|h{100}))");
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto end = text.find('\n', pos);
    // This must end the test at once. With npos, end + 1 would wrap to 0 and the loop would begin
    // again from the start without end.
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(text.substr(pos, end - pos), line));
    pos = end + 1;
    ++count;
  }
  EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kEach));
}

TEST(LogCommandError, LogsAFailureUnderItsLabelAndPassesBothOutcomesOn) {
  testing::LogWatch watch;
  const auto failed = logging::log_command_error("표 엑셀 저장", Result<std::string>(fail("디스크가 가득 찼어요")));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "디스크가 가득 찼어요");
  const auto saved = logging::log_command_error("표 엑셀 저장", Result<std::string>(std::string("a.xlsx")));
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, "a.xlsx");
  // A single line is expected although two results were passed in: the failure is logged with its
  // label, while the success leaves no entry.
  EXPECT_EQ(watch.lines(), std::vector<std::string>{"[ERROR] 표 엑셀 저장: 디스크가 가득 찼어요"});
}

}  // namespace
}  // namespace velmora::app

namespace velmora::app {
namespace {

TEST(LogCaps, EachArgumentIsCutAndSaysHowMuch) {
  const std::string huge(10 * 1024 * 1024, 'x');
  // "가" is three bytes: 683 of them pass the cap in the middle of one.
  std::string korean;
  for (int i = 0; i < 700; ++i) korean += "가";
  struct Case {
    const char* name;
    std::string made;
    std::string wanted;
  };
  // The cap is counted in bytes, but the cut falls between characters. 700 syllables are 2100
  // bytes; 682 of them take 2046 and one more would reach 2049, past the cap of 2048. The text is
  // therefore cut at 2046, and the notice gives the remaining 54. A text of exactly the cap gets
  // no notice.
  const std::vector<Case> cases = {
      {"short texts stay whole", logging::format_capped("모델 로드: {} ({}ms)", "ocr_korean", 12),
       "모델 로드: ocr_korean (12ms)"},
      {"a 10 MB path is cut, the rest of the entry kept",
       logging::format_capped("추론 {} → {}", huge, std::string("실패")),
       "추론 " + std::string(logging::kArgumentCap, 'x') + "…(+" +
           std::to_string(huge.size() - logging::kArgumentCap) + "바이트 생략) → 실패"},
      {"a cut never splits a character", logging::capped(korean), std::string(korean, 0, 2046) + "…(+54바이트 생략)"},
      {"exactly the cap stays", logging::capped(std::string(logging::kArgumentCap, 'y')),
       std::string(logging::kArgumentCap, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.made, c.wanted);
  }
}

TEST(LogCaps, AWholeMessageIsCappedInTheFileAndACommandErrorByItsArgument) {
  testing::TempDir dir;
  LogWriter log;
  log.set_path_once(dir / "app.log");
  log.write("INFO", std::string(1024 * 1024, 'm'));
  const std::string written = read(dir / "app.log");
  // The margin of 100 bytes leaves room for what surrounds the capped message. Time stamp, space
  // and level take 31 bytes, the notice at most 29 with a seven-digit count, and the line break
  // one, which makes 61.
  EXPECT_LT(written.size(), logging::kMessageCap + 100);
  EXPECT_NE(written.find("…(+" + std::to_string(1024 * 1024 - logging::kMessageCap) + "바이트 생략)\n"), std::string::npos);

  testing::LogWatch watch;
  (void)logging::log_command_error("표 엑셀 저장", Result<std::string>(fail(std::string(5000, 'e'))));
  ASSERT_EQ(watch.lines().size(), 1u);
  // The label does not count towards the cap: of the 5000 bytes of error text 2048 stay, and 5000
  // - 2048 = 2952 are reported as left out.
  EXPECT_EQ(watch.lines()[0], "[ERROR] 표 엑셀 저장: " + std::string(logging::kArgumentCap, 'e') + "…(+2952바이트 생략)");
}

}  // namespace
}  // namespace velmora::app
