#pragma once
// Fitting photos for the page: one photo to one preset as a preview (nothing written), and a run
// that fits every photo of a list of files and folders to every chosen preset on the data-parallel
// pool, one subfolder per preset, reporting "photo-progress" events.
#include <atomic>
#include <filesystem>
#include <span>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cutout/cutout.hpp"
#include "image/image.hpp"
#include "photo/geometry.hpp"
#include "photo/photo_files.hpp"
#include "photo/photo_load.hpp"
#include "photo/preset.hpp"
#include "util/jobs.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::engine {
class ModelsDir;
}
namespace velmora::events {
class EventSink;
}

namespace velmora::photo {

// The name of the run's event.
inline constexpr std::string_view kPhotoProgressEvent = "photo-progress";

// Name of the photo runs' folder inside the storage folder.
inline constexpr std::string_view kPhotoOutFolder = "사진_최적화";

// `photo_default_out`: the storage folder joined with "사진_최적화", as text; the storage folder's
// own failure is passed on. Nothing is created.
Result<std::string> photo_default_out(const Result<std::filesystem::path>& storage_root);

// The photo the last preview decoded, so that changing the preset, the quality or another option on
// the same photo does not decode it again, with the focus points found on it, so that only a change
// of the photo, its scale or the cut-out runs the detector again. It is used only while the file
// keeps its size and modification time and the new preview would decode it at the same scale.
// Shared between threads.
class PreviewCache {
 public:
  struct Entry {
    std::filesystem::path path;
    std::uintmax_t bytes = 0;
    std::filesystem::file_time_type modified;
    bool whole = false;           // decoded at full size for the cut-out
    std::uint32_t reduction = 1;  // the scale it was decoded at (1/reduction)
    bool fixed = false;           // not a JPEG: decoded at full size whatever the presets allow
    std::shared_ptr<const image::Image> picture;
    Size full;
  };
  std::optional<Entry> find(const std::filesystem::path& path, std::uintmax_t bytes,
                            std::filesystem::file_time_type modified, bool whole);
  void keep(Entry entry);

  // What a focus point found on the kept picture depends on besides the picture.
  struct FocusKey {
    bool cutout = false;
    bool transparent = false;
    bool fine_detection = false;
    bool detector = false;
    bool operator==(const FocusKey&) const = default;
  };
  // The focus point found on `picture` (the kept entry's) with `key`, if it is still kept.
  std::optional<cutout::Focus> find_focus(const image::Image* picture, const FocusKey& key);
  void keep_focus(const image::Image* picture, const FocusKey& key, cutout::Focus focus);

 private:
  std::mutex mutex_;
  std::optional<Entry> entry_;
  std::vector<std::pair<FocusKey, cutout::Focus>> focus_;  // for entry_
};

// The models a photo may need and the process-wide flags that steer them.
struct PhotoModels {
  cutout::FocusDetectorSlot& detector;
  cutout::CutoutSlot& cutout;
  const engine::ModelsDir& models_dir;
  bool cpu_only = false;
  bool fine_detection = false;
  PreviewCache* preview_cache = nullptr;  // previews only; none: every preview decodes the photo
};

// `photo_preview`: the finished picture as a data URL with its facts (`PhotoPreviewResult`).
Result<json::Json> photo_preview(const std::filesystem::path& path, const Preset& preset,
                                 const PhotoOptions& options, PhotoModels models);

struct PhotoRunRequest {
  std::string id;
  std::vector<std::string> paths;
  std::vector<Preset> presets;
  PhotoOptions options;
  std::optional<std::string> out;
};

// A run whose front checks passed: the output folder to answer with, and the work to start on a
// thread of its own (it sends every event and returns when the run has ended).
struct PreparedPhotoRun {
  std::string out_dir;
  std::function<void()> work;
};

// `photo_run`'s front: presets, output folder, photo list and models. The work reads `stop` between
// photos and sends its events to `events`, which must outlive it. A failure starts nothing and
// sends no event.
Result<PreparedPhotoRun> prepare_photo_run(PhotoRunRequest request, PhotoModels models,
                                           const Result<std::filesystem::path>& storage_root,
                                           jobs::StopFlag stop, events::EventSink& events);

}  // namespace velmora::photo
