#include "engine/model_runner.hpp"

#include <utility>

#include <fmt/format.h>

#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "image/image.hpp"

namespace velmora::engine {

EngineResult<ModelOutput> ModelRunner::run(std::span<const std::uint8_t> picture_bytes) const {
  auto decoded = image::decode_image(picture_bytes);
  if (!decoded) return image_error(fmt::format("이미지 디코딩 실패: {}", decoded.error()));
  return run(decoded->view());
}

EngineModelRunner::EngineModelRunner(std::shared_ptr<const OnnxEngine> engine,
                                     const std::atomic<bool>& fine_detection)
    : engine_(std::move(engine)), fine_detection_(fine_detection) {}

const ModelMetadata& EngineModelRunner::card() const { return engine_->card; }

EngineResult<ModelOutput> EngineModelRunner::run(const image::ImageView& picture) const {
  return run_model(*engine_, picture, fine_detection_.load());
}

}  // namespace velmora::engine
