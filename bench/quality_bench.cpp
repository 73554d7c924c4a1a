// Sharpness of a decoded 12-megapixel photo: our sharpness_score against Python OpenCV (resize to
// a 1000-pixel long side with INTER_LINEAR, grey, 64-bit Laplacian, variance) on the same picture
// in the same run. Decoding is excluded on both sides; both run on one thread. Prints median CPU
// times per call and their ratio; asserts nothing. The OpenCV side needs Debian's python3-opencv.
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "bench_common.hpp"
#include "bench_photo.hpp"
#include "engine/quality.hpp"
#include "image/image.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace velmora;

constexpr int kRounds = 15;

// Runs the OpenCV anchor and returns its output line, or "" when it could not run.
std::string run_anchor(const fs::path& picture) {
  const fs::path script = fs::path(VELMORA_BENCH_ANCHORS) / "sharpness_opencv.py";
  const fs::path out = picture.parent_path() / "anchor.txt";
  // Debian's interpreter, which python3-opencv installs into, before any other on PATH.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::vector<std::string> args = {python, script.string(), picture.string(), std::to_string(kRounds)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return "";
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

int main() {
  const tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
  char tmpl[] = "/tmp/velmora-quality-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  const char* env = std::getenv("VELMORA_BENCH_PHOTO");
  const std::string source = env != nullptr ? env : std::string(VELMORA_SHARED_MODELS) + "/street.jpg";
  const image::Image photo = bench::twelve_megapixel_photo(source.c_str());
  // PNG, so both sides measure the very same pixels.
  const fs::path picture = dir / "photo.png";
  {
    const auto png = image::encode_png(photo.view());
    if (!png) return 1;
    std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }

  std::vector<double> ours;
  double score = 0;
  for (int i = 0; i < kRounds; ++i) {
    const double c0 = bench::cpu_seconds();
    score = engine::sharpness_score(photo.view());
    ours.push_back(bench::cpu_seconds() - c0);
  }
  std::printf("ours:   cpu %.2f ms per call (median of %d), score %.3f\n", median(ours) * 1e3, kRounds, score);

  const std::string anchor = run_anchor(picture);
  double theirs = 0;
  if (anchor.empty() || std::sscanf(anchor.c_str(), "cpu_ms %lf", &theirs) != 1 || theirs <= 0) {
    std::printf("opencv: not run (is python3-opencv installed?)\n");
  } else {
    std::printf("opencv: %s\n", anchor.c_str());
    std::printf("ratio ours/opencv (cpu): %.2f (target at most 1.5)\n", median(ours) * 1e3 / theirs);
  }
  fs::remove_all(dir);
  return 0;
}
