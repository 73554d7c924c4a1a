#pragma once
// A models folder holding a YOLOX stand-in under the card id "yolox_s". On a square picture
// "yolox_stub.onnx" finds a cup at (0.125, 0.125)-(0.375, 0.375) (0.9), a dining table over the
// lower half (0.95) and a person at (0.625, 0.125)-(0.875, 0.375) below the focus threshold (0.3);
// "yolox_table.onnx" finds the dining table alone.
#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::cutout::testing {

inline void write_detector_card(const std::filesystem::path& dir,
                                const std::string& model = "yolox_stub.onnx",
                                bool with_model = true) {
  std::ofstream(dir / "yolox_s.yaml") << "model_id: yolox_s\n"
                                         "category: object_detection\n"
                                         "file: "
                                      << model << R"(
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
    std::filesystem::copy_file(std::filesystem::path(VELMORA_FIXTURES_DIR) / "models" / model,
                               dir / model);
  }
}

}  // namespace velmora::cutout::testing
