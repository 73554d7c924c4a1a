#include "photo/photo_run.hpp"

#include <fmt/format.h>

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <system_error>

#include "cutout/cutout.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/session.hpp"
#include "photo/apply_preset.hpp"
#include "photo/cut_out_photo.hpp"
#include "photo/photo_load.hpp"
#include "util/base64.hpp"
#include "util/file_kind.hpp"

namespace velmora::photo {

namespace fs = std::filesystem;
using json::Json;

namespace {

// The preview's photo, with the cache's copy of it (none without a cache).
struct PreviewPhoto {
  LoadedPhoto photo;
  std::shared_ptr<const image::Image> kept;
};

// The size and time of the file the cache knows it by; none when either cannot be read.
struct FileStamp {
  std::uintmax_t bytes;
  fs::file_time_type modified;
};
std::optional<FileStamp> stamp_of(const fs::path& path) {
  std::error_code size_ec, time_ec;
  const std::uintmax_t bytes = fs::file_size(path, size_ec);
  const fs::file_time_type modified = fs::last_write_time(path, time_ec);
  if (size_ec || time_ec) return std::nullopt;
  return FileStamp{bytes, modified};
}

// The preview's photo, from the cache when the same file would be decoded the same way again.
Result<PreviewPhoto> load_preview_photo(const fs::path& path, const Preset& preset, const PhotoOptions& options,
                                        PreviewCache* cache, bool across_threads) {
  const std::span<const Preset> presets(&preset, 1);
  DecodedAs how;
  const auto uncached = [&]() -> Result<PreviewPhoto> {
    auto loaded = load_photo_scaled(path, presets, options, how, across_threads);
    if (!loaded) return std::move(loaded).take_error();
    return PreviewPhoto{std::move(*loaded), nullptr};
  };
  if (cache == nullptr) return uncached();
  const auto stamp = stamp_of(path);
  if (!stamp) return uncached();
  if (auto kept = cache->find(path, stamp->bytes, stamp->modified, options.cutout)) {
    if (kept->whole || kept->fixed ||
        kept->reduction == image::jpeg_reduction_for(max_reduction(kept->full, presets, options, kDecodeMargin))) {
      return PreviewPhoto{{image::copy_image(kept->picture->view()), kept->full}, kept->picture};
    }
  }
  auto loaded = load_photo_scaled(path, presets, options, how, across_threads);
  if (!loaded) return std::move(loaded).take_error();
  auto picture = std::make_shared<const image::Image>(image::copy_image(loaded->picture.view()));
  cache->keep({path, stamp->bytes, stamp->modified, options.cutout, how.reduction, how.fixed, picture, loaded->full});
  return PreviewPhoto{std::move(*loaded), std::move(picture)};
}

// Whether the cache holds a decoding of this very file; a failed look says no.
bool cache_holds(const fs::path& path, bool whole, PreviewCache* cache) {
  if (cache == nullptr) return false;
  const auto stamp = stamp_of(path);
  return stamp && cache->find(path, stamp->bytes, stamp->modified, whole).has_value();
}

// The detector's point for a JPEG just chosen, found beside the decode at the preview's scale
// instead of after it: on its own copy decoded at the largest reduction that still leaves the long
// side at kFocusSide, which the detector fits it within anyway (points within 0.01 % of the photo's
// size of those found on the preview's decoding). That copy is the point's whole wait, so with
// cores to spare libjpeg-turbo decodes it in bands over the pool (its pixels as on one thread).
// Finding where the bands start walks the coded data at about the cost of decoding it, and the
// preview's decoding holds one core: below kBandsFromThreads the walk adds more to the wait than
// the bands take off it (and a quarter to the preview's CPU), so the copy is decoded on one
// thread. The preview's decoding stays on the calling thread: split over the pool it would take
// the cores the detector runs on, for twice the CPU.
constexpr int kBandsFromThreads = 4;

class EarlyFocus {
 public:
  EarlyFocus(const fs::path& path, const engine::OnnxEngine& detector) {
    const image::JpegSplit split = tbb::this_task_arena::max_concurrency() >= kBandsFromThreads
                                       ? image::JpegSplit::TurboBands
                                       : image::JpegSplit::None;
    group_.run([this, path, &detector, split] {
      try {
        auto small = image::open_image_scaled(path, [](image::ImageSize full) {
          return std::max(full.width, full.height) / cutout::kFocusSide;
        }, split);
        if (small) {
          focus_ = cutout::detected_focus(small->image.view(), detector, false);
          ran_ = true;
        }
      } catch (...) {
        ran_ = false;  // out of memory: the search runs again on the fitted photo
      }
      done_.store(true, std::memory_order_release);
    });
  }
  EarlyFocus(const EarlyFocus&) = delete;
  EarlyFocus& operator=(const EarlyFocus&) = delete;
  ~EarlyFocus() { group_.wait(); }

  // The point found on `picture`: the detector's when it ran and found a usable box, else the
  // saliency estimate; the whole search on `picture` when the small copy could not be decoded.
  // While the detector still runs, the caller works out the estimate instead of waiting idle (and
  // spinning in the wait, on the cores the detector needs); it is thrown away when a box is found.
  cutout::Focus focus_on(const image::ImageView& picture, const engine::OnnxEngine& detector) {
    std::optional<cutout::Focus> estimate;
    if (!done_.load(std::memory_order_acquire)) estimate = cutout::estimated_focus(picture);
    group_.wait();
    if (!ran_) return cutout::find_subject_focus(picture, &detector, false);
    if (focus_) return *focus_;
    return estimate ? *estimate : cutout::estimated_focus(picture);
  }

 private:
  tbb::task_group group_;
  bool ran_ = false;
  std::atomic<bool> done_{false};
  std::optional<cutout::Focus> focus_;
};

bool is_jpeg_name(const fs::path& path) {
  const std::string ext = files::lowercase_extension(path);
  return ext == "jpg" || ext == "jpeg";
}

}  // namespace

std::optional<PreviewCache::Entry> PreviewCache::find(const fs::path& path, std::uintmax_t bytes,
                                                      fs::file_time_type modified, bool whole) {
  std::lock_guard lock(mutex_);
  if (!entry_ || entry_->path != path || entry_->bytes != bytes || entry_->modified != modified ||
      entry_->whole != whole) {
    return std::nullopt;
  }
  return entry_;
}

void PreviewCache::keep(Entry entry) {
  std::lock_guard lock(mutex_);
  entry_ = std::move(entry);
  focus_.clear();
}

std::optional<cutout::Focus> PreviewCache::find_focus(const image::Image* picture, const FocusKey& key) {
  std::lock_guard lock(mutex_);
  if (!entry_ || entry_->picture.get() != picture) return std::nullopt;
  for (const auto& [k, focus] : focus_) {
    if (k == key) return focus;
  }
  return std::nullopt;
}

void PreviewCache::keep_focus(const image::Image* picture, const FocusKey& key, cutout::Focus focus) {
  std::lock_guard lock(mutex_);
  if (!entry_ || entry_->picture.get() != picture) return;
  if (std::ranges::none_of(focus_, [&](const auto& kept) { return kept.first == key; })) {
    focus_.emplace_back(key, focus);
  }
}

Result<Json> photo_preview(const fs::path& path, const Preset& preset, const PhotoOptions& options,
                           PhotoModels models) {
  auto session = cutout::ensure_cutout_session(options.cutout, models.cutout, models.models_dir);
  if (!session) return std::move(session).take_error();
  const bool crop_mode = preset.mode == PresetMode::Crop;
  std::shared_ptr<const engine::OnnxEngine> detector;
  if (wants_focus(options, crop_mode)) {
    detector = cutout::ensure_focus_detector(models.detector, models.models_dir, models.cpu_only);
  }
  // The cut-out moves the subject and the fine pass wants the photo larger: both search the photo
  // as decoded for the fit, as does a photo the cache holds (its point is kept there). One core has
  // nothing to run the detector beside.
  std::optional<EarlyFocus> early;
  if (detector != nullptr && !options.cutout && !models.fine_detection && is_jpeg_name(path) &&
      tbb::this_task_arena::max_concurrency() > 1 && !cache_holds(path, options.cutout, models.preview_cache)) {
    early.emplace(path, *detector);
  }
  auto preview = load_preview_photo(path, preset, options, models.preview_cache, !early);
  if (!preview) return std::move(preview).take_error();
  LoadedPhoto* photo = &preview->photo;
  const std::uint32_t src_w = photo->full.width;
  const std::uint32_t src_h = photo->full.height;
  auto cut = cut_out_photo(std::move(photo->picture), options, session->get());
  if (!cut) return std::move(cut).take_error();
  cutout::Focus focus = cutout::kCentre;
  if (wants_focus(cut->options, crop_mode)) {
    // The point depends on the picture and the cut-out, not on quality, format, fill, watermark or
    // cap: a preview that changes only those finds it kept.
    const PreviewCache::FocusKey key{options.cutout, options.cutout_bg == "transparent", models.fine_detection,
                                     detector != nullptr};
    const image::Image* kept = preview->kept.get();
    PreviewCache* cache = kept != nullptr ? models.preview_cache : nullptr;
    if (auto found = cache != nullptr ? cache->find_focus(kept, key) : std::nullopt) {
      focus = *found;
    } else {
      focus = early ? early->focus_on(cut->picture.view(), *detector)
                    : cutout::find_subject_focus(cut->picture.view(), detector.get(), models.fine_detection);
      if (cache != nullptr) cache->keep_focus(kept, key, focus);
    }
  }
  auto output =
      apply_preset(cut->picture.view(), picture_full_size(*cut, options.cutout, photo->full), preset, cut->options, focus.x, focus.y);
  if (!output) return std::move(output).take_error();

  const std::string_view mime = output->format == "png" ? "image/png" : "image/jpeg";
  const std::string_view bytes(reinterpret_cast<const char*>(output->bytes.data()), output->bytes.size());
  Json reply = Json::object();
  reply["dataUrl"] = fmt::format("data:{};base64,{}", mime, base64::encode(bytes));
  reply["width"] = output->width;
  reply["height"] = output->height;
  reply["bytes"] = static_cast<std::uint64_t>(output->bytes.size());
  reply["quality"] = output->quality;
  reply["overLimit"] = output->over_limit;
  reply["srcWidth"] = src_w;
  reply["srcHeight"] = src_h;
  reply["cropLoss"] = json::f32(crop_loss(src_w, src_h, preset));
  reply["cropped"] = should_crop(src_w, src_h, preset, cut->options.no_crop, cut->options.auto_fit);
  reply["noSubject"] = cut->warning ? Json(*cut->warning) : Json(nullptr);
  return reply;
}

}  // namespace velmora::photo
