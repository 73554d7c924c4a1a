// A photo run over 40 copies of a 12-megapixel JPEG with two presets (smartstore_main and
// smartstore_detail) on all cores, side by side in one run with the npm package sharp (libvips)
// doing the same two fits per photo (Lanczos3, quality 88, one libvips thread per photo, as many
// photos at once as there are cores) and with `vips thumbnail` (shrink-on-load) run by
// `xargs -P <cores>`; then the wall
// time of one `photo_preview` of the same photo, just chosen and with a setting changed. Each side
// runs in two crop modes: ours with subject focus from the installed detector ("yolox_s") against
// sharp's `position: attention`, and ours with subject focus but no detector (the saliency estimate)
// against sharp's centred crop. Prints wall times and, since other work on a shared machine skews
// those, CPU time a photo for every side, with the files each side wrote and its peak memory (a
// peer's measured through a small Python process, so that the bench's own is not read as its);
// asserts nothing. The cores are those the bench is given (`taskset -c …`).
//
//   photo_run_bench [source.jpg] [preview rounds] [run rounds]
//
// Run rounds 0 times the previews alone (no run, no sharp, no vips).
//
// sharp is installed by npm (pinned by bench/anchors/sharp/package-lock.json) into the benchmark's
// own folder in the build tree on first use; without npm that half is skipped with a message. The
// 12 MP photo is the source stretched to 4000 x 3000 with a little grain, else a synthetic scene;
// everything is written to a temporary folder and removed.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_child.hpp"
#include "bench_common.hpp"
#include "bench_photo.hpp"
#include "cutout/cutout.hpp"
#include "engine/models_dir.hpp"
#include "image/image.hpp"
#include "photo/photo_run.hpp"
#include "photo/preset.hpp"
#include "util/events.hpp"
#include "util/jobs.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::image::Image;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kWidth = velmora::bench::kPhotoWidth;
constexpr std::uint32_t kHeight = velmora::bench::kPhotoHeight;
constexpr int kPhotos = 40;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

class CountingSink : public velmora::events::EventSink {
 public:
  void emit(std::string_view, velmora::json::Json) override { ++events; }
  std::atomic<int> events{0};
};

// Pictures written into `folder` and the folders in it.
std::size_t files_in(const fs::path& folder) {
  std::error_code ec;
  std::size_t n = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) n += entry.is_regular_file();
  return n;
}

// The benchmark's own copy of sharp, installed on first use; empty when it cannot be had.
fs::path prepare_sharp() {
  const fs::path anchor = fs::path(VELMORA_BENCH_ANCHORS) / "sharp";
  const fs::path work = fs::path(VELMORA_BENCH_WORK) / "sharp";
  if (!velmora::bench::run_child({"npm", "--version"}).ok) {
    std::printf("sharp: skipped, npm is not installed\n");
    return {};
  }
  std::error_code ec;
  fs::create_directories(work, ec);
  for (const char* file : {"package.json", "package-lock.json", "fit.mjs"}) {
    fs::copy_file(anchor / file, work / file, fs::copy_options::overwrite_existing, ec);
  }
  if (!fs::exists(work / "node_modules" / "sharp" / "package.json") &&
      !velmora::bench::run_child({"npm", "ci", "--prefix", work.string(), "--no-audit", "--no-fund", "--loglevel=error"})
           .ok) {
    std::printf("sharp: skipped, npm could not install it into %s\n", work.c_str());
    return {};
  }
  return work;
}

// One sharp run over the folder with the crop `position` ("centre" or "attention"): its own wall
// time (node's start not counted), or -1; `cpu` and `peak` get the CPU seconds (its start included)
// and peak memory of the whole node process.
double run_sharp(const fs::path& work, const fs::path& in, const fs::path& out, unsigned cores, const char* position,
                 double& cpu, double& peak) {
  const auto run = velmora::bench::run_child_measured(
      {"node", (work / "fit.mjs").string(), in.string(), out.string(), std::to_string(cores), position});
  if (!run.ok) return -1;
  cpu = run.cpu_seconds;
  peak = std::max(peak, run.peak_mib);
  return std::atof(run.out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const char* source = argc > 1 && argv[1][0] != '\0' ? argv[1] : nullptr;
  const int preview_rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const unsigned cores = velmora::bench::affinity_cores();

  char tmpl[] = "/tmp/velmora-photo-run-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  const fs::path in = dir / "in";
  fs::create_directories(in);
  {
    const Image photo = velmora::bench::twelve_megapixel_photo(source);
    const auto bytes = velmora::image::encode_jpeg(photo.view(), 92);
    for (int i = 0; i < kPhotos; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "p%02d.jpg", i);
      std::ofstream(in / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    }
  }
  const auto all = *velmora::photo::builtin_presets();
  const std::vector<velmora::photo::Preset> presets = {all[0], all[1]};
  std::printf("%d photos of %u x %u (%s), presets %s and %s, %u cores\n", kPhotos, kWidth, kHeight,
              source != nullptr ? source : "synthetic", presets[0].id.c_str(), presets[1].id.c_str(), cores);

  velmora::cutout::FocusDetectorSlot detector;
  velmora::cutout::FocusDetectorSlot no_detector;
  no_detector.tried = true;  // as when no "yolox_s" is installed: the saliency estimate
  velmora::cutout::CutoutSlot cutout;
  const velmora::engine::ModelsDir models_dir = velmora::engine::ModelsDir::system();
  const velmora::jobs::StopFlag never_stopped = std::make_shared<std::atomic<bool>>(false);
  CountingSink sink;
  const velmora::photo::PhotoModels models{detector, cutout, models_dir};
  const velmora::photo::PhotoModels saliency_models{no_detector, cutout, models_dir};
  const bool has_detector = velmora::cutout::ensure_focus_detector(detector, models_dir, false) != nullptr;
  if (!has_detector) std::printf("no \"yolox_s\" detector in %s: the detector figures are skipped\n", models_dir().c_str());

  // One crop mode of each side: ours with `models`, sharp with `position`.
  struct Mode {
    const char* ours;
    const char* sharp;
    const velmora::photo::PhotoModels* models;
    std::vector<double> ours_times, ours_cpu, sharp_times, sharp_cpu;
    std::size_t ours_files = 0, sharp_files = 0;
  };
  std::vector<Mode> modes;
  if (has_detector) modes.push_back({"subject focus, detector yolox_s", "attention", &models, {}, {}, {}, {}});
  modes.push_back({"subject focus, no detector (saliency)", "centre", &saliency_models, {}, {}, {}, {}});

  // Ours and sharp take turns, so both meet the same load from other work on the machine.
  const int run_rounds = argc > 3 ? std::max(0, std::atoi(argv[3])) : 3;
  const fs::path sharp = run_rounds > 0 ? prepare_sharp() : fs::path();
  setenv("UV_THREADPOOL_SIZE", std::to_string(cores).c_str(), 1);  // node runs sharp's work on this pool
  double sharp_peak = 0;
  int out_number = 0;
  for (int round = 0; round < run_rounds; ++round) {
    for (Mode& mode : modes) {
      // Ours: the whole run, front included, on this thread feeding the pool.
      const auto t_ours = Clock::now();
      const double cpu0 = velmora::bench::cpu_seconds();
      const fs::path ours_out = dir / ("ours" + std::to_string(out_number++));
      auto run = velmora::photo::prepare_photo_run({"bench", {in.string()}, presets, {}, ours_out.string()},
                                                   *mode.models, fs::path(dir), never_stopped, sink);
      if (!run) {
        std::fprintf(stderr, "photo_run refused: %s\n", run.error().c_str());
        return 1;
      }
      run->work();
      mode.ours_times.push_back(since(t_ours));
      mode.ours_cpu.push_back(velmora::bench::cpu_seconds() - cpu0);
      mode.ours_files = files_in(ours_out);
      if (!sharp.empty()) {
        double cpu = 0;
        const fs::path sharp_out = dir / ("sharp" + std::to_string(out_number++));
        const double s = run_sharp(sharp, in, sharp_out, cores, mode.sharp, cpu, sharp_peak);
        mode.sharp_files = files_in(sharp_out);
        if (s > 0) {
          mode.sharp_times.push_back(s);
          mode.sharp_cpu.push_back(cpu);
        }
      }
    }
  }
  if (run_rounds > 0) {
    double ours = 0;
    for (const Mode& mode : modes) {
      ours = median(mode.ours_times);
      std::printf("photo_run, %s: median %.2f s of %d, %.2f photos/s, CPU %.0f ms a photo, %zu files\n", mode.ours,
                  ours, run_rounds, kPhotos / ours, median(mode.ours_cpu) * 1e3 / kPhotos, mode.ours_files);
      if (!mode.sharp_times.empty()) {
        const double peer = median(mode.sharp_times);
        std::printf("sharp %s, position: %s, same two fits, %u photos at once: median %.2f s, %.2f photos/s, "
                    "CPU %.0f ms a photo (node's start included), %zu files\n",
                    "0.35.6", mode.sharp, cores, peer, kPhotos / peer, median(mode.sharp_cpu) * 1e3 / kPhotos,
                    mode.sharp_files);
        std::printf("throughput ours (%s) / sharp (position: %s): %.2f (rounds:", mode.ours, mode.sharp, peer / ours);
        for (std::size_t r = 0; r < mode.sharp_times.size() && r < mode.ours_times.size(); ++r) {
          std::printf(" %.2f", mode.sharp_times[r] / mode.ours_times[r]);
        }
        std::printf(")\nCPU time a photo ours/sharp: %.2f\n", median(mode.ours_cpu) / median(mode.sharp_cpu));
      } else if (!sharp.empty()) {
        std::printf("sharp: did not run (node could not load it)\n");
      }
    }
    std::printf("peak memory: ours %.0f MiB (%d events), sharp %.0f MiB\n", peak_mib_of(RUSAGE_SELF),
                sink.events.load(), sharp_peak);

    // vips: one line per fit, xargs runs `vips thumbnail` (which shrinks while it decodes, as a
    // program making small pictures would) with as many at once as there are cores.
    const fs::path list = dir / "vips.txt";
    fs::create_directories(dir / "vips");
    {
      std::ofstream lines(list);
      const auto main_width = static_cast<std::uint32_t>(
          std::lround(static_cast<double>(kWidth) * presets[0].height / kHeight));
      for (int i = 0; i < kPhotos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p%02d", i);
        lines << (in / name).string() << ".jpg " << (dir / "vips" / name).string() << "_main.jpg[Q=88] " << main_width
              << " --height " << presets[0].height << "\n";
        lines << (in / name).string() << ".jpg " << (dir / "vips" / name).string() << "_detail.jpg[Q=88] "
              << presets[1].width << "\n";
      }
    }
    setenv("VIPS_CONCURRENCY", "1", 1);
    const auto t_vips = Clock::now();
    const auto vips_run = velmora::bench::run_child_measured(
        {"xargs", "-a", list.string(), "-P", std::to_string(cores), "-L", "1", "vips", "thumbnail"});
    const double vips = since(t_vips);
    if (vips_run.ok) {
      std::printf("vips thumbnail x2 via xargs -P %u: %.2f s, %.2f photos/s, CPU %.0f ms a photo, %zu files, "
                  "peak %.0f MiB (largest process)\n",
                  cores, vips, kPhotos / vips, vips_run.cpu_seconds * 1e3 / kPhotos, files_in(dir / "vips"),
                  vips_run.peak_mib);
      std::printf("throughput ours (%s) / vips: %.2f\n", modes.back().ours, vips / ours);
    } else {
      std::printf("vips did not run (Debian package libvips-tools)\n");
    }
  }

  // Preview: the page's call for one photo and the main preset, wall time; first a photo just
  // chosen (nothing kept), then the same photo again with another quality, as the page asks when a
  // setting changes (the photo kept from the call before); with and without the detector.
  const auto preview_times = [&](const velmora::photo::PhotoModels& with, bool change_quality, const char* what) {
    std::vector<double> times, cpu;
    velmora::photo::PhotoOptions options;
    for (int r = 0; r < preview_rounds; ++r) {
      if (change_quality) options.quality = r % 2 == 0 ? 80 : 88;
      const auto t0 = Clock::now();
      const double cpu0 = velmora::bench::cpu_seconds();
      auto reply = velmora::photo::photo_preview(in / "p00.jpg", presets[0], options, with);
      times.push_back(since(t0));
      cpu.push_back(velmora::bench::cpu_seconds() - cpu0);
      if (!reply) {
        std::fprintf(stderr, "photo_preview failed: %s\n", reply.error().c_str());
        return false;
      }
    }
    std::ranges::sort(times);
    std::printf("photo_preview of a 12 MP photo, %s: best %.0f ms, median %.0f ms, worst %.0f ms, CPU median %.0f ms "
                "(%d rounds)\n",
                what, times.front() * 1e3, times[times.size() / 2] * 1e3, times.back() * 1e3, median(cpu) * 1e3,
                preview_rounds);
    return true;
  };
  for (const Mode& mode : modes) {
    std::printf("previews, %s (load average %s):\n", mode.ours, velmora::bench::load_average().c_str());
    velmora::photo::PreviewCache preview_cache;
    velmora::photo::PhotoModels cached = *mode.models;
    cached.preview_cache = &preview_cache;
    if (!preview_times(*mode.models, false, "photo just chosen") || !preview_times(cached, true, "quality changed")) {
      return 1;
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
