// run_model and the classification pipeline; OCR is in ocr.hpp.
#include "engine/run_model.hpp"

#include <utility>

#include <fmt/format.h>

#include "engine/classify.hpp"
#include "engine/detect_objects.hpp"
#include "engine/ocr.hpp"

namespace velmora::engine {
namespace {

// Runs the engine on one picture and wraps what its pipeline finds as one alternative of
// ModelOutput, the card's category choosing the pipeline. The bytes overload decodes and passes a
// view on to the picture overload, which does the dispatch. Classification goes down through
// classify_with, which has classify_tensor build the input, runs the session and ranks the scores.
// A failing step ends the run at once, and its error is returned in place of a partial result.
constexpr image::TensorNorm kImageNetNorm{image::ChannelOrder::Rgb, 255.0f, {0.485f, 0.456f, 0.406f},
                                          {0.229f, 0.224f, 0.225f}};

EngineResult<ModelOutput> run_detection(const OnnxEngine& engine, const image::ImageView& picture,
                                        bool fine_detection) {
  auto boxes = detect_objects(engine, picture);
  if (!boxes) return std::move(boxes).error();
  if (fine_detection) {
    // The merge takes over the first pass's boxes and its result replaces them, so it needs a
    // check of its own: if it fails, the whole call fails and the first boxes are not given back
    // instead.
    boxes = fine_detection_merge(engine, picture, std::move(*boxes));
    if (!boxes) return std::move(boxes).error();
  }
  return ModelOutput{DetectionOutput{std::move(*boxes)}};
}

EngineResult<ModelOutput> run_classification(const OnnxEngine& engine,
                                             const image::ImageView& picture) {
  auto predictions = classify_with(*engine.session, engine.card.input.width,
                                   engine.card.input.height, engine.labels, picture);
  if (!predictions) return std::move(predictions).error();
  return ModelOutput{ClassificationOutput{std::move(*predictions)}};
}

}  // namespace

Result<std::vector<float>> classify_tensor(const image::ImageView& picture, std::uint32_t in_w,
                                           std::uint32_t in_h) {
  const ClassifyLayout layout = classify_layout(picture.width, picture.height, in_w, in_h);
  // For a 224 x 224 input the short side becomes 256, so a 1000 x 500 picture is resized to 512 x
  // 256 and the centre crop starts at (144, 16).
  auto resized = image::resize_image(picture, layout.resized_w, layout.resized_h,
                                     image::Filter::Triangle);
  if (!resized) return std::move(resized).take_error();
  // Packing reads grey as three equal channels and ignores alpha, as a conversion to RGB would.
  const image::ImageView crop =
      image::crop_view(resized->view(), layout.crop_x, layout.crop_y, in_w, in_h);
  // Starting the product with a size_t keeps it from wrapping in 32 bits; 224 x 224 gives 150528
  // floats.
  std::vector<float> tensor(std::size_t{3} * in_w * in_h);
  auto packed = image::pack_planar(crop, tensor, in_w, in_h, kImageNetNorm);
  if (!packed) return std::move(packed).take_error();
  return tensor;
}

EngineResult<std::vector<ClassPrediction>> classify_with(Session& session, std::uint32_t in_w,
                                                         std::uint32_t in_h,
                                                         std::span<const std::string> labels,
                                                         const image::ImageView& picture) {
  auto tensor = classify_tensor(picture, in_w, in_h);
  // classify_tensor reports a bare message; the Image kind that callers branch on is added here.
  if (!tensor) return image_error(tensor.error());
  // Height comes before width here, the reverse of the parameter order; swapping them would
  // misread the planes of any input that is not square.
  const std::vector<std::int64_t> shape{1, 3, in_h, in_w};
  auto output = run_session(session, shape, std::move(*tensor));
  if (!output) return std::move(output).error();
  return top_predictions(output->data, output->shape, labels);
}

EngineResult<ModelOutput> run_model(const OnnxEngine& engine, std::span<const std::uint8_t> bytes,
                                    bool fine_detection) {
  auto decoded = image::decode_image(bytes);
  if (!decoded) return image_error(fmt::format("이미지 디코딩 실패: {}", decoded.error()));
  // The view borrows the pixels of `decoded`, which stays alive until this call has returned.
  return run_model(engine, decoded->view(), fine_detection);
}

EngineResult<ModelOutput> run_model(const OnnxEngine& engine, const image::ImageView& picture,
                                    bool fine_detection) {
  // The picture keeps its own pixel format and orientation; each pipeline converts what it needs.
  switch (engine.card.category) {
    case ModelCategory::Ocr: {
      auto read = read_text(engine, picture);
      if (!read) return std::move(read).error();
      return ModelOutput{std::move(*read)};
    }
    case ModelCategory::ObjectDetection:
      // Only this pipeline uses `fine_detection`; the other categories ignore it.
      return run_detection(engine, picture, fine_detection);
    case ModelCategory::Classification:
      return run_classification(engine, picture);
    // These leave the switch for the Config error below.
    case ModelCategory::Segmentation:
    case ModelCategory::Embedding:
      break;
  }
  return config_error(fmt::format("아직 지원하지 않는 카테고리입니다: {}",
                                  model_category_name(engine.card.category)));
}

}  // namespace velmora::engine
