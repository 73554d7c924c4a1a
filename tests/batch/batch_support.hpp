#pragma once
// What the batch tests share: small distinct pictures, a job of them, a runner's inputs over a
// recording sink and the events it heard.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch.hpp"
#include "image/image.hpp"
#include "support/command_probe.hpp"
#include "support/fake_model.hpp"
#include "support/fixed_clock.hpp"
#include "support/temp_dir.hpp"

namespace velmora::testing {

namespace fs = std::filesystem;

// The PNG of a black picture `i` pixels wider than 4: every index its own bytes.
inline std::string picture_bytes(std::size_t i) {
  auto img = image::Image::filled(static_cast<std::uint32_t>(4 + i), 4, image::PixelFormat::Rgb8, {0, 0, 0, 0});
  const auto png = image::encode_png(img->view());
  return std::string(png->begin(), png->end());
}

inline std::vector<batch::BatchItem> picture_items(const fs::path& dir, std::size_t n) {
  std::vector<batch::BatchItem> items;
  for (std::size_t i = 0; i < n; ++i) {
    const fs::path path = dir / ("p" + std::to_string(i) + ".png");
    std::ofstream(path, std::ios::binary) << picture_bytes(i);
    items.push_back({path.string(), std::nullopt, "p" + std::to_string(i) + ".png"});
  }
  return items;
}

inline batch::JobFile new_job(std::string id, std::vector<batch::BatchItem> items, std::string model = "fake-model") {
  batch::JobFile job{std::move(id), std::move(model), "2026-12-16 10:00", false, std::move(items), {}, 0};
  job.done.assign(job.items.size(), false);
  return job;
}

// One "batch-progress" or "batch-item" as heard.
struct Heard {
  std::string event;
  json::Json payload;
};

inline std::vector<Heard> heard(CaptureSink& sink) {
  std::vector<Heard> out;
  for (const auto& [event, text] : sink.events()) out.push_back({event, json::Json::parse(text)});
  return out;
}

// The "done" of every progress event, and the last one's state.
inline std::vector<std::uint64_t> progress_dones(const std::vector<Heard>& events) {
  std::vector<std::uint64_t> out;
  for (const Heard& h : events) {
    if (h.event == batch::kProgressEvent) out.push_back(h.payload.at("done").get<std::uint64_t>());
  }
  return out;
}

struct RunnerRig {
  TempDir dir;
  CaptureSink sink;
  FixedClock clock{local_noon(2026, 12, 16)};
  pdf::PdfEngineSlot engine;
  pdf::PdfPasswords passwords;
  std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>(engine::ModelCategory::Classification);
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::string> stored;  // the file names given to the store
  batch::StoreResult store = [this](const records::ProcessResult& r, std::string_view, std::string_view) -> Result<void> {
    stored.push_back(r.file_name);
    return ok();
  };

  fs::path folder() const { return dir / "batch"; }
  pdf::PdfEnv pdf_env(const fs::path& models_dir) { return {engine, passwords, models_dir}; }

  batch::RunnerInputs inputs(batch::JobFile job, const fs::path& models_dir = "/nonexistent") {
    return batch::RunnerInputs{std::move(job), folder(), model, cancel, sink, pdf_env(models_dir), clock, store};
  }
};

}  // namespace velmora::testing
