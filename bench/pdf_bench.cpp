// Converts the 50-page mixed fixture into page pictures with text layers the way `pdf_to_images`
// does (engine host, PNG at 2000 pixels on the long side, text layers), against Debian's
// `pdftoppm -png -scale-to 2000` followed by `pdftotext -bbox` on the same file, in one run and
// into the same temporary folder. Prints wall times and their ratio; asserts nothing. Needs
// models/libpdfium.so (scripts/download_models.sh) and poppler-utils.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/pdf.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace pdf = velmora::pdf;

constexpr int kRounds = 3;

double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ours(pdf::PdfEnv env, const fs::path& file) {
  const fs::path folder = pdf::new_pdf_temp_dir();
  const double start = wall_seconds();
  auto pages = pdf::pdf_pages_to_images(env, file.string(), folder);
  const double took = wall_seconds() - start;
  fs::remove_all(folder);
  return pages ? took : -1;
}

double poppler(const fs::path& file) {
  const fs::path folder = fs::temp_directory_path() / ("velmora-bench-poppler-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const double start = wall_seconds();
  const bool ok = run({"pdftoppm", "-png", "-scale-to", "2000", file.string(), (folder / "page").string()}) &&
                  run({"pdftotext", "-bbox", file.string(), (folder / "text.html").string()});
  const double took = wall_seconds() - start;
  fs::remove_all(folder);
  return ok ? took : -1;
}

}  // namespace

int main() {
  const fs::path file = fs::path(VELMORA_FIXTURES_DIR) / "pdf" / "mixed50.pdf";
  pdf::PdfEngineSlot slot;
  pdf::PdfPasswords passwords;
  const pdf::PdfEnv env{slot, passwords, VELMORA_REPO_MODELS_DIR};
  std::vector<double> a, b;
  for (int r = 0; r < kRounds; ++r) {
    a.push_back(ours(env, file));
    b.push_back(poppler(file));
  }
  if (*std::min_element(a.begin(), a.end()) < 0 || *std::min_element(b.begin(), b.end()) < 0) {
    std::fprintf(stderr, "pdf_bench: a run failed (is libpdfium.so installed, and poppler-utils?)\n");
    return 1;
  }
  const double best_a = *std::min_element(a.begin(), a.end());
  const double best_b = *std::min_element(b.begin(), b.end());
  std::printf("pdf_to_images of 50 mixed pages (best of %d): %.3f s; pdftoppm -png + pdftotext -bbox: %.3f s; "
              "ratio %.2fx\n",
              kRounds, best_a, best_b, best_a / best_b);
  return 0;
}
