// Running a YOLO-family detector on one picture: letterbox, run, decode; and the fine pass over
// four tiles.
#include <utility>

#include "engine/detect_objects.hpp"
#include "engine/fill_image.hpp"
#include "engine/run_model.hpp"

namespace velmora::engine {
namespace {

// Turns one picture into labelled detection boxes by way of a padded input tensor, a session run
// and a decoder that is handed the same letterbox the tensor was built with. detect_with is the
// common path: it branches to detect_heads for models with raw heads and otherwise picks the
// tensor form and decoder from the settings. The entry points that take an OnnxEngine derive those
// settings from its card and label count on every call. fine_pass works through a Detector
// callback, so tiles get the same treatment as the whole picture. Image, run and decode failures
// come back as error results.
constexpr std::uint8_t kCanvasGrey = 114;

}  // namespace

// The resized picture is pasted at the layout's padding on a grey canvas of the model's input
// size, then packed into one float plane per channel. A failed resize, canvas or packing step ends
// the work and passes its error on.
Result<std::vector<float>> letterbox_tensor(const image::ImageView& picture,
                                            const LetterboxLayout& layout, LetterboxForm form) {
  const Letterbox& lb = layout.box;
  auto resized = image::resize_image(picture, layout.resized_w, layout.resized_h,
                                     image::Filter::Triangle);
  if (!resized) return std::move(resized).take_error();
  auto canvas = fill_image(lb.in_w, lb.in_h, kCanvasGrey, kCanvasGrey, kCanvasGrey);
  if (!canvas) return std::move(canvas).take_error();
  // Pasting converts to the canvas's RGB and cuts off what falls outside it.
  image::paste_in_place(*canvas, resized->view(), static_cast<std::int64_t>(lb.pad_x),
                        static_cast<std::int64_t>(lb.pad_y));

  // The default normalisation serves the other forms. YOLOX takes its channels in BGR order, and a
  // divisor of 1 leaves their values unscaled.
  image::TensorNorm norm;
  if (form == LetterboxForm::kYolox) {
    norm.order = image::ChannelOrder::Bgr;
    norm.divisor = 1.0f;
  }
  // Starting the product with a size_t keeps it from being computed in 32 bits. A 640 x 640 input
  // needs 3 * 640 * 640 = 1228800 floats.
  std::vector<float> tensor(std::size_t{3} * lb.in_w * lb.in_h);
  auto packed = image::pack_planar(canvas->view(), tensor, lb.in_w, lb.in_h, norm);
  if (!packed) return std::move(packed).take_error();
  return tensor;
}

namespace {

// The raw heads: the picture on an input fitted to it, every output of the run decoded together.
EngineResult<std::vector<DetectionBox>> detect_heads(Session& session, const DetectorSettings& settings,
                                                     std::span<const std::string> labels,
                                                     const image::ImageView& picture) {
  const LetterboxLayout layout = fitted_letterbox_layout(picture.width, picture.height, settings.in_w, settings.in_h);
  auto tensor = letterbox_tensor(picture, layout, LetterboxForm::kStandard);
  if (!tensor) return image_error(tensor.error());
  std::vector<Tensor> inputs;
  // The dimensions come from the fitted box, not from the settings, since the tensor was packed at
  // that size. Height goes before width.
  inputs.push_back(Tensor::f32({1, 3, layout.box.in_h, layout.box.in_w}, std::move(*tensor)));
  auto outputs = session.run(std::move(inputs));
  if (!outputs) return std::move(outputs).error();
  std::vector<HeadOutput> heads;
  for (const Tensor& t : *outputs) {
    const std::vector<float>* data = t.floats();
    // One output that is not f32 fails the whole detection, even if other heads were readable.
    if (data == nullptr) return inference_error("YOLO 헤드 출력이 f32 가 아닙니다");
    heads.push_back(HeadOutput{*data, t.shape});
  }
  auto boxes = decode_yolo_heads(heads, settings.num_classes, settings.confidence_threshold,
                                 settings.iou_threshold, layout.box, labels);
  if (!boxes) return inference_error(boxes.error());
  return std::move(*boxes);
}

}  // namespace

EngineResult<std::vector<DetectionBox>> detect_with(Session& session,
                                                    const DetectorSettings& settings,
                                                    std::span<const std::string> labels,
                                                    const image::ImageView& picture) {
  // Raw heads take precedence: on this path the form and yolox_decoder settings are not consulted.
  if (settings.heads) return detect_heads(session, settings, labels, picture);
  const LetterboxLayout layout =
      letterbox_layout(picture.width, picture.height, settings.in_w, settings.in_h, settings.form);
  auto tensor = letterbox_tensor(picture, layout, settings.form);
  if (!tensor) return image_error(tensor.error());

  const std::vector<std::int64_t> shape{1, 3, settings.in_h, settings.in_w};
  auto output = run_session(session, shape, std::move(*tensor));
  if (!output) return std::move(output).error();

  // The decoder is chosen by its own setting, separately from the tensor form, so the two must be
  // set to suit the same model.
  const auto decode = settings.yolox_decoder ? decode_yolox : decode_yolo;
  auto boxes = decode(output->data, output->shape, settings.num_classes,
                      settings.confidence_threshold, settings.iou_threshold, layout.box, labels);
  if (!boxes) return inference_error(boxes.error());
  return std::move(*boxes);
}

// Without tiles the whole-picture boxes come back unchanged. Otherwise the tiles run one after
// another, and a single failing tile returns its error in place of the boxes already found.
EngineResult<std::vector<DetectionBox>> fine_pass(const Detector& detect,
                                                  const image::ImageView& picture,
                                                  std::vector<DetectionBox> whole,
                                                  float iou_threshold) {
  const std::vector<Tile> tiles = fine_tiles(picture.width, picture.height);
  if (tiles.empty()) return whole;
  std::vector<TileBoxes> found;
  found.reserve(tiles.size());
  for (const Tile& tile : tiles) {
    const image::ImageView crop = image::crop_view(picture, tile.x, tile.y, tile.w, tile.h);
    auto boxes = detect(crop);
    if (!boxes) return std::move(boxes).error();
    // The detector saw only the crop, so the tile is kept beside its boxes to tell the merge where
    // they belong.
    found.push_back(TileBoxes{tile, std::move(*boxes)});
  }
  return merge_tile_detections(std::move(whole), found, picture.width, picture.height,
                               iou_threshold);
}

EngineResult<std::vector<DetectionBox>> detect_objects(const OnnxEngine& engine,
                                                       const image::ImageView& picture) {
  const DetectorSettings settings = detector_settings(engine.card, engine.labels.size());
  return detect_with(*engine.session, settings, engine.labels, picture);
}

EngineResult<std::vector<DetectionBox>> fine_detection_merge(const OnnxEngine& engine,
                                                             const image::ImageView& picture,
                                                             std::vector<DetectionBox> whole) {
  const float iou = engine.card.postprocess.iou_threshold.value_or(kDefaultIouThreshold);
  const Detector detect = [&engine](const image::ImageView& tile) {
    return detect_objects(engine, tile);
  };
  return fine_pass(detect, picture, std::move(whole), iou);
}

EngineResult<std::vector<DetectionBox>> detect_objects_within(const OnnxEngine& engine,
                                                              const image::ImageView& picture,
                                                              std::uint32_t side, bool fine_detection) {
  DetectorSettings settings = detector_settings(engine.card, engine.labels.size());
  // Only raw-head models take the requested side: 1280 gives a 1280 x 1280 limit for the picture
  // and for each tile alike. Other models keep their card's input size and ignore it.
  if (settings.heads) settings.in_w = settings.in_h = side;
  const Detector detect = [&](const image::ImageView& p) {
    return detect_with(*engine.session, settings, engine.labels, p);
  };
  auto boxes = detect(picture);
  if (!boxes || !fine_detection) return boxes;
  return fine_pass(detect, picture, std::move(*boxes), settings.iou_threshold);
}

}  // namespace velmora::engine
