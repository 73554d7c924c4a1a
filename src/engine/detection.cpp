// Letterbox geometry, YOLO and YOLOX output decoding and class-aware suppression.
// All arithmetic is single precision, as the boxes are compared against fixed expectations.
#include "engine/detection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "util/numeric.hpp"

namespace velmora::engine {
namespace {

// Doubles as the offset of the first class score: class k of an anchor is its value 4 + k.
constexpr std::uint64_t kYoloBoxValues = 4;   // cx, cy, w, h
constexpr std::uint64_t kYoloxBoxValues = 5;  // cx, cy, w, h, objectness
// The order matters: decode_yolox walks the rows in it. A 640x640 input gives 80x80 + 40x40 +
// 20x20 = 8400 cells.
constexpr std::uint32_t kYoloxStrides[] = {8, 16, 32};
constexpr std::uint64_t kDflBins = 16;  // distance bins per box side of a raw head
constexpr std::uint64_t kHeadBoxChannels = 4 * kDflBins;
// Cells are sifted on logits, then confirmed on the sigmoid; the margin keeps rounding in the
// threshold's logit from dropping a cell whose score passes.
constexpr float kLogitMargin = 1e-3f;

// The sign is tested before the cast, because a negative dimension such as -1 would otherwise turn
// into a huge unsigned value.
bool dim_equals(std::int64_t dim, std::uint64_t value) {
  return dim >= 0 && static_cast<std::uint64_t>(dim) == value;
}

std::uint64_t dim_count(std::int64_t dim) { return dim < 0 ? 0 : static_cast<std::uint64_t>(dim); }

// True when `data` holds at least a * b values (an overflowing product never fits).
bool holds(std::span<const float> data, std::uint64_t a, std::uint64_t b) {
  std::uint64_t need = 0;
  // The decoders index the raw data without further bounds checks, so a wrapped product passing as
  // a small one would let them read past the end.
  if (__builtin_mul_overflow(a, b, &need)) return false;
  return data.size() >= need;
}

// Best class over `count` scores read by `score(k)`: the first of equal maxima wins and NaN is
// passed over; with no class the score stays minus infinity.
template <class Score>
std::pair<std::size_t, float> best_class(std::size_t count, Score score) {
  std::size_t best = 0;
  float best_score = -std::numeric_limits<float>::infinity();
  for (std::size_t k = 0; k < count; ++k) {
    const float v = score(k);
    if (v > best_score) {
      best_score = v;
      best = k;
    }
  }
  return {best, best_score};
}

}  // namespace

// The smaller of the two ratios is taken so that both sides fit. A 1280x720 picture in a 640x640
// input has ratios 0.5 and 0.89, so scale is 0.5, the resized picture is 640x360, and the standard
// form pads 140 rows above it. The YOLOX form leaves both pads at 0.
LetterboxLayout letterbox_layout(std::uint32_t width, std::uint32_t height, std::uint32_t in_w,
                                 std::uint32_t in_h, LetterboxForm form) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float scale = std::min(static_cast<float>(in_w) / w, static_cast<float>(in_h) / h);
  LetterboxLayout out;
  // A very thin picture could shrink to nothing: 10000x4 in 640x640 has scale 0.064 and a height
  // of about a quarter pixel. The minimum of 1 keeps the resized picture non-empty.
  out.resized_w = std::max<std::uint32_t>(1, round_sat<std::uint32_t>(scale * w));
  out.resized_h = std::max<std::uint32_t>(1, round_sat<std::uint32_t>(scale * h));
  std::uint32_t pad_x = 0;
  std::uint32_t pad_y = 0;
  if (form == LetterboxForm::kStandard) {
    // The comparison keeps the unsigned subtraction from wrapping. Halving drops an odd pixel, so
    // with 101 spare columns 50 go to the left and 51 remain on the right.
    if (out.resized_w < in_w) pad_x = (in_w - out.resized_w) / 2;
    if (out.resized_h < in_h) pad_y = (in_h - out.resized_h) / 2;
  }
  out.box = Letterbox{scale,  static_cast<float>(pad_x), static_cast<float>(pad_y), w, h,
                      in_w,   in_h};
  return out;
}

// Only the scale and the resized size survive from the full-box layout; the input size and the
// pads are replaced. For 1280x720 within 640x640 the resized picture is 640x360, the input becomes
// 640x384 and pad_y drops from 140 to 12.
LetterboxLayout fitted_letterbox_layout(std::uint32_t width, std::uint32_t height, std::uint32_t in_w,
                                        std::uint32_t in_h) {
  LetterboxLayout out = letterbox_layout(width, height, in_w, in_h, LetterboxForm::kStandard);
  const auto grid = [](std::uint32_t side) {
    // Rounds up to a multiple of the grid: 360 gives 391 / 32 = 12 cells, or 384, while 640 stays
    // 640. When the bounding side is no multiple of 32 the result can exceed it, as 650 gives 672.
    return std::max(kHeadsGrid, (side + kHeadsGrid - 1) / kHeadsGrid * kHeadsGrid);
  };
  out.box.in_w = grid(out.resized_w);
  out.box.in_h = grid(out.resized_h);
  out.box.pad_x = static_cast<float>((out.box.in_w - out.resized_w) / 2);
  out.box.pad_y = static_cast<float>((out.box.in_h - out.resized_h) / 2);
  return out;
}

// The input form and the decoder come from two separate card fields, preprocess and postprocess
// type, so one does not imply the other.
DetectorSettings detector_settings(const ModelMetadata& card, std::size_t label_count) {
  DetectorSettings s;
  s.in_w = card.input.width;
  s.in_h = card.input.height;
  s.form = card.input.preprocess == "yolox_letterbox" ? LetterboxForm::kYolox
                                                       : LetterboxForm::kStandard;
  s.yolox_decoder = card.postprocess.type == "yolox";
  s.heads = card.postprocess.type == kHeadsPostprocess;
  // Used only when the card gives no class count. The count must match the model's output, since
  // the decoders compare it with the tensor's dimensions and fail on a mismatch.
  const std::uint64_t fallback = label_count > 0 ? label_count : kDefaultNumClasses;
  s.num_classes = static_cast<std::size_t>(card.output.num_classes.value_or(fallback));
  s.confidence_threshold = card.output.confidence_threshold.value_or(kDefaultConfidenceThreshold);
  s.iou_threshold = card.postprocess.iou_threshold.value_or(kDefaultIouThreshold);
  return s;
}

// The fallback is per index, not per list: with two labels of its own, class 2 is still named
// "car" from COCO, and class 80 becomes "class_80".
std::string class_label(std::size_t class_index, std::span<const std::string> labels) {
  if (class_index < labels.size()) return labels[class_index];
  if (class_index < kCocoClassNames.size()) return std::string(kCocoClassNames[class_index]);
  return fmt::format("class_{}", class_index);
}

DetectionBox detection_from_center(const CenterBox& c, std::size_t class_index, float score,
                                   const Letterbox& lb, std::span<const std::string> labels) {
  // Undoes the letterbox in reverse order: remove the pad, divide by the scale, then divide by the
  // picture's size. With scale 0.5, pad_y 140 and height 720, an edge at y = 270 becomes 130 / 0.5
  // / 720 = 0.361. The clamp cuts off what reaches into the padding.
  const auto map = [&lb](float v, float pad, float size) {
    return std::clamp((v - pad) / lb.scale / size, 0.0f, 1.0f);
  };
  DetectionBox box;
  box.x1 = map(c.cx - c.w * 0.5f, lb.pad_x, lb.orig_w);
  box.y1 = map(c.cy - c.h * 0.5f, lb.pad_y, lb.orig_h);
  box.x2 = map(c.cx + c.w * 0.5f, lb.pad_x, lb.orig_w);
  box.y2 = map(c.cy + c.h * 0.5f, lb.pad_y, lb.orig_h);
  box.class_id = class_index;
  box.label = class_label(class_index, labels);
  box.confidence = score;
  return box;
}

float box_iou(const DetectionBox& a, const DetectionBox& b) {
  // Clamping each side at 0 matters for disjoint boxes: two negative extents would multiply to a
  // positive overlap.
  const float iw = std::max(0.0f, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
  const float ih = std::max(0.0f, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
  const float inter = iw * ih;
  const float area_a = std::max(0.0f, a.x2 - a.x1) * std::max(0.0f, a.y2 - a.y1);
  const float area_b = std::max(0.0f, b.x2 - b.x1) * std::max(0.0f, b.y2 - b.y1);
  const float uni = area_a + area_b - inter;
  // Two boxes without area have no union to divide by and count as not overlapping. The negated
  // test also catches a NaN union.
  if (!(uni > 0.0f)) return 0.0f;
  return inter / uni;
}

// Greedy suppression in order of falling confidence. Because the sort is stable, boxes of equal
// confidence stay in decoding order and the earlier one wins.
std::vector<DetectionBox> nms_per_class(std::vector<DetectionBox> boxes, float iou_threshold) {
  // NaN confidences sort last so the ordering stays a strict weak order.
  std::stable_sort(boxes.begin(), boxes.end(), [](const DetectionBox& a, const DetectionBox& b) {
    if (std::isnan(b.confidence)) return !std::isnan(a.confidence);
    return a.confidence > b.confidence;
  });
  std::vector<DetectionBox> kept;
  for (DetectionBox& box : boxes) {
    // Only kept boxes are consulted, so a box that overlaps just a suppressed one survives. An
    // overlap exactly equal to the threshold suppresses.
    const bool suppressed = std::any_of(kept.begin(), kept.end(), [&](const DetectionBox& k) {
      return k.class_id == box.class_id && box_iou(k, box) >= iou_threshold;
    });
    if (!suppressed) kept.push_back(std::move(box));
  }
  return kept;
}

Result<std::vector<DetectionBox>> decode_yolo(std::span<const float> data,
                                              std::span<const std::int64_t> shape,
                                              std::size_t num_classes, float confidence_threshold,
                                              float iou_threshold, const Letterbox& lb,
                                              std::span<const std::string> labels) {
  if (shape.size() != 3) return fail(fmt::format("YOLO 출력은 3차원이어야 합니다: {}", shape_text(shape)));
  const std::uint64_t b = kYoloBoxValues + num_classes;
  bool channels_first = false;
  std::uint64_t n = 0;
  // Channels-first is tried first, so a shape that fits both ways, such as [1, 84, 84] with 80
  // classes, is read as channels-first.
  if (dim_equals(shape[1], b)) {
    channels_first = true;
    n = dim_count(shape[2]);
  } else if (dim_equals(shape[2], b)) {
    n = dim_count(shape[1]);
  } else {
    return fail(fmt::format("YOLO 출력 쉐이프 {} 가 클래스 수 {} (4+{}={}) 와 맞지 않습니다",
                            shape_text(shape), num_classes, num_classes, b));
  }
  if (!holds(data, b, n)) return fail("YOLO 출력 텐서 크기가 부족합니다");

  std::vector<DetectionBox> kept;
  for (std::size_t i = 0; i < n; ++i) {
    const auto value = [&](std::size_t k) {
      // With b = 84 and n = 8400, value 5 of anchor 3 lies at 5 * 8400 + 3 = 42003 when channels
      // come first, and at 3 * 84 + 5 = 257 otherwise.
      return channels_first ? data[k * n + i] : data[i * b + k];
    };
    const auto [cls, score] =
        best_class(num_classes, [&](std::size_t k) { return value(kYoloBoxValues + k); });
    // Written as a negated comparison so that a NaN on either side drops the anchor. The score is
    // compared as the model gives it, with no sigmoid applied.
    if (!(score >= confidence_threshold)) continue;
    const CenterBox c{value(0), value(1), value(2), value(3)};
    kept.push_back(detection_from_center(c, cls, score, lb, labels));
  }
  return nms_per_class(std::move(kept), iou_threshold);
}

Result<std::vector<DetectionBox>> decode_yolox(std::span<const float> data,
                                               std::span<const std::int64_t> shape,
                                               std::size_t num_classes, float confidence_threshold,
                                               float iou_threshold, const Letterbox& lb,
                                               std::span<const std::string> labels) {
  const std::uint64_t b = kYoloxBoxValues + num_classes;
  if (shape.size() != 3 || !dim_equals(shape[2], b)) {
    return fail(fmt::format("YOLOX 출력 쉐이프 {} 가 클래스 수 {} (5+{}={}) 와 맞지 않습니다",
                            shape_text(shape), num_classes, num_classes, b));
  }
  const std::uint64_t n = dim_count(shape[1]);
  std::uint64_t grid_count = 0;
  for (const std::uint32_t s : kYoloxStrides) {
    grid_count += static_cast<std::uint64_t>(lb.in_w / s) * (lb.in_h / s);
  }
  // The grid walk below advances its row index once per cell, so the cell count must equal the row
  // count for the index to stay within the checked data and each row to meet its own cell.
  if (!holds(data, n, b) || grid_count != n) {
    return fail(fmt::format("YOLOX 격자 수 {} 가 출력 {} 와 맞지 않습니다 (입력 {}x{})", grid_count, n,
                            lb.in_w, lb.in_h));
  }

  // Walk the grid in the order the anchors are laid out: stride, then row, then column.
  std::vector<DetectionBox> kept;
  std::size_t i = 0;
  for (const std::uint32_t s : kYoloxStrides) {
    const std::uint32_t gw = lb.in_w / s;
    const std::uint32_t gh = lb.in_h / s;
    const float stride = static_cast<float>(s);
    for (std::uint32_t gy = 0; gy < gh; ++gy) {
      // The row index advances in the loop header, so the early continues below cannot put rows
      // and cells out of step.
      for (std::uint32_t gx = 0; gx < gw; ++gx, ++i) {
        const float* row = data.data() + i * b;
        const float objectness = row[4];
        // Weak cells leave here before the class scan. The product with the class score is tested
        // again below, since 0.6 * 0.5 = 0.3 can fail a threshold that 0.6 passes.
        if (!(objectness >= confidence_threshold)) continue;
        const auto [cls, best] =
            best_class(num_classes, [row](std::size_t k) { return row[kYoloxBoxValues + k]; });
        const float score = objectness * best;
        if (!(score >= confidence_threshold)) continue;
        // Centres are offsets from the cell's corner and sizes are logarithms, both in strides:
        // column 10 with offset 0.5 at stride 8 gives cx = 84, and a raw width of 0 gives exp(0) *
        // 8 = 8 pixels.
        const CenterBox c{(static_cast<float>(gx) + row[0]) * stride,
                          (static_cast<float>(gy) + row[1]) * stride, std::exp(row[2]) * stride,
                          std::exp(row[3]) * stride};
        kept.push_back(detection_from_center(c, cls, score, lb, labels));
      }
    }
  }
  return nms_per_class(std::move(kept), iou_threshold);
}

namespace {

// The expected distance, in cells, of one box side: the softmax of its bins at `bins[k * step]`.
float dfl_distance(const float* bins, std::size_t step) {
  // Subtracting the largest logit makes the biggest exponential exactly 1, so large logits cannot
  // overflow and the sum cannot be 0. Sixteen equal bins give 7.5, and the result stays between 0
  // and 15.
  float top = bins[0];
  for (std::uint64_t k = 1; k < kDflBins; ++k) top = std::max(top, bins[k * step]);
  float sum = 0.0f;
  float weighted = 0.0f;
  for (std::uint64_t k = 0; k < kDflBins; ++k) {
    const float e = std::exp(bins[k * step] - top);
    sum += e;
    weighted += e * static_cast<float>(k);
  }
  return weighted / sum;
}

// The stride of one box/class pair, or 0 when the pair does not fit the input or the class count.
std::uint32_t head_stride(const HeadOutput& box, const HeadOutput& cls, std::size_t num_classes,
                          const Letterbox& lb) {
  if (box.shape.size() != 4 || cls.shape.size() != 4) return 0;
  if (!dim_equals(box.shape[1], kHeadBoxChannels) || !dim_equals(cls.shape[1], num_classes)) return 0;
  if (box.shape[2] != cls.shape[2] || box.shape[3] != cls.shape[3]) return 0;
  const std::uint64_t rows = dim_count(box.shape[2]);
  const std::uint64_t cols = dim_count(box.shape[3]);
  // The zero checks come first because the remainder and the division below use cols as divisor.
  if (rows == 0 || cols == 0 || lb.in_w % cols != 0) return 0;
  const std::uint64_t stride = lb.in_w / cols;
  // One stride must serve both axes: 80 columns on a 640 wide input give stride 8, so a 384 high
  // input needs exactly 48 rows.
  if (rows * stride != lb.in_h) return 0;
  if (!holds(box.data, kHeadBoxChannels, rows * cols) || !holds(cls.data, num_classes, rows * cols)) return 0;
  return static_cast<std::uint32_t>(stride);
}

}  // namespace

Result<std::vector<DetectionBox>> decode_yolo_heads(std::span<const HeadOutput> heads,
                                                    std::size_t num_classes, float confidence_threshold,
                                                    float iou_threshold, const Letterbox& lb,
                                                    std::span<const std::string> labels) {
  // Outputs are read in pairs, box logits at the even index and class logits after them, so the
  // caller must pass them in that order.
  if (heads.empty() || heads.size() % 2 != 0) {
    return fail(fmt::format("YOLO 헤드 출력은 보폭마다 상자와 클래스 두 개여야 합니다: {}개", heads.size()));
  }
  const float t = confidence_threshold;
  // For a threshold of 0.25 this is log(1/3), about -1.0986, less the margin. A threshold of 0 or
  // below has no finite logit, so there the floor lets through every cell whose best logit is not
  // NaN.
  const float logit_floor =
      t > 0.0f ? std::log(t / (1.0f - t)) - kLogitMargin : -std::numeric_limits<float>::infinity();
  std::vector<DetectionBox> kept;
  std::vector<float> best;
  std::vector<std::uint32_t> best_class;
  for (std::size_t level = 0; level < heads.size(); level += 2) {
    const HeadOutput& box = heads[level];
    const HeadOutput& cls = heads[level + 1];
    const std::uint32_t stride = head_stride(box, cls, num_classes, lb);
    if (stride == 0) {
      return fail(fmt::format("YOLO 헤드 출력 쉐이프 {}, {} 가 클래스 수 {} 와 입력 {}x{} 에 맞지 않습니다",
                              shape_text(box.shape), shape_text(cls.shape), num_classes, lb.in_w, lb.in_h));
    }
    const std::size_t cols = lb.in_w / stride;
    const std::size_t cells = static_cast<std::size_t>(lb.in_h / stride) * cols;
    // Plane by plane, so the class logits are read in the order they lie; the first of equal maxima
    // wins and NaN is passed over, as in decode_yolo.
    best.assign(cells, -std::numeric_limits<float>::infinity());
    best_class.assign(cells, 0);
    for (std::size_t k = 0; k < num_classes; ++k) {
      const float* plane = cls.data.data() + k * cells;
      for (std::size_t i = 0; i < cells; ++i) {
        if (plane[i] > best[i]) {
          best[i] = plane[i];
          best_class[i] = static_cast<std::uint32_t>(k);
        }
      }
    }
    const float s = static_cast<float>(stride);
    for (std::size_t i = 0; i < cells; ++i) {
      if (!(best[i] >= logit_floor)) continue;
      const float score = 1.0f / (1.0f + std::exp(-best[i]));
      // Settles the cells that the margin let through just below the threshold.
      if (!(score >= t)) continue;
      float d[4];
      for (std::size_t side = 0; side < 4; ++side) {
        // Each bin is a whole plane, so side and cell fix the start and successive bins are
        // `cells` apart. With 6400 cells, the right side (2) of cell i starts at 2 * 16 * 6400 + i
        // = 204800 + i.
        d[side] = dfl_distance(box.data.data() + side * kDflBins * cells + i, cells);
      }
      // Distances are from the cell's centre: left, top, right, bottom.
      const float ax = static_cast<float>(i % cols) + 0.5f;
      const float ay = static_cast<float>(i / cols) + 0.5f;
      // Turns four distances into centre and size. With ax = 5.5, left 1, right 3 and stride 8, cx
      // is (5.5 + 1) * 8 = 52 and the width 32, so the edges lie at 36 and 68, which are 1 and 3
      // cells from the cell's centre.
      const CenterBox c{(ax + (d[2] - d[0]) * 0.5f) * s, (ay + (d[3] - d[1]) * 0.5f) * s, (d[0] + d[2]) * s,
                        (d[1] + d[3]) * s};
      kept.push_back(detection_from_center(c, best_class[i], score, lb, labels));
    }
  }
  // Suppression runs once over the boxes of all strides together, so an object found at two
  // strides can be reduced to its stronger box.
  return nms_per_class(std::move(kept), iou_threshold);
}

}  // namespace velmora::engine
