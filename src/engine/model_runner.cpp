/*
 * Offers three ways to run one model on a picture: plainly, with leave to stop at upside-down
 * text, and with leave to read such text turned. The base class builds the last two on the plain
 * run, so a runner that implements only `card` and `run` answers them all. The engine-backed
 * runner replaces both for OCR cards and falls back to the base for other categories. An empty
 * optional inside a successful result means the picture was not read, which is not an error.
 */
#include "engine/model_runner.hpp"

#include <utility>

#include <fmt/format.h>

#include "engine/ocr.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/run_model.hpp"
#include "image/image.hpp"

namespace velmora::engine {

EngineResult<ModelOutput> ModelRunner::run(std::span<const std::uint8_t> picture_bytes) const {
  auto decoded = image::decode_image(picture_bytes);
  if (!decoded) return image_error(fmt::format("이미지 디코딩 실패: {}", decoded.error()));
  return run(decoded->view());
}

EngineResult<std::optional<ModelOutput>> ModelRunner::run_unless_upside_down(const image::ImageView& picture) const {
  auto output = run(picture);
  if (!output) return std::move(output).error();
  return std::optional<ModelOutput>(std::move(*output));
}

EngineResult<std::optional<ModelRunner::UprightOutput>> ModelRunner::run_upright(const image::ImageView& picture) const {
  // This call is virtual, so a runner that overrides only the early stop has its empty answer
  // carried through here.
  auto output = run_unless_upside_down(picture);
  if (!output) return std::move(output).error();
  if (!*output) return std::optional<UprightOutput>();
  return std::optional<UprightOutput>(UprightOutput{std::move(**output), 0});
}

EngineModelRunner::EngineModelRunner(std::shared_ptr<const OnnxEngine> engine,
                                     const std::atomic<bool>& fine_detection)
    : engine_(std::move(engine)), fine_detection_(fine_detection) {}

const ModelMetadata& EngineModelRunner::card() const { return engine_->card; }

EngineResult<ModelOutput> EngineModelRunner::run(const image::ImageView& picture) const {
  // The flag is loaded once per run, so a change made meanwhile counts from the next run.
  return run_model(*engine_, picture, fine_detection_.load());
}

EngineResult<std::optional<ModelOutput>> EngineModelRunner::run_unless_upside_down(
    const image::ImageView& picture) const {
  if (engine_->card.category != ModelCategory::Ocr) return ModelRunner::run_unless_upside_down(picture);
  auto read = read_text_unless_upside_down(*engine_, picture);
  if (!read) return std::move(read).error();
  if (!*read) return std::optional<ModelOutput>();
  return std::optional<ModelOutput>(ModelOutput{std::move(**read)});
}

EngineResult<std::optional<ModelRunner::UprightOutput>> EngineModelRunner::run_upright(
    const image::ImageView& picture) const {
  if (engine_->card.category != ModelCategory::Ocr) return ModelRunner::run_upright(picture);
  auto read = read_text_upright(*engine_, picture);
  if (!read) return std::move(read).error();
  constexpr std::uint16_t kHalfTurn = 180;
  // Unlike the base version, this always holds a reading on success. The typed zero keeps both
  // branches `std::uint16_t`; a plain 0 would make the result an int, which the braces refuse to
  // narrow.
  return std::optional<UprightOutput>(UprightOutput{ModelOutput{std::move(read->reading)}, read->half_turned ? kHalfTurn : std::uint16_t{0}});
}

}  // namespace velmora::engine
