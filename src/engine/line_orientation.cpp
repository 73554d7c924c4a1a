// The line-orientation look: the sample of boxes, one batch through the classifier, the verdict.
#include "engine/line_orientation.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "engine/ocr.hpp"
#include "util/numeric.hpp"

namespace velmora::engine {
namespace {

constexpr std::size_t kSampleLines = 6;
constexpr float kFlatRatio = 2.0f;
constexpr std::size_t kLeastSample = 3;
constexpr float kSureUpsideDown = 0.9f;
constexpr float kUpsideDownShare = 0.75f;
constexpr std::uint32_t kInputHeight = 48;
constexpr std::uint32_t kInputWidth = 192;
constexpr std::size_t kClasses = 2;

// Blue in plane 0, every plane scaled to -1..1, as the classifier was trained.
constexpr image::TensorNorm kClassifierNorm{image::ChannelOrder::Bgr, 255.0f, {0.5f, 0.5f, 0.5f},
                                            {0.5f, 0.5f, 0.5f}};

// What the classifier sees of a line: the line when it is at most as long (for its height) as the
// input, else its first and its last stretch of the input's shape. The model squeezes a longer line
// into its input width and then tells a turned line poorly; a stretch at the input's own shape it
// tells surely, and the two ends of a line rarely both fall on blank space.
std::vector<image::ImageView> line_windows(const image::ImageView& line) {
  const std::uint32_t stretch = line.height * kInputWidth / kInputHeight;
  if (line.width <= stretch) return {line};
  return {image::crop_view(line, 0, 0, stretch, line.height),
          image::crop_view(line, line.width - stretch, 0, stretch, line.height)};
}

}  // namespace

std::vector<std::size_t> orientation_sample(std::span<const TextBox> boxes) {
  std::vector<std::size_t> flat;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const float w = boxes[i].x2 - boxes[i].x1;
    const float h = boxes[i].y2 - boxes[i].y1;
    if (h > 0.0f && w >= kFlatRatio * h) flat.push_back(i);
  }
  const auto width = [&](std::size_t i) { return boxes[i].x2 - boxes[i].x1; };
  std::stable_sort(flat.begin(), flat.end(), [&](std::size_t a, std::size_t b) { return width(a) > width(b); });
  if (flat.size() > kSampleLines) flat.resize(kSampleLines);
  return flat;
}

bool sample_upside_down(std::span<const float> upside_down_probabilities) {
  if (upside_down_probabilities.size() < kLeastSample) return false;
  const auto sure = std::count_if(upside_down_probabilities.begin(), upside_down_probabilities.end(),
                                  [](float p) { return p >= kSureUpsideDown; });
  return static_cast<float>(sure) >= kUpsideDownShare * static_cast<float>(upside_down_probabilities.size());
}

EngineResult<bool> lines_upside_down(const OnnxEngine& engine, const image::ImageView& picture,
                                     std::span<const TextBox> boxes) {
  if (!engine.angle_session) return false;
  const std::vector<std::size_t> sample = orientation_sample(boxes);
  std::vector<TextBox> chosen;
  chosen.reserve(sample.size());
  for (const std::size_t i : sample) chosen.push_back(boxes[i]);
  const LineCrops cut = cut_line_crops(picture, chosen);
  if (cut.crops.size() < kLeastSample) return false;

  std::vector<image::ImageView> windows;
  for (const image::Image& crop : cut.crops) {
    for (const image::ImageView& w : line_windows(crop.view())) windows.push_back(w);
  }
  const std::size_t item = std::size_t{3} * kInputHeight * kInputWidth;
  std::vector<float> tensor(item * windows.size(), 0.0f);
  for (std::size_t j = 0; j < windows.size(); ++j) {
    const image::ImageView& window = windows[j];
    const float ratio = static_cast<float>(window.width) / static_cast<float>(std::max(window.height, 1u));
    const std::uint32_t width =
        std::clamp(sat_cast<std::uint32_t>(std::ceil(static_cast<float>(kInputHeight) * ratio)), 1u, kInputWidth);
    auto resized = image::resize_image(window, width, kInputHeight, image::Filter::Triangle);
    if (!resized) return image_error(resized.error());
    auto packed = image::pack_planar(resized->view(), std::span<float>(tensor).subspan(j * item, item), kInputWidth,
                                     kInputHeight, kClassifierNorm);
    if (!packed) return image_error(packed.error());
  }
  const std::vector<std::int64_t> shape{static_cast<std::int64_t>(windows.size()), 3, kInputHeight, kInputWidth};
  auto output = run_session(*engine.angle_session, shape, std::move(tensor));
  if (!output) return std::move(output).error();
  if (output->data.size() != kClasses * windows.size()) {
    return inference_error(fmt::format("방향 분류 출력 쉐이프 오류: {}", shape_text(output->shape)));
  }
  std::vector<float> upside_down;
  upside_down.reserve(windows.size());
  for (std::size_t j = 0; j < windows.size(); ++j) upside_down.push_back(output->data[j * kClasses + 1]);
  return sample_upside_down(upside_down);
}

}  // namespace velmora::engine
