#include "engine/engine_state.hpp"

#include <gtest/gtest.h>

#include "engine/onnx_engine.hpp"

namespace velmora::engine {
namespace {

TEST(CheckEngineLoaded, GivesTheSharedEngineOrTheNotLoadedText) {
  AppState state;
  auto r = check_engine_loaded(state);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "AI 엔진이 로드되지 않았습니다. 상단에서 모델을 선택하고 '로드'를 누르세요.");

  auto loaded = std::make_shared<OnnxEngine>();
  loaded->card.model_id = "yolox_s";
  state.engine.engine = loaded;
  r = check_engine_loaded(state);
  ASSERT_TRUE(r);
  const std::shared_ptr<const OnnxEngine> held = *r;
  loaded.reset();

  // An unload while a handler still works leaves that handler its engine.
  state.engine.engine.reset();
  EXPECT_EQ(held->model_id(), "yolox_s");
  EXPECT_FALSE(check_engine_loaded(state));
}

}  // namespace
}  // namespace velmora::engine
