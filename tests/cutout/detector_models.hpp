#pragma once
// A models folder holding the YOLOX stand-in under the card id "yolox_s". On a square picture it
// finds a cup at (0.125, 0.125)-(0.375, 0.375) (0.9), a dining table over the lower half (0.95)
// and a person at (0.625, 0.125)-(0.875, 0.375) below the focus threshold (0.3).
#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace velmora::cutout::testing {

inline void write_detector_card(const std::filesystem::path& dir, bool with_model = true) {
  std::ofstream(dir / "yolox_s.yaml") << R"(model_id: yolox_s
name: YOLOX stand-in
category: object_detection
file: yolox_stub.onnx
input:
  width: 64
  height: 64
  channels: 3
  preprocess: yolox_letterbox
output:
  type: boxes
  num_classes: 80
  confidence_threshold: 0.25
postprocess:
  type: yolox
)";
  if (with_model) {
    std::filesystem::copy_file(
        std::filesystem::path(VELMORA_FIXTURES_DIR) / "models" / "yolox_stub.onnx",
        dir / "yolox_stub.onnx");
  }
}

}  // namespace velmora::cutout::testing
