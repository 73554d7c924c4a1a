#include "photo/photo_run.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "cutout/cutout.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/session.hpp"
#include "photo/apply_preset.hpp"
#include "photo/cut_out_photo.hpp"
#include "photo/geometry.hpp"
#include "photo/messages.hpp"
#include "util/base64.hpp"
#include "util/events.hpp"
#include "util/file_kind.hpp"
#include "util/file_naming.hpp"
#include "util/files.hpp"
#include "util/folder.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::photo {

namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr std::array<std::string_view, 10> kPhotoExtensions = {
    "jpg", "jpeg", "png", "webp", "bmp", "gif", "tif", "tiff", "heic", "heif"};
// Stem of a photo whose name gives none.
constexpr std::string_view kDefaultStem = "사진";
// Folder of a preset whose group and label leave no usable name.
constexpr std::string_view kDefaultPresetFolder = "_";

bool is_photo_extension(const fs::path& path) {
  const std::string ext = files::lowercase_extension(path);
  return std::ranges::find(kPhotoExtensions, ext) != kPhotoExtensions.end();
}

// The path in a form two spellings of one file share (symbolic links and ".." resolved where the
// file exists).
fs::path comparable(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (!ec) return resolved;
  resolved = fs::absolute(path, ec);
  return (ec ? path : resolved).lexically_normal();
}

// Whether `dir` is a leading part of `path`, component by component.
bool is_inside(const fs::path& path, const fs::path& dir) {
  auto p = path.begin();
  for (auto d = dir.begin(); d != dir.end(); ++d, ++p) {
    if (d->empty()) continue;  // the empty last component of a trailing separator
    if (p == path.end() || *p != *d) return false;
  }
  return true;
}

void collect_into(const fs::path& path, const fs::path& out_dir, std::set<fs::path>& walked,
                  std::vector<fs::path>& list, std::vector<NamedFailure>& unreadable) {
  if (is_inside(comparable(path), out_dir)) return;
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    // A link back to a folder on the way down would otherwise be walked for ever.
    if (!walked.insert(comparable(path)).second) return;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      entries.push_back(it->path());
    }
    // The photos listed before the failure are still taken; the folder is reported.
    if (ec) {
      unreadable.emplace_back(text::to_valid_utf8(path.string()),
                              fmt::format(fmt::runtime(messages::kFolderUnreadable), ec.message()));
    }
    std::ranges::sort(entries);
    for (const fs::path& entry : entries) {
      if (entry.filename().string().starts_with('.')) continue;
      collect_into(entry, out_dir, walked, list, unreadable);
    }
    return;
  }
  if (is_photo_extension(path)) list.push_back(path);
}

std::string file_name_text(const fs::path& path) {
  return text::to_valid_utf8(path.filename().string());
}

bool is_usable_name(std::string_view name) { return !name.empty() && name != "." && name != ".."; }

std::string photo_stem(const fs::path& path) {
  const std::string stem = path.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) return std::string(kDefaultStem);
  std::string clean = naming::replace_forbidden_and_trim(stem);
  return is_usable_name(clean) ? clean : std::string(kDefaultStem);
}

std::string preset_folder(const Preset& preset) {
  std::string name = naming::replace_forbidden_and_trim(preset.group + " " + preset.label);
  return is_usable_name(name) ? name : std::string(kDefaultPresetFolder);
}

bool wants_focus(const PhotoOptions& options, bool any_crop) {
  return options.smart && !options.no_crop && any_crop;
}

Json pair_list(const std::vector<std::pair<std::string, std::string>>& pairs) {
  Json out = Json::array();
  for (const auto& [name, message] : pairs) out.push_back(Json::array({name, message}));
  return out;
}

// Everything one run shares between its photo tasks.
struct RunState {
  std::string id;
  std::vector<fs::path> photos;
  std::vector<std::string> stems;  // one output name per photo, unique within the run
  std::vector<Preset> presets;
  std::vector<std::string> folders;  // one per preset
  PhotoOptions options;
  std::optional<files::FolderAt> out_at;
  Result<files::Folder> out = fail("");  // entered when the run starts, held open to its end
  std::string out_text;
  bool any_crop = false;
  bool fine_detection = false;
  std::shared_ptr<const engine::OnnxEngine> detector;
  std::shared_ptr<cutout::FocusWorkers> focus_workers;  // the detector's copies for photos side by side
  std::shared_ptr<engine::Session> session;
  jobs::StopFlag stop;
  events::EventSink* events = nullptr;

  std::atomic<std::uint64_t> done{0};
  std::mutex mutex;  // guards the summary below
  std::uint64_t made = 0;
  std::uint64_t over_limit = 0;
  std::vector<NamedFailure> failed;  // folders that could not be listed come first
  std::vector<NamedFailure> no_subject;

  Json summary() {
    std::lock_guard lock(mutex);
    Json s = Json::object();
    s["outDir"] = out_text;
    s["files"] = photos.size();
    s["made"] = made;
    s["overLimit"] = over_limit;
    s["failed"] = pair_list(failed);
    s["noSubject"] = pair_list(no_subject);
    return s;
  }

  void emit(std::string_view state, std::uint64_t done_now, std::string_view file, Json summary_value) {
    Json p = Json::object();
    p["id"] = id;
    p["state"] = state;
    p["done"] = done_now;
    p["total"] = photos.size();
    p["file"] = file;
    p["summary"] = std::move(summary_value);
    events->emit(kPhotoProgressEvent, std::move(p));
  }
};

// The size the geometry is planned on: the photo's full size, unless the cut-out framed a new
// picture (which is then whole, as the cut-out works only on whole photos).
Size picture_full_size(const CutPhoto& cut, bool cutout_asked, Size full) {
  return cutout_asked ? Size{cut.picture.width(), cut.picture.height()} : full;
}

struct PhotoCounts {
  std::uint64_t made = 0;
  std::uint64_t over_limit = 0;
  std::optional<std::string> warning;
};

// Every preset for one photo; the first failure ends the photo.
Result<PhotoCounts> fit_photo(RunState& run, std::size_t index) {
  auto photo = load_photo_for(run.photos[index], run.presets, run.options);
  if (!photo) return std::move(photo).take_error();
  const Size full = photo->full;
  auto cut = cut_out_photo(std::move(photo->picture), run.options, run.session.get());
  if (!cut) return std::move(cut).take_error();
  cutout::Focus focus = cutout::kCentre;
  if (wants_focus(cut->options, run.any_crop)) {
    if (run.focus_workers) {
      const cutout::FocusWorkers::Lease detector = run.focus_workers->lease();
      focus = cutout::find_subject_focus(cut->picture.view(), detector.get(), run.fine_detection);
    } else {
      focus = cutout::find_subject_focus(cut->picture.view(), run.detector.get(), run.fine_detection);
    }
  }
  PhotoCounts counts;
  for (std::size_t i = 0; i < run.presets.size(); ++i) {
    auto output = apply_preset(cut->picture.view(), picture_full_size(*cut, run.options.cutout, full), run.presets[i], cut->options,
                               focus.x, focus.y);
    if (!output) return std::move(output).take_error();
    if (!run.out) return fail(fmt::format(fmt::runtime(messages::kOutDirFailed), run.out.error()));
    // Made and entered through the output folder held open, never through a link put there.
    auto folder = run.out->below(fs::path(run.folders[i]));
    if (!folder) return std::move(folder).take_error();
    const std::string_view bytes(reinterpret_cast<const char*>(output->bytes.data()), output->bytes.size());
    auto written = files::atomic_write(folder->reach(run.stems[index] + "." + output->format), bytes);
    if (!written) return std::move(written).take_error();
    ++counts.made;
    if (output->over_limit) ++counts.over_limit;
  }
  counts.warning = std::move(cut->warning);
  return counts;
}

void handle_photo(RunState& run, std::size_t index) {
  if (run.stop->load()) return;
  const std::string name = file_name_text(run.photos[index]);
  Result<PhotoCounts> counts = fail("");
  try {
    counts = fit_photo(run, index);
  } catch (const std::exception& e) {
    counts = fail(e.what());
  }
  {
    std::lock_guard lock(run.mutex);
    if (counts) {
      run.made += counts->made;
      run.over_limit += counts->over_limit;
      if (counts->warning) run.no_subject.emplace_back(name, *counts->warning);
    } else {
      run.failed.emplace_back(name, counts.error());
    }
  }
  const std::uint64_t done_now = ++run.done;
  run.emit("running", done_now, name, nullptr);
}

void run_photos(RunState& run) {
  run.out = run.out_at->open();
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, run.photos.size(), 1),
      [&run](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) handle_photo(run, i);
      },
      tbb::simple_partitioner());
  const std::string_view state = run.stop->load() ? "stopped" : "done";
  Json summary = run.summary();
  logging::log_line("INFO", fmt::format("사진 최적화 {}: {}장 → {}개 ({}개 실패) {}", state, run.photos.size(),
                                    summary["made"].get<std::uint64_t>(), summary["failed"].size(),
                                    run.out_text));
  run.emit(state, run.done.load(), "", std::move(summary));
}

}  // namespace

Result<std::string> photo_default_out(const Result<fs::path>& storage_root) {
  if (!storage_root) return fail(storage_root.error());
  return text::to_valid_utf8((*storage_root / fs::path(std::string(kPhotoOutFolder))).string());
}

Result<image::Image> load_photo(const fs::path& path) {
  const std::string ext = files::lowercase_extension(path);
  if (ext == "heic" || ext == "heif") return fail(std::string(messages::kHeicRefused));
  auto opened = image::open_image(path);
  if (!opened) {
    return fail(fmt::format(fmt::runtime(messages::kPhotoUnreadable), image::describe_open_failure(path)));
  }
  return std::move(opened->image);
}

namespace {

// 1.5 source pixels per output pixel along each side (2.25 times the pixels) keep the Lanczos
// result within about 50 dB PSNR of the full decode on camera-like photos (photo_scale_quality).
constexpr float kDecodeMargin = 1.5f;

// How a photo was decoded, for the preview cache.
struct DecodedAs {
  std::uint32_t reduction = 1;
  bool fixed = false;  // not a JPEG: at full size whatever the presets allow
};

// load_photo_for, also telling how the photo was decoded; a preview spreads the decoding over the
// pool, a run decodes each photo on its own thread. The cut-out model and its framing work on the
// whole photo.
Result<LoadedPhoto> load_photo_scaled(const fs::path& path, std::span<const Preset> presets,
                                      const PhotoOptions& options, DecodedAs& how, bool for_preview) {
  if (options.cutout) {
    auto whole = load_photo(path);
    if (!whole) return std::move(whole).take_error();
    const Size full{whole->width(), whole->height()};
    return LoadedPhoto{std::move(*whole), full};
  }
  const std::string ext = files::lowercase_extension(path);
  if (ext == "heic" || ext == "heif") return fail(std::string(messages::kHeicRefused));
  bool asked = false;  // only JPEG files are decoded at the scale the presets allow
  auto opened = image::open_image_scaled(path, [&](image::ImageSize full) {
    asked = true;
    return max_reduction({full.width, full.height}, presets, options, kDecodeMargin);
  }, for_preview);
  if (!opened) {
    return fail(fmt::format(fmt::runtime(messages::kPhotoUnreadable), image::describe_open_failure(path)));
  }
  how = {opened->reduction, !asked};
  return LoadedPhoto{std::move(opened->image), {opened->full.width, opened->full.height}};
}

// The preview's photo, with the cache's copy of it (none without a cache).
struct PreviewPhoto {
  LoadedPhoto photo;
  std::shared_ptr<const image::Image> kept;
};

// The preview's photo, from the cache when the same file would be decoded the same way again.
Result<PreviewPhoto> load_preview_photo(const fs::path& path, const Preset& preset, const PhotoOptions& options,
                                        PreviewCache* cache) {
  const std::span<const Preset> presets(&preset, 1);
  DecodedAs how;
  const auto uncached = [&]() -> Result<PreviewPhoto> {
    auto loaded = load_photo_scaled(path, presets, options, how, true);
    if (!loaded) return std::move(loaded).take_error();
    return PreviewPhoto{std::move(*loaded), nullptr};
  };
  if (cache == nullptr) return uncached();
  std::error_code size_ec, time_ec;
  const std::uintmax_t bytes = fs::file_size(path, size_ec);
  const fs::file_time_type modified = fs::last_write_time(path, time_ec);
  if (size_ec || time_ec) return uncached();
  if (auto kept = cache->find(path, bytes, modified, options.cutout)) {
    if (kept->whole || kept->fixed ||
        kept->reduction == image::jpeg_reduction_for(max_reduction(kept->full, presets, options, kDecodeMargin))) {
      return PreviewPhoto{{image::copy_image(kept->picture->view()), kept->full}, kept->picture};
    }
  }
  auto loaded = load_photo_scaled(path, presets, options, how, true);
  if (!loaded) return std::move(loaded).take_error();
  auto picture = std::make_shared<const image::Image>(image::copy_image(loaded->picture.view()));
  cache->keep({path, bytes, modified, options.cutout, how.reduction, how.fixed, picture, loaded->full});
  return PreviewPhoto{std::move(*loaded), std::move(picture)};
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

Result<LoadedPhoto> load_photo_for(const fs::path& path, std::span<const Preset> presets, const PhotoOptions& options) {
  DecodedAs how;
  return load_photo_scaled(path, presets, options, how, false);
}

void collect_photo_files(const fs::path& path, const fs::path& out_dir, std::vector<fs::path>& list,
                         std::vector<NamedFailure>& unreadable) {
  std::set<fs::path> walked;
  collect_into(path, comparable(out_dir), walked, list, unreadable);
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
  auto preview = load_preview_photo(path, preset, options, models.preview_cache);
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
      focus = cutout::find_subject_focus(cut->picture.view(), detector.get(), models.fine_detection);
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

Result<PreparedPhotoRun> prepare_photo_run(PhotoRunRequest request, PhotoModels models,
                                           const Result<fs::path>& storage_root, jobs::StopFlag stop,
                                           events::EventSink& events) {
  if (request.presets.empty()) return fail(std::string(messages::kNoPresets));
  fs::path out_dir;
  if (request.out && !text::trim(*request.out).empty()) {
    out_dir = fs::path(*request.out);
  } else {
    auto default_out = photo_default_out(storage_root);
    if (!default_out) return std::move(default_out).take_error();
    out_dir = fs::path(*default_out);
  }

  // Every photo once, however often the list reaches it, in the order first reached.
  std::vector<fs::path> found;
  std::vector<NamedFailure> unreadable;
  for (const std::string& entry : request.paths) {
    collect_photo_files(fs::path(entry), out_dir, found, unreadable);
  }
  std::vector<fs::path> photos;
  std::set<fs::path> seen;
  for (fs::path& photo : found) {
    if (seen.insert(comparable(photo)).second) photos.push_back(std::move(photo));
  }
  if (photos.empty()) return fail(std::string(messages::kNoPhotos));

  // A folder the user named is taken as it is; the default one is made below the storage folder,
  // never through a link. It is made here, so a folder that cannot be made is the reply, and
  // entered again when the run starts.
  const files::FolderAt out_at = request.out && !text::trim(*request.out).empty()
                                     ? files::FolderAt(out_dir)
                                     : files::FolderAt(*storage_root, std::string(kPhotoOutFolder));
  std::error_code ec;
  fs::create_directories(out_at.base, ec);
  if (ec) return fail(fmt::format(fmt::runtime(messages::kOutDirFailed), ec.message()));
  if (!out_at.below.empty()) {
    if (auto made = out_at.open(); !made) return fail(fmt::format(fmt::runtime(messages::kOutDirFailed), made.error()));
  }

  auto run = std::make_shared<RunState>();
  run->any_crop = std::ranges::any_of(request.presets, [](const Preset& p) { return p.mode == PresetMode::Crop; });
  if (wants_focus(request.options, run->any_crop)) {
    run->detector = cutout::ensure_focus_detector(models.detector, models.models_dir, models.cpu_only);
    run->focus_workers = cutout::focus_workers(models.detector, models.models_dir, models.cpu_only);
  }
  auto session = cutout::ensure_cutout_session(request.options.cutout, models.cutout, models.models_dir);
  if (!session) return std::move(session).take_error();

  run->id = request.id;
  run->failed = std::move(unreadable);
  // Two photos with one stem, or two presets with one folder, must not write the same file.
  std::vector<std::string> stems;
  for (const fs::path& photo : photos) stems.push_back(photo_stem(photo));
  run->stems = naming::number_duplicates(stems, naming::Suffix::kPlain);
  run->photos = std::move(photos);
  std::vector<std::string> folders;
  for (const Preset& preset : request.presets) folders.push_back(preset_folder(preset));
  run->folders = naming::number_duplicates(folders, naming::Suffix::kPlain);
  run->presets = std::move(request.presets);
  run->options = std::move(request.options);
  run->out_text = text::to_valid_utf8(out_dir.string());
  run->out_at = out_at;
  run->fine_detection = models.fine_detection;
  run->session = std::move(*session);
  run->events = &events;
  run->stop = std::move(stop);

  PreparedPhotoRun prepared;
  prepared.out_dir = run->out_text;
  prepared.work = [run] { run_photos(*run); };
  return prepared;
}

}  // namespace velmora::photo
