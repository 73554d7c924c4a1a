#pragma once
// Classification: the resize-and-centre-crop input of ImageNet-style classifiers and the reading of
// their output into the five most probable classes.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/model_output.hpp"

namespace velmora::engine {

// Where the picture is resized to and which input-sized window of it the model sees.
struct ClassifyLayout {
  std::uint32_t resized_w = 0;
  std::uint32_t resized_h = 0;
  std::uint32_t crop_x = 0;
  std::uint32_t crop_y = 0;
};

// The short side goes to max(in_w, in_h) * 256 / 224, never below the input size.
ClassifyLayout classify_layout(std::uint32_t width, std::uint32_t height, std::uint32_t in_w,
                               std::uint32_t in_h);

// The top five classes of one output, most probable first. Values that already form a probability
// distribution are taken as they are; anything else goes through softmax. Trailing dimensions of
// size 1 ([1, 1000, 1, 1]) do not hide the class dimension.
std::vector<ClassPrediction> top_predictions(std::span<const float> output,
                                             std::span<const std::int64_t> shape,
                                             std::span<const std::string> labels);

}  // namespace velmora::engine
