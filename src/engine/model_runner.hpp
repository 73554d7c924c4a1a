#pragma once
// The model as the document features see it: the loaded card and one run on a picture.
// EngineModelRunner is the real one (a loaded engine through run_model); tests hand the features
// a runner with canned readings instead.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine/model_card.hpp"
#include "engine/model_output.hpp"

namespace velmora::image {
struct ImageView;
}

namespace velmora::engine {

class OnnxEngine;

class ModelRunner {
 public:
  virtual ~ModelRunner() = default;
  virtual const ModelMetadata& card() const = 0;
  // Runs the model of the card's category on a decoded picture, as it is (format and orientation
  // kept); any thread, blocking.
  virtual EngineResult<ModelOutput> run(const image::ImageView& picture) const = 0;
  // Decodes the bytes once and runs the picture; Image "이미지 디코딩 실패: {}" when they are not one.
  EngineResult<ModelOutput> run(std::span<const std::uint8_t> picture_bytes) const;
  // run, except that an OCR model may stop before reading a picture whose text lines it finds
  // upside down, and give nothing (the caller then reads it turned). This one always runs.
  virtual EngineResult<std::optional<ModelOutput>> run_unless_upside_down(const image::ImageView& picture) const;
  // run_unless_upside_down, except that a runner able to read a picture whose lines stand upside
  // down from what its look found reads it turned by 180 at once: `angle` 180, the output of the
  // picture turned so. This one gives run_unless_upside_down's answer with angle 0, and nothing
  // where that gives nothing (the caller then reads the turn itself).
  struct UprightOutput {
    ModelOutput output;
    std::uint16_t angle = 0;  // 0, or 180 when the output is of the picture turned by 180
  };
  virtual EngineResult<std::optional<UprightOutput>> run_upright(const image::ImageView& picture) const;
};

class EngineModelRunner final : public ModelRunner {
 public:
  // `fine_detection` is the process-wide flag; it must outlive the runner and is read at each run.
  EngineModelRunner(std::shared_ptr<const OnnxEngine> engine, const std::atomic<bool>& fine_detection);

  const ModelMetadata& card() const override;
  using ModelRunner::run;
  EngineResult<ModelOutput> run(const image::ImageView& picture) const override;
  // An ocr card's engine looks at a few lines with its line-orientation classifier first.
  EngineResult<std::optional<ModelOutput>> run_unless_upside_down(const image::ImageView& picture) const override;
  // An ocr card's engine reads a page whose lines stand upside down from the look's detection.
  EngineResult<std::optional<UprightOutput>> run_upright(const image::ImageView& picture) const override;

 private:
  std::shared_ptr<const OnnxEngine> engine_;
  const std::atomic<bool>& fine_detection_;
};

}  // namespace velmora::engine
