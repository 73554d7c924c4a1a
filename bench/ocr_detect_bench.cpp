// Text detection and deskew on the committed text pages, against their peers in the same run.
//
// Detection: detect_text_boxes per page (warm engine, decoded picture in) against RapidOCR's text
// detector (bench/anchors/rapidocr_detect.py, rapidocr-onnxruntime 1.4.4 with its own settings)
// pointed at the same detector file; first on all cores, then both pinned to one core (this
// program starts itself again with --core, and the anchor inherits the pinning).
// Deskew: deskew_image on the tilted pages against ImageMagick's `convert -deskew 40%`. The program
// times a whole `convert` run and one that only decodes and encodes the page; the difference is
// its deskew. The residual tilt of both outputs is measured the same way: the projection-profile
// score over -3..3 degrees in steps of 0.01, the middle of the best angles.
//
// Prints figures; asserts nothing. Needs the installed models (scripts/download_models.sh), the
// anchors' environment (bench/anchors/setup) and Debian's imagemagick.
// Usage: ocr_detect_bench [--rounds N] [--core N] (with --core: the pinned detection part only)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_ocr.hpp"
#include "engine/deskew.hpp"
#include "engine/onnx_engine.hpp"
#include "engine/text_detection.hpp"
#include "image/image.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using bench::wall_seconds;

constexpr int kDefaultRounds = 5;
constexpr int kDefaultCore = 2;
constexpr float kResidualSpan = 3.0f;
constexpr float kResidualStep = 0.01f;

struct Page {
  testing::TextPage truth;
  image::Image picture;
};

std::vector<Page> load_pages() {
  std::vector<Page> pages;
  for (testing::TextPage& t : testing::text_pages()) {
    auto opened = image::open_image(t.path);
    if (!opened) {
      std::fprintf(stderr, "%s: %s\n", t.path.c_str(), opened.error().c_str());
      std::exit(1);
    }
    pages.push_back({std::move(t), std::move(opened->image)});
  }
  return pages;
}

struct AnchorRow {
  double seconds = 0.0;
  int boxes = 0;
};

std::map<std::string, AnchorRow> rapidocr_detect(const std::vector<Page>& pages, int rounds) {
  std::vector<fs::path> paths;
  for (const Page& p : pages) paths.push_back(p.truth.path);
  std::map<std::string, AnchorRow> rows;
  const auto out = bench::run_anchor(
      "rapidocr_detect.py", {(bench::repo_models() / "ch_PP-OCRv4_det_infer.onnx").string(), std::to_string(rounds)},
      paths);
  if (!out) return rows;
  std::istringstream in(*out);
  std::string file;
  AnchorRow row;
  while (in >> file >> row.seconds >> row.boxes) rows[file] = row;
  return rows;
}

void detection(const engine::OnnxEngine& engine, const std::vector<Page>& pages, int rounds,
               const char* label) {
  std::printf("\nText detection, %s (%d rounds per page, ms per page)\n", label, rounds);
  std::printf("  %-12s %10s %6s %10s %6s %7s\n", "page", "ours", "boxes", "RapidOCR", "boxes", "ratio");
  const auto anchor = rapidocr_detect(pages, rounds);
  double ours_total = 0.0;
  double anchor_total = 0.0;
  for (const Page& p : pages) {
    const auto warm = engine::detect_text_boxes(engine, p.picture.view());
    if (!warm) {
      std::printf("  %s: %s\n", p.truth.path.c_str(), warm.error().display().c_str());
      return;
    }
    const double start = wall_seconds();
    for (int r = 0; r < rounds; ++r) (void)engine::detect_text_boxes(engine, p.picture.view());
    const double ours = (wall_seconds() - start) / rounds;
    const std::string name = p.truth.path.filename().string();
    const auto a = anchor.find(name);
    ours_total += ours;
    if (a == anchor.end()) {
      std::printf("  %-12s %10.1f %6zu\n", name.c_str(), ours * 1e3, warm->boxes.size());
      continue;
    }
    anchor_total += a->second.seconds;
    std::printf("  %-12s %10.1f %6zu %10.1f %6d %7.2f\n", name.c_str(), ours * 1e3, warm->boxes.size(),
                a->second.seconds * 1e3, a->second.boxes, ours / a->second.seconds);
  }
  if (anchor_total > 0.0) {
    std::printf("  %-12s %10.1f %6s %10.1f %6s %7.2f  (mean per page; ratio = ours / RapidOCR)\n", "mean",
                ours_total / pages.size() * 1e3, "", anchor_total / pages.size() * 1e3, "",
                ours_total / anchor_total);
  }
}

// The tilt a page still shows: the middle of the angles where the profile score is highest.
double measured_tilt(const image::ImageView& picture) {
  const std::vector<engine::DarkPoint> points = engine::deskew_points(picture);
  double best = -1.0;
  double sum = 0.0;
  int count = 0;
  const int steps = static_cast<int>(std::lround(2 * kResidualSpan / kResidualStep));
  for (int i = 0; i <= steps; ++i) {
    const float a = -kResidualSpan + static_cast<float>(i) * kResidualStep;
    const double s = engine::deskew_angle_score(points, a);
    if (s > best) {
      best = s;
      sum = 0.0;
      count = 0;
    }
    if (s == best) {
      sum += a;
      ++count;
    }
  }
  return count > 0 ? sum / count : 0.0;
}

double convert_seconds(const std::vector<std::string>& args, int rounds) {
  const double start = wall_seconds();
  for (int r = 0; r < rounds; ++r) {
    if (!bench::run_capture(args)) return -1.0;
  }
  return (wall_seconds() - start) / rounds;
}

void deskew(const std::vector<Page>& pages, int rounds) {
  const char* env = std::getenv("VELMORA_BENCH_CONVERT");
  const std::string convert = env != nullptr ? env : "/usr/bin/convert";
  const fs::path dir = fs::temp_directory_path() / ("velmora-deskew-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("\nDeskew on the tilted pages (%d rounds, ms per page; residual tilt in degrees)\n", rounds);
  std::printf("  %-12s %6s %9s %9s %9s %9s %9s %7s %9s %9s\n", "page", "tilt", "ours", "ours+io",
              "IM total", "IM io", "IM deskew", "ratio", "resid us", "resid IM");
  double ours_sum = 0.0, ours_io_sum = 0.0, im_sum = 0.0, im_io_sum = 0.0, worst_ours = 0.0, worst_im = 0.0;
  for (const Page& p : pages) {
    if (p.truth.tilt == 0.0f) continue;
    const std::string name = p.truth.path.filename().string();
    auto level = engine::deskew_image(p.picture.view());
    double start = wall_seconds();
    for (int r = 0; r < rounds; ++r) level = engine::deskew_image(p.picture.view());
    const double ours = (wall_seconds() - start) / rounds;
    // Ours as ImageMagick runs it: read the file, straighten, write a PNG.
    const fs::path ours_out = dir / ("ours-" + name + ".png");
    start = wall_seconds();
    for (int r = 0; r < rounds; ++r) {
      auto opened = image::open_image(p.truth.path);
      auto turned = engine::deskew_image(opened->image.view());
      (void)image::save_image(turned ? turned->view() : opened->image.view(), ours_out);
    }
    const double ours_io = (wall_seconds() - start) / rounds;

    const fs::path im_out = dir / ("im-" + name + ".png");
    const double im = convert_seconds({convert, p.truth.path.string(), "-deskew", "40%", im_out.string()}, rounds);
    const double im_io = convert_seconds({convert, p.truth.path.string(), (dir / "plain.png").string()}, rounds);
    if (im < 0.0 || im_io < 0.0) {
      std::printf("  %s: %s did not run (apt-get install imagemagick)\n", name.c_str(), convert.c_str());
      return;
    }
    const double resid_ours = std::fabs(measured_tilt(level ? level->view() : p.picture.view()));
    auto im_picture = image::open_image(im_out);
    const double resid_im = im_picture ? std::fabs(measured_tilt(im_picture->image.view())) : -1.0;
    ours_sum += ours;
    ours_io_sum += ours_io;
    im_sum += im;
    im_io_sum += im_io;
    worst_ours = std::max(worst_ours, resid_ours);
    worst_im = std::max(worst_im, resid_im);
    std::printf("  %-12s %6.1f %9.1f %9.1f %9.1f %9.1f %9.1f %7.2f %9.2f %9.2f\n", name.c_str(), p.truth.tilt,
                ours * 1e3, ours_io * 1e3, im * 1e3, im_io * 1e3, (im - im_io) * 1e3, ours / (im - im_io),
                resid_ours, resid_im);
  }
  std::printf("  sums: ours %.1f ms, ours with file io %.1f ms, ImageMagick %.1f ms of which io %.1f ms\n",
              ours_sum * 1e3, ours_io_sum * 1e3, im_sum * 1e3, im_io_sum * 1e3);
  std::printf("  ratio ours / ImageMagick deskew %.3f; with file io on both sides %.3f\n",
              ours_sum / (im_sum - im_io_sum), ours_io_sum / im_sum);
  std::printf("  largest residual tilt: ours %.2f, ImageMagick %.2f degrees\n", worst_ours, worst_im);
  fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::BenchArgs args = bench::parse_args(argc, argv, kDefaultRounds);
  if (!bench::start_run(args)) return 1;
  const std::vector<Page> pages = load_pages();
  auto engine = bench::ocr_engine(args.core);
  if (!engine) return 1;
  if (args.core >= 0) {
    detection(*engine, pages, args.rounds, ("both pinned to core " + std::to_string(args.core)).c_str());
    return 0;
  }
  detection(*engine, pages, args.rounds, "all cores");
  deskew(pages, args.rounds);
  bench::print_pinned_run(argv[0], args.rounds, kDefaultCore);
  return 0;
}
