#include "photo/photo_run.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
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
#include "photo/messages.hpp"
#include "util/events.hpp"
#include "util/file_naming.hpp"
#include "util/files.hpp"
#include "util/folder.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::photo {

namespace fs = std::filesystem;
using json::Json;

namespace {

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

struct PhotoCounts {
  std::uint64_t made = 0;
  std::uint64_t over_limit = 0;
  std::optional<std::string> warning;
};

// Every preset for one photo; the first failure ends the photo. All of a photo's files are written
// only once every one is made. A photo under way when a stop comes is finished and kept: what the
// wait for it cost is not thrown away.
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
  std::vector<PresetOutput> outputs;
  for (std::size_t i = 0; i < run.presets.size(); ++i) {
    auto output = apply_preset(cut->picture.view(), picture_full_size(*cut, run.options.cutout, full), run.presets[i], cut->options,
                               focus.x, focus.y);
    if (!output) return std::move(output).take_error();
    outputs.push_back(std::move(*output));
  }
  PhotoCounts counts;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const PresetOutput& output = outputs[i];
    if (!run.out) return fail(fmt::format(fmt::runtime(messages::kOutDirFailed), run.out.error()));
    // Made and entered through the output folder held open, never through a link put there.
    auto folder = run.out->below(fs::path(run.folders[i]));
    if (!folder) return std::move(folder).take_error();
    const std::string_view bytes(reinterpret_cast<const char*>(output.bytes.data()), output.bytes.size());
    auto written = files::atomic_write(folder->reach(run.stems[index] + "." + output.format), bytes);
    if (!written) return std::move(written).take_error();
    ++counts.made;
    if (output.over_limit) ++counts.over_limit;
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
  logging::log_line("INFO", logging::format_capped("사진 최적화 {}: {}장 → {}개 ({}개 실패) {}", state, run.photos.size(),
                                    summary["made"].get<std::uint64_t>(), summary["failed"].size(),
                                    run.out_text));
  run.emit(state, run.done.load(), "", std::move(summary));
}

}  // namespace

Result<std::string> photo_default_out(const Result<fs::path>& storage_root) {
  if (!storage_root) return fail(storage_root.error());
  return text::to_valid_utf8((*storage_root / fs::path(std::string(kPhotoOutFolder))).string());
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
    if (seen.insert(comparable_path(photo)).second) photos.push_back(std::move(photo));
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
