// The benchmark over the repository's own models folder: the installed orientation classifier on the
// committed sample picture, as the settings page runs it out of the box.
#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/benchmark.hpp"
#include "engine/models_dir.hpp"
#include "support/real_models.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

TEST(RealModels, BenchmarkTimesTheInstalledClassifierOnTheSample) {
  if (!testing::real_file_present(fs::path(VELMORA_REPO_MODELS_DIR) / "ch_ppocr_mobile_v2.0_cls_infer.onnx"))
    GTEST_SKIP() << "classifier not installed (bash scripts/download_models.sh)";
  const std::atomic<bool> fine{false};
  const BenchContext context{ModelsDir::fixed(VELMORA_REPO_MODELS_DIR), fine};
  auto report = benchmark_task(1, context);
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->rows.size(), 2u);
  EXPECT_FALSE(report->rows[0].error) << *report->rows[0].error;
  EXPECT_GT(report->rows[0].a_ms, 0.0);
  EXPECT_EQ(report->rows[1].provider, "사용 불가 (CPU 로 동작)");
  EXPECT_NE(report->verdict, "측정 실패 — 로그를 확인하세요.");
}

}  // namespace
}  // namespace velmora::engine
