/*
 * Drives the preference setters and checks what each call changes in memory, in the settings file
 * and in the log. The business number tests store a value in a temporary data folder and read it
 * back, so a refused or failed save can be told from a stored one. The CPU-only tests share an
 * engine slot, an atomic flag and the paths with the setter, and run it once with a data folder
 * and once without. The fine detection switch touches just its flag and the log.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "app/preferences.hpp"
#include "command/settings.hpp"
#include "engine/engine_state.hpp"
#include "engine/onnx_engine.hpp"
#include "support/log_watch.hpp"
#include "support/temp_dir.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

// Builds the paths without creating anything on disk; tests that save make the data folder
// themselves.
command::AppPaths paths_in(const fs::path& dir) { return command::AppPaths(dir / "data", dir / "home"); }

TEST(OurBizNo, StoresTheGroupedFormOrNothing) {
  testing::TempDir dir;
  const command::AppPaths paths = paths_in(dir.path());
  fs::create_directories(dir / "data");
  EXPECT_EQ(our_biz_no(paths), "");  // no settings file yet

  struct Case {
    const char* input;
    const char* stored;
  };
  // Ten ASCII digits are grouped 3-2-5 whatever stands between or around them: "사업자 123.45.67890
  // 번" gives 123-45-67890. Empty or blank input is accepted and clears the number.
  const Case cases[] = {
      {"1234567890", "123-45-67890"},
      {"123-45-67890", "123-45-67890"},
      {"1 2 3 4 5 6 7 8 9 0", "123-45-67890"},
      {"사업자 123.45.67890 번", "123-45-67890"},
      {"", ""},
      {" \t", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // Each case starts from another stored number, so a blank input has to clear something and a
    // repeated result can't be left over from the case before.
    ASSERT_TRUE(set_our_biz_no(paths, "999-99-99999"));
    auto stored = set_our_biz_no(paths, c.input);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, c.stored);
    EXPECT_EQ(our_biz_no(paths), c.stored);
  }
}

TEST(OurBizNo, WrongDigitCountOrTextWithoutDigitsChangesNothing) {
  testing::TempDir dir;
  const command::AppPaths paths = paths_in(dir.path());
  fs::create_directories(dir / "data");
  // The value every refusal must leave in place. The mixed input below has nine ASCII digits and
  // one full-width digit, so it fails the count of ten.
  ASSERT_TRUE(set_our_biz_no(paths, "1234567890"));
  // Full-width digits are not ASCII digits.
  for (const char* input : {"123456789", "12345678901", "1２34567890", "가나다", "abc", "---", "１２３４５６７８９０"}) {
    SCOPED_TRACE(input);
    auto refused = set_our_biz_no(paths, input);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "사업자번호는 숫자 10자리입니다 (예: 123-45-67891)");
    EXPECT_EQ(our_biz_no(paths), "123-45-67890");
  }
}

TEST(OurBizNo, SaveFailureIsTheWritersError) {
  testing::TempDir dir;
  // The number is valid, so the refusal can come just from the missing data folder. The reply is
  // the settings writer's message, not the "no data folder" reason given here.
  const command::AppPaths no_folder(fail("no data folder"), dir.path());
  auto refused = set_our_biz_no(no_folder, "1234567890");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "설정 폴더를 찾을 수 없습니다");
}

// An engine with nothing but a model id: enough to make the slot non-null, which is all the
// unloading checks look at.
std::shared_ptr<const engine::OnnxEngine> some_engine() {
  auto e = std::make_shared<engine::OnnxEngine>();
  e->card.model_id = "m";
  return e;
}

TEST(SetCpuOnly, UnloadsSavesAndLogs) {
  testing::TempDir dir;
  const command::AppPaths paths = paths_in(dir.path());
  fs::create_directories(dir / "data");
  engine::EngineSlot slot;
  slot.engine = some_engine();
  std::atomic<bool> flag{false};
  testing::LogWatch log;
  ASSERT_TRUE(set_cpu_only(slot, flag, paths, true));
  EXPECT_TRUE(flag.load());
  EXPECT_EQ(slot.engine, nullptr);
  EXPECT_TRUE(command::load_settings(paths).cpu_only);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[INFO] 설정 변경: CPU 만 사용 = true"});

  // The slot is already empty here, so switching must also succeed with no engine to unload.
  ASSERT_TRUE(set_cpu_only(slot, flag, paths, false));
  EXPECT_FALSE(command::load_settings(paths).cpu_only);
}

TEST(SetCpuOnly, FailedSaveStillSwitchesAndUnloads) {
  testing::TempDir dir;
  const command::AppPaths no_folder(fail("no data folder"), dir.path());
  engine::EngineSlot slot;
  slot.engine = some_engine();
  std::atomic<bool> flag{false};
  testing::LogWatch log;
  // The flag and the slot change even though the save fails: the choice holds for this run, the
  // caller gets the error, and no log line claims a changed setting.
  auto result = set_cpu_only(slot, flag, no_folder, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "설정 폴더를 찾을 수 없습니다");
  EXPECT_TRUE(flag.load());
  EXPECT_EQ(slot.engine, nullptr);
  EXPECT_TRUE(log.lines().empty());
}

TEST(SetDetectFine, LogsEveryChange) {
  std::atomic<bool> fine{false};
  testing::LogWatch log;
  set_detect_fine(fine, true);
  EXPECT_TRUE(fine.load());
  set_detect_fine(fine, false);
  // Setting the value it already has still logs, hence two "false" lines below.
  set_detect_fine(fine, false);
  EXPECT_FALSE(fine.load());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO] 탐지 정밀 모드 = true", "[INFO] 탐지 정밀 모드 = false",
                                                   "[INFO] 탐지 정밀 모드 = false"}));
}

}  // namespace
}  // namespace velmora::app
