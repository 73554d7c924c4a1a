#pragma once
// Object detection: the letterboxed input of YOLO-family detectors, the output decoders (YOLO
// without objectness, YOLOX with objectness over a stride grid, the raw heads of a YOLOv8 cut
// before its own decode), class-aware suppression and the fine pass over four overlapping tiles.
// Boxes come out in picture fractions 0..1.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model_card.hpp"
#include "engine/model_output.hpp"
#include "util/result.hpp"

namespace velmora::engine {

// The 80 COCO class names in their standard order; the labels of last resort.
inline constexpr std::array<std::string_view, 80> kCocoClassNames = {
    "person", "bicycle", "car", "motorcycle", "airplane", "bus", "train", "truck", "boat",
    "traffic light", "fire hydrant", "stop sign", "parking meter", "bench", "bird", "cat", "dog",
    "horse", "sheep", "cow", "elephant", "bear", "zebra", "giraffe", "backpack", "umbrella",
    "handbag", "tie", "suitcase", "frisbee", "skis", "snowboard", "sports ball", "kite",
    "baseball bat", "baseball glove", "skateboard", "surfboard", "tennis racket", "bottle",
    "wine glass", "cup", "fork", "knife", "spoon", "bowl", "banana", "apple", "sandwich", "orange",
    "broccoli", "carrot", "hot dog", "pizza", "donut", "cake", "chair", "couch", "potted plant",
    "bed", "dining table", "toilet", "tv", "laptop", "mouse", "remote", "keyboard", "cell phone",
    "microwave", "oven", "toaster", "sink", "refrigerator", "book", "clock", "vase", "scissors",
    "teddy bear", "hair drier", "toothbrush"};

// How a picture sits in the model input: what the decoders need to map boxes back.
struct Letterbox {
  float scale = 1.0f;
  float pad_x = 0.0f;
  float pad_y = 0.0f;
  float orig_w = 0.0f;
  float orig_h = 0.0f;
  std::uint32_t in_w = 0;
  std::uint32_t in_h = 0;
};

enum class LetterboxForm {
  kStandard,  // centred on the grey canvas; RGB planes scaled to 0..1
  kYolox,     // top-left corner of the canvas; BGR planes with the raw 0..255 values
};

// The geometry plus the size the picture is resized to before it is pasted on the canvas.
struct LetterboxLayout {
  Letterbox box;
  std::uint32_t resized_w = 1;
  std::uint32_t resized_h = 1;
};

// Fits a `width` x `height` picture into an `in_w` x `in_h` input, keeping its aspect ratio.
LetterboxLayout letterbox_layout(std::uint32_t width, std::uint32_t height, std::uint32_t in_w,
                                 std::uint32_t in_h, LetterboxForm form);

// The grid the raw heads are laid on: an input of any size is a whole number of its coarsest cells.
inline constexpr std::uint32_t kHeadsGrid = 32;

// A picture fitted within `in_w` x `in_h` keeping its aspect, in the standard form, on an input
// only as large as the next multiple of kHeadsGrid on each side (not the whole square).
LetterboxLayout fitted_letterbox_layout(std::uint32_t width, std::uint32_t height, std::uint32_t in_w,
                                        std::uint32_t in_h);

// The postprocess type of a detector cut at its raw heads, whose input takes any multiple of
// kHeadsGrid.
inline constexpr std::string_view kHeadsPostprocess = "yolo_heads";

// What a detector's card says, with the defaults applied.
struct DetectorSettings {
  std::uint32_t in_w = 0;  // with `heads`, the box the picture is fitted within
  std::uint32_t in_h = 0;
  LetterboxForm form = LetterboxForm::kStandard;
  bool yolox_decoder = false;
  bool heads = false;  // six raw head outputs, decoded by decode_yolo_heads
  std::size_t num_classes = kDefaultNumClasses;
  float confidence_threshold = kDefaultConfidenceThreshold;
  float iou_threshold = kDefaultIouThreshold;
};

// Without `num_classes` the card's class count is the number of labels, else 80.
DetectorSettings detector_settings(const ModelMetadata& card, std::size_t label_count);

// A box in model-input pixels, given by its centre and size.
struct CenterBox {
  float cx = 0.0f;
  float cy = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
};

// The label of a class: the engine's own list when it reaches that far, then COCO, then "class_N".
std::string class_label(std::size_t class_index, std::span<const std::string> labels);

DetectionBox detection_from_center(const CenterBox& c, std::size_t class_index, float score,
                                   const Letterbox& lb, std::span<const std::string> labels);

float box_iou(const DetectionBox& a, const DetectionBox& b);

// Keeps the strongest boxes; a box is suppressed only by a kept box of its own class.
std::vector<DetectionBox> nms_per_class(std::vector<DetectionBox> boxes, float iou_threshold);

// YOLO output [1, 4+C, N] or [1, N, 4+C]. Errors are the message texts shown to the user.
Result<std::vector<DetectionBox>> decode_yolo(std::span<const float> data,
                                              std::span<const std::int64_t> shape,
                                              std::size_t num_classes, float confidence_threshold,
                                              float iou_threshold, const Letterbox& lb,
                                              std::span<const std::string> labels);

// YOLOX output [1, N, 5+C] over the stride-8/16/32 grid of the input size.
Result<std::vector<DetectionBox>> decode_yolox(std::span<const float> data,
                                               std::span<const std::int64_t> shape,
                                               std::size_t num_classes, float confidence_threshold,
                                               float iou_threshold, const Letterbox& lb,
                                               std::span<const std::string> labels);

// One output of a raw head: [1, channels, rows, columns].
struct HeadOutput {
  std::span<const float> data;
  std::span<const std::int64_t> shape;
};

// The raw heads of a YOLOv8 detector, a pair per stride (box logits of 16 distance bins for each of
// left, top, right, bottom, then the C class logits), on the grid of the input `lb` describes. A
// cell is kept when its best class logit reaches the threshold's logit, so the sigmoid and the
// distance expectation run only for kept cells. Boxes as decode_yolo gives them.
Result<std::vector<DetectionBox>> decode_yolo_heads(std::span<const HeadOutput> heads,
                                                    std::size_t num_classes, float confidence_threshold,
                                                    float iou_threshold, const Letterbox& lb,
                                                    std::span<const std::string> labels);

// One tile of the fine pass, in picture pixels.
struct Tile {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// The four corner tiles of 0.6 x the picture's size, or none when a side would be below 64 pixels.
std::vector<Tile> fine_tiles(std::uint32_t width, std::uint32_t height);

// The boxes found in one tile, as fractions of the tile.
struct TileBoxes {
  Tile tile;
  std::vector<DetectionBox> boxes;
};

// Adds the tile boxes that are not cut by an inner tile edge and not already found, after the
// whole-picture boxes. The result is not suppressed again.
std::vector<DetectionBox> merge_tile_detections(std::vector<DetectionBox> whole,
                                                std::span<const TileBoxes> tiles,
                                                std::uint32_t width, std::uint32_t height,
                                                float iou_threshold);

}  // namespace velmora::engine
