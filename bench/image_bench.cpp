// Decode a 12-megapixel JPEG, resize it to 1000 pixels wide with Lanczos3 and encode it at
// quality 88: our image core against libvips (`vips resize`, Debian libvips-tools) doing the same
// in the same run, both on one thread. Prints CPU times and their ratio; asserts nothing.
//
// The 12 MP photo is made at run time in a temporary folder: the team's street photo enlarged to
// 4000 x 3000 when it is present (VELMORA_BENCH_PHOTO or ../shared/models/street.jpg), else a
// synthetic scene. Light noise is added so that the file codes like a camera picture.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "bench_common.hpp"
#include "bench_photo.hpp"
#include "image/image.hpp"

// Times one image pipeline run in two places: inside this process, and in a child process that is
// started and waited for. The main routine writes its inputs to a temporary folder, then in every
// round runs our pipeline, the child on the same photo, and the child on a tiny picture. Each run
// returns its figures with a success flag. A failure of ours ends the bench, while a failed child
// round is just left out of the medians, so our figures still print when the other program is
// absent.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using velmora::bench::kPhotoWidth;
using velmora::bench::kPhotoHeight;
using namespace velmora::image;

constexpr std::uint32_t kTargetWidth = 1000;
constexpr int kQuality = 88;
constexpr int kRounds = 5;

using velmora::bench::cpu_seconds;

// The environment variable wins over the shared models folder; the path goes to the photo maker as
// it is, without a check here.
Image make_photo() {
  const char* env = std::getenv("VELMORA_BENCH_PHOTO");
  const std::string source = env != nullptr ? env : std::string(VELMORA_SHARED_MODELS) + "/street.jpg";
  return velmora::bench::twelve_megapixel_photo(source.c_str());
}

// Monotonic, so a change of the system clock cannot distort a measured span. Only the difference
// of two calls has a meaning.
double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Stream buffer iterators copy raw bytes and skip no whitespace. A file that cannot be opened
// gives an empty vector, not an error.
std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The flag turns true only as the last step of a run, so an early return marks failure and the
// other fields must then be ignored. Runs of the child process leave the three step times at zero.
struct Run {
  double cpu = 0;
  double wall = 0;
  std::size_t bytes = 0;
  bool ok = false;
  double decode = 0, resize = 0, encode = 0;  // CPU seconds of our steps
};

Run ours(const fs::path& in, const fs::path& out) {
  Run run;
  // Both clocks start before the file is read, so reading counts towards the decode step and the
  // total.
  const double c0 = cpu_seconds(), w0 = wall_seconds();
  const std::vector<std::uint8_t> bytes = read_bytes(in);
  auto photo = decode_image(bytes);
  if (!photo) return run;
  const double c1 = cpu_seconds();
  // Keeps the aspect ratio, computed in double and rounded to the nearest pixel: 3000 * 1000 /
  // 4000 gives 750.
  const auto h = static_cast<std::uint32_t>(std::lround(double(photo->height()) * kTargetWidth / photo->width()));
  auto small = resize_image(photo->view(), kTargetWidth, h, Filter::Lanczos3);
  if (!small) return run;
  const double c2 = cpu_seconds();
  auto jpeg = encode_jpeg(small->view(), kQuality);
  if (!jpeg) return run;
  const double c3 = cpu_seconds();
  run.decode = c1 - c0;
  run.resize = c2 - c1;
  run.encode = c3 - c2;
  // The write falls inside the total but outside the three steps, so these add up to less than the
  // total. The temporary stream is closed at the end of this statement, before the clocks are
  // read.
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
  run.cpu = cpu_seconds() - c0;
  run.wall = wall_seconds() - w0;
  run.bytes = jpeg->size();
  run.ok = true;
  return run;
}

Run vips(const fs::path& in, const fs::path& out, double scale) {
  Run run;
  // The bracketed suffix is how vips takes save options within a file name; it gives its JPEG
  // encoder the same quality number as ours.
  const std::string out_arg = out.string() + "[Q=" + std::to_string(kQuality) + "]";
  const std::string scale_arg = std::to_string(scale);
  std::vector<std::string> args = {"vips", "resize", in.string(), out_arg, scale_arg, "--kernel", "lanczos3"};
  // These pointers refer to the strings in args, which must stay alive and unchanged until the
  // spawn. The list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = {"VIPS_CONCURRENCY=1"};
  for (char** e = environ; *e != nullptr; ++e) {
    // Drops an inherited setting of this variable, matched as a prefix at position 0, so the child
    // sees just the value 1 put in first.
    if (std::string(*e).rfind("VIPS_CONCURRENCY=", 0) != 0) env_text.emplace_back(*e);
  }
  std::vector<char*> envp;
  // Taken only once env_text is complete, since a growing vector would move its strings and leave
  // the pointers dangling.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const double w0 = wall_seconds();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "vips", nullptr, nullptr, argv.data(), envp.data()) != 0) return run;
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, so CPU time from earlier rounds does not pile up.
  // An end by signal or a nonzero exit code counts as failure.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return run;
  run.wall = wall_seconds() - w0;
  run.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
  run.bytes = fs::file_size(out);
  run.ok = true;
  return run;
}

}  // namespace

int main() {
  // One thread for us too: the resampler would otherwise spread large pictures over the pool.
  const tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
  // A writable array, because mkdtemp replaces the X characters in place.
  char tmpl[] = "/tmp/velmora-image-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path dir = tmpl;
  const fs::path photo_path = dir / "photo.jpg";
  {
    // The block releases the full-size picture and its encoded bytes before the timed rounds
    // begin.
    const Image photo = make_photo();
    auto jpeg = encode_jpeg(photo.view(), 92);
    if (!jpeg) return 1;
    std::ofstream(photo_path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    std::printf("input: %ux%u JPEG, %zu bytes; target %u px wide, Lanczos3, quality %d; %d rounds, medians\n",
                kPhotoWidth, kPhotoHeight, jpeg->size(), kTargetWidth, kQuality, kRounds);
  }
  // vips is a separate process: its start-up, measured on a tiny picture, is shown apart.
  const fs::path tiny_path = dir / "tiny.jpg";
  {
    const Image tiny = *Image::filled(16, 16, PixelFormat::Rgb8, {90, 120, 150, 0});
    const Bytes jpeg = *encode_jpeg(tiny.view(), 90);
    std::ofstream(tiny_path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  }
  std::vector<double> vips_start;
  std::vector<double> our_cpu, our_wall, vips_cpu, vips_wall, decode, resize, encode;
  std::size_t our_bytes = 0, vips_bytes = 0;
  for (int i = 0; i < kRounds; ++i) {
    const Run a = ours(photo_path, dir / "ours.jpg");
    // The scale is 1000 / 4000 = 0.25, which matches the width our own pipeline asks for.
    const Run b = vips(photo_path, dir / "vips.jpg", double(kTargetWidth) / kPhotoWidth);
    const Run t = vips(tiny_path, dir / "vips_tiny.jpg", 0.5);
    // A failed start-up run is skipped without harming the main comparison.
    if (t.ok) vips_start.push_back(t.cpu);
    if (!a.ok) {
      std::printf("our pipeline failed\n");
      return 1;
    }
    our_cpu.push_back(a.cpu);
    our_wall.push_back(a.wall);
    decode.push_back(a.decode);
    resize.push_back(a.resize);
    encode.push_back(a.encode);
    our_bytes = a.bytes;
    if (b.ok) {
      vips_cpu.push_back(b.cpu);
      vips_wall.push_back(b.wall);
      vips_bytes = b.bytes;
    }
  }
  std::printf("ours:  cpu %.1f ms  wall %.1f ms  output %zu bytes\n", median(our_cpu) * 1e3, median(our_wall) * 1e3, our_bytes);
  std::printf("       read+decode %.1f ms, resize %.1f ms, encode %.1f ms\n", median(decode) * 1e3, median(resize) * 1e3,
              median(encode) * 1e3);
  if (vips_cpu.empty()) {
    std::printf("vips:  not run (is libvips-tools installed?)\n");
  } else {
    std::printf("vips:  cpu %.1f ms  wall %.1f ms  output %zu bytes (VIPS_CONCURRENCY=1, process start included)\n",
                median(vips_cpu) * 1e3, median(vips_wall) * 1e3, vips_bytes);
    std::printf("ratio ours/vips (cpu): %.2f\n", median(our_cpu) / median(vips_cpu));
    if (!vips_start.empty()) {
      const double start = median(vips_start);
      // Subtracting the start-up cost raises the ratio. With ours at 200 ms, vips at 250 ms and
      // start-up at 50 ms, 0.80 becomes 200 / 200 = 1.00.
      std::printf("vips start-up alone (16x16 picture): cpu %.1f ms; ratio without it: %.2f\n", start * 1e3,
                  median(our_cpu) / (median(vips_cpu) - start));
    }
  }
  fs::remove_all(dir);
  return 0;
}
