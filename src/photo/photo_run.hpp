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

// Decodes a photo with its camera orientation applied. HEIC/HEIF photos are refused by their
// extension without reading the file.
Result<image::Image> load_photo(const std::filesystem::path& path);

// A photo as small as `presets` allow (at least 1.5 times the pixels along each side that each output
// draws from it, see max_reduction) with its full size; the whole photo when the cut-out is asked for. Same refusals
// and messages as load_photo.
struct LoadedPhoto {
  image::Image picture;
  Size full;
};
Result<LoadedPhoto> load_photo_for(const std::filesystem::path& path, std::span<const Preset> presets,
                                   const PhotoOptions& options);

// A file or folder the run could not use, by name, with the reason shown to the user.
using NamedFailure = std::pair<std::string, std::string>;

// Appends the photos at `path` to `list`: a folder is walked at any depth in path order, skipping
// entries whose name begins with "."; anything inside `out_dir` is skipped; a file (or a path that
// does not exist) is taken when its extension is a photo's. A folder whose listing fails is added
// to `unreadable` with the reason (the photos listed before the failure are kept).
void collect_photo_files(const std::filesystem::path& path, const std::filesystem::path& out_dir,
                         std::vector<std::filesystem::path>& list, std::vector<NamedFailure>& unreadable);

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
