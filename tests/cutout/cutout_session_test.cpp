/*
 * Covers how the background removal model is loaded through ensure_cutout_session and remembered
 * in a CutoutSlot. The first request that needs the model makes the one attempt, and its outcome,
 * session or failure, stays in the slot for the requests after it. The user gets one fixed message
 * on failure, while the cause goes to the log, so the tests compare the log before and after a
 * call.
 */
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cutout/cutout.hpp"
#include "cutout/test_log.hpp"
#include "engine/models_dir.hpp"
#include "engine/session.hpp"
#include "support/temp_dir.hpp"

namespace velmora::cutout {
namespace {

namespace fs = std::filesystem;

const fs::path kStandIn = fs::path(VELMORA_FIXTURES_DIR) / "models" / "cutout_red.onnx";
constexpr std::string_view kNotInstalled =
    "배경 지우기 모델이 설치되지 않았어요. 프로젝트 폴더에서 bash scripts/download_models.sh 를 실행해 주세요.";

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  // The search resumes one character after each match, so overlapping matches would be counted as
  // well.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

engine::ModelsDir in(const velmora::testing::TempDir& dir) {
  return engine::ModelsDir::fixed(dir.path());
}

// Log entries; a message may itself hold line breaks.
std::size_t entries(const std::string& text) {
  return count(text, " [INFO] ") + count(text, " [ERROR] ");
}

TEST(CutoutSession, OffLoadsNothing) {
  CutoutSlot slot;
  const auto r =
      ensure_cutout_session(false, slot, engine::ModelsDir::fixed("/nonexistent/models"));
  ASSERT_TRUE(r.has_value());
  // Success with a null pointer means the feature is off; a failed load comes back as an error
  // instead.
  EXPECT_EQ(*r, nullptr);
  // A request with the feature off leaves the slot untried, so it does not use up the one attempt.
  EXPECT_FALSE(slot.tried);
}

TEST(CutoutSession, MissingModelFailsOnceWithOneLogLineAndIsNotRetried) {
  velmora::testing::TempDir models;
  const std::string before = testing::log_text();
  CutoutSlot slot;

  const auto first = ensure_cutout_session(true, slot, in(models));
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), kNotInstalled);
  // The log belongs to the whole test program and may hold lines of earlier tests; cutting off the
  // old length leaves what this call wrote.
  const std::string logged = testing::log_text().substr(before.size());
  EXPECT_EQ(entries(logged), 1u) << logged;
  EXPECT_NE(
      logged.find("[INFO] 배경 지우기 모델을 못 올림: 모델 로드 실패: 모델 파일이 없습니다: "),
      std::string::npos)
      << logged;
  EXPECT_NE(logged.find("isnet.onnx"), std::string::npos);

  // The model arriving later changes nothing until the program restarts.
  fs::copy_file(kStandIn, models / "isnet.onnx");
  // The same slot is passed again on purpose: the kept failure lives there, and a fresh slot would
  // find the file just copied in.
  const auto second = ensure_cutout_session(true, slot, in(models));
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), kNotInstalled);
  EXPECT_EQ(testing::log_text().size(), before.size() + logged.size());
}

TEST(CutoutSession, UnreadableModelIsLoggedWithTheRuntimeText) {
  velmora::testing::TempDir models;
  {
    // The inner block closes the stream, so the bytes are on disk before the load reads them.
    std::ofstream junk(models / "isnet.onnx");
    junk << "not a model";
  }
  const std::string before = testing::log_text();
  CutoutSlot slot;
  const auto r = ensure_cutout_session(true, slot, in(models));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), kNotInstalled);
  const std::string logged = testing::log_text().substr(before.size());
  EXPECT_EQ(entries(logged), 1u) << logged;
  // Only the fixed beginning is compared, since the rest is the runtime's own wording.
  EXPECT_NE(logged.find("배경 지우기 모델을 못 올림: 모델 로드 실패: "), std::string::npos)
      << logged;
}

TEST(CutoutSession, ConcurrentFirstRequestsShareOneSession) {
  velmora::testing::TempDir models;
  fs::copy_file(kStandIn, models / "isnet.onnx");
  CutoutSlot slot;
  std::vector<std::future<Result<std::shared_ptr<engine::Session>>>> requests;
  for (int i = 0; i < 4; ++i) {
    // The futures are declared after the slot and the folder and so are destroyed first. A future
    // from std::async waits for its thread on destruction, so a failed assertion below cannot
    // leave a thread using a dead slot.
    requests.push_back(std::async(std::launch::async,
                                  [&] { return ensure_cutout_session(true, slot, in(models)); }));
  }
  std::vector<std::shared_ptr<engine::Session>> sessions;
  for (auto& r : requests) {
    auto s = r.get();
    ASSERT_TRUE(s.has_value()) << s.error();
    sessions.push_back(*s);
  }
  // Without this check four null pointers would pass as one shared session.
  ASSERT_NE(sessions[0], nullptr);
  for (const auto& s : sessions) EXPECT_EQ(s, sessions[0]);

  // Once loaded, the model file is not needed any more.
  fs::remove(models / "isnet.onnx");
  const auto later = ensure_cutout_session(true, slot, in(models));
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(*later, sessions[0]);
  ASSERT_EQ(sessions[0]->inputs().size(), 1u);
  EXPECT_EQ(sessions[0]->inputs()[0].shape, (std::vector<std::int64_t>{1, 3, 1024, 1024}));
}

}  // namespace
}  // namespace velmora::cutout
