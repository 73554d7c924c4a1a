#pragma once
// A stand-in for the loaded model at the engine's model seam: canned readings per picture, every
// picture it was shown, and an optional delay or a block on one chosen picture, so the document
// pipeline, the recognition commands and the batch runner are tested without a model. Pictures are
// named by encoded bytes; a run matches them when it is shown the pixels they decode to.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/model_card.hpp"
#include "engine/model_category.hpp"
#include "engine/model_output.hpp"
#include "engine/model_runner.hpp"
#include "image/image.hpp"

namespace velmora::testing {

// A picture's size, format and pixels row by row, as one text: equal for equal pictures.
inline std::string picture_key(const image::ImageView& picture) {
  std::string key = std::to_string(picture.width) + "x" + std::to_string(picture.height) + "/" +
                    std::to_string(static_cast<int>(picture.format)) + ":";
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.data + std::size_t{y} * picture.stride;
    key.append(reinterpret_cast<const char*>(row), std::size_t{picture.width} * picture.channels());
  }
  return key;
}

// The key of the picture encoded bytes decode to; bytes that are no picture keep their own text.
inline std::string picture_key_of_bytes(const std::string& bytes) {
  const auto picture = image::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return picture ? picture_key(picture->view()) : "bytes:" + bytes;
}

class FakeModel final : public engine::ModelRunner {
 public:
  using Reading = engine::EngineResult<engine::ModelOutput>;

  explicit FakeModel(engine::ModelCategory category, std::string model_id = "fake-model") {
    card_.model_id = std::move(model_id);
    card_.category = category;
    if (category == engine::ModelCategory::ObjectDetection) fallback_ = engine::ModelOutput(engine::DetectionOutput{});
    if (category == engine::ModelCategory::Classification) fallback_ = engine::ModelOutput(engine::ClassificationOutput{});
  }

  // What a run on the picture these bytes decode to answers; any other picture gets the default
  // reading (unless set: nothing found, in the output of the card's category; OCR for other categories).
  void answer(std::string picture_bytes, engine::ModelOutput output) { canned(std::move(picture_bytes), std::move(output)); }
  void answer(std::string picture_bytes, engine::EngineError error) { canned(std::move(picture_bytes), std::move(error)); }
  // The same for the picture a file holds now, as decoded without its camera orientation.
  void answer_file(const std::filesystem::path& picture, engine::ModelOutput output) {
    canned(file_bytes(picture), std::move(output));
  }
  void answer_file(const std::filesystem::path& picture, engine::EngineError error) {
    canned(file_bytes(picture), std::move(error));
  }
  void answer_otherwise(engine::ModelOutput output) { otherwise(std::move(output)); }
  void answer_otherwise(engine::EngineError error) { otherwise(std::move(error)); }
  // Every run waits this long before it answers.
  void delay_each_run(std::chrono::milliseconds delay) {
    const std::lock_guard lock(mutex_);
    delay_ = delay;
  }
  // A run on the picture of these bytes waits until release() (or the fake's end).
  void block_on(std::string picture_bytes) {
    std::string key = picture_key_of_bytes(picture_bytes);
    const std::lock_guard lock(mutex_);
    blocked_key_ = std::move(key);
  }
  void block_on_file(const std::filesystem::path& picture) { block_on(file_bytes(picture)); }
  // The model finds the lines of the picture these bytes decode to upside down: run_unless_upside_down
  // answers nothing for it, without a run.
  void upside_down(std::string picture_bytes) {
    std::string key = picture_key_of_bytes(picture_bytes);
    const std::lock_guard lock(mutex_);
    upside_down_key_ = std::move(key);
  }
  void release() {
    {
      const std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  // True once a run is waiting on the block; false when none came within the deadline.
  bool wait_until_blocked(std::chrono::seconds deadline = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return waiting_ > 0; });
  }

  // The picture of every run so far as PNG bytes, in the order the runs began.
  std::vector<std::string> received() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const image::Image& picture : received_) {
      const auto png = image::encode_png(picture.view());
      out.emplace_back(png ? std::string(png->begin(), png->end()) : std::string());
    }
    return out;
  }
  std::size_t run_count() const {
    const std::lock_guard lock(mutex_);
    return received_.size();
  }

  ~FakeModel() override { release(); }

  const engine::ModelMetadata& card() const override { return card_; }

  using engine::ModelRunner::run;
  Reading run(const image::ImageView& picture) const override {
    const std::string key = picture_key(picture);
    std::chrono::milliseconds delay{0};
    {
      std::unique_lock lock(mutex_);
      received_.push_back(image::copy_image(picture));
      delay = delay_;
      if (blocked_key_ && *blocked_key_ == key) {
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        --waiting_;
      }
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    const std::lock_guard lock(mutex_);
    const auto found = canned_.find(key);
    return found != canned_.end() ? found->second : fallback_;
  }
  engine::EngineResult<std::optional<engine::ModelOutput>> run_unless_upside_down(
      const image::ImageView& picture) const override {
    {
      const std::lock_guard lock(mutex_);
      if (upside_down_key_ && *upside_down_key_ == picture_key(picture)) return std::optional<engine::ModelOutput>();
    }
    return ModelRunner::run_unless_upside_down(picture);
  }

 private:
  static std::string file_bytes(const std::filesystem::path& picture) {
    std::ifstream in(picture, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void canned(const std::string& picture_bytes, Reading reading) {
    std::string key = picture_key_of_bytes(picture_bytes);
    const std::lock_guard lock(mutex_);
    canned_.insert_or_assign(std::move(key), std::move(reading));
  }
  void otherwise(Reading reading) {
    const std::lock_guard lock(mutex_);
    fallback_ = std::move(reading);
  }

  engine::ModelMetadata card_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, Reading> canned_;
  Reading fallback_ = engine::ModelOutput(engine::OcrOutput{});
  std::chrono::milliseconds delay_{0};
  std::optional<std::string> blocked_key_;
  std::optional<std::string> upside_down_key_;
  bool released_ = false;
  mutable int waiting_ = 0;
  mutable std::vector<image::Image> received_;
};

}  // namespace velmora::testing
