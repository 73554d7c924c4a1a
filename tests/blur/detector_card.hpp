#pragma once
// A "yolox_s" card over a detector stand-in of tests/fixtures/models on a 64 x 64 input, with the
// model file beside it, as a user's models folder would hold them.
#include <filesystem>
#include <fstream>
#include <string>

namespace velmora::testing {

inline void write_yolox_card(const std::filesystem::path& models, const std::string& model) {
  std::ofstream(models / "yolox_s.yaml")
      << "model_id: yolox_s\ncategory: object_detection\nfile: " << model
      << "\ninput:\n  width: 64\n  height: 64\n  channels: 3\n  preprocess: yolox_letterbox\n"
         "output:\n  type: boxes\n  num_classes: 80\n  confidence_threshold: 0.25\npostprocess:\n  type: yolox\n";
  std::filesystem::copy_file(std::filesystem::path(VELMORA_FIXTURES_DIR) / "models" / model, models / model);
}

}  // namespace velmora::testing
