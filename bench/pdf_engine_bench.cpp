// Renders every page of the 50-page mixed fixture at 2000 pixels on the long side into memory,
// three ways in one run: the engine in this process (bound by name, as the host binds it), the
// engine through its host process (the way the program renders: pixels through shared memory),
// and Debian's `pdftoppm -scale-to 2000` writing PPM files into a RAM folder. Also times the first
// bind, in process and through a freshly started host. Prints wall times and ratios; asserts
// nothing. Needs models/libpdfium.so (scripts/download_models.sh) and poppler-utils.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/host/korean_face.hpp"
#include "pdf/host/pdfium_binding.hpp"
#include "pdf/pdf.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace host = velmora::pdf::host;
namespace pdf = velmora::pdf;

constexpr int kRounds = 3;
constexpr float kLongSide = 2000.0f;

double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The picture size the program renders a page at: 2000 pixels on the long side.
std::pair<int, int> picture_size(float w, float h) {
  float s = kLongSide / w;
  if (s * h > kLongSide) s = kLongSide / h;
  return {static_cast<int>(std::lround(w * s)), static_cast<int>(std::lround(h * s))};
}

// Block reads from the opened file, as the program's engine reads documents.
int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
  const int fd = *static_cast<int*>(param);
  return pread(fd, buffer, size, static_cast<off_t>(position)) == static_cast<ssize_t>(size) ? 1 : 0;
}

double in_process(const host::PdfiumFunctions& fn, const fs::path& file) {
  const double start = wall_seconds();
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  FPDF_FILEACCESS access{static_cast<unsigned long>(fs::file_size(file)), read_block, &fd};
  FPDF_DOCUMENT doc = fn.FPDF_LoadCustomDocument(&access, nullptr);
  if (doc == nullptr) return -1;
  const int pages = fn.FPDF_GetPageCount(doc);
  for (int i = 0; i < pages; ++i) {
    FPDF_PAGE page = fn.FPDF_LoadPage(doc, i);
    const auto [w, h] = picture_size(fn.FPDF_GetPageWidthF(page), fn.FPDF_GetPageHeightF(page));
    FPDF_BITMAP bitmap = fn.FPDFBitmap_CreateEx(w, h, host::kBitmapBgra, nullptr, 0);
    fn.FPDFBitmap_FillRect(bitmap, 0, 0, w, h, 0xFFFFFFFFul);
    fn.FPDF_RenderPageBitmap(bitmap, page, 0, 0, w, h, 0, host::kRenderAnnot | host::kRenderReverseBytes);
    // Read out as the program does: rows into a new picture of its own.
    const auto* pixels = static_cast<const std::uint8_t*>(fn.FPDFBitmap_GetBuffer(bitmap));
    const int stride = fn.FPDFBitmap_GetStride(bitmap);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
      std::memcpy(out.data() + static_cast<std::size_t>(y) * w * 4, pixels + static_cast<std::size_t>(y) * stride,
                  static_cast<std::size_t>(w) * 4);
    }
    fn.FPDFBitmap_Destroy(bitmap);
    fn.FPDF_ClosePage(page);
  }
  fn.FPDF_CloseDocument(doc);
  close(fd);
  return wall_seconds() - start;
}

double through_host(pdf::PdfEngineSlot& slot, const fs::path& models, const fs::path& file) {
  pdf::PdfPasswords passwords;
  const double start = wall_seconds();
  pdf::PdfEngineGuard guard = pdf::lock_pdfium(slot);
  if (!pdf::ensure_pdfium_bound(guard, models)) return -1;
  auto doc = pdf::open_pdf(guard, passwords, file.string());
  if (!doc) return -1;
  const int pages = *pdf::pdf_page_count(*doc);
  for (int i = 0; i < pages; ++i) {
    auto page = pdf::load_pdf_page(*doc, i);
    if (!page) return -1;
    const auto [w, h] = picture_size(page->width(), page->height());
    if (!pdf::render_page_pixels(*page, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h))) return -1;
  }
  return wall_seconds() - start;
}

double run_pdftoppm(const fs::path& file, const fs::path& out_dir) {
  fs::remove_all(out_dir);
  fs::create_directories(out_dir);
  const std::string prefix = (out_dir / "p").string();
  const std::string input = file.string();
  std::vector<char*> argv{const_cast<char*>("pdftoppm"), const_cast<char*>("-scale-to"), const_cast<char*>("2000"),
                          const_cast<char*>(input.c_str()), const_cast<char*>(prefix.c_str()), nullptr};
  const double start = wall_seconds();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "pdftoppm", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = wall_seconds() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

double best(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main() {
  const fs::path models = VELMORA_REPO_MODELS_DIR;
  const fs::path file = fs::path(VELMORA_FIXTURES_DIR) / "pdf" / "mixed50.pdf";
  const fs::path ram = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path out_dir = ram / ("velmora-bench-ppm-" + std::to_string(getpid()));

  const double bind_start = wall_seconds();
  auto bound = host::bind_pdfium_at(pdf::pdfium_library_path(models));
  if (!bound) {
    std::fprintf(stderr, "pdf_engine_bench: %s\n", bound.error().c_str());
    return 1;
  }
  auto engine = host::install_pdfium_bindings(std::move(bound).value());
  host::use_korean_face(engine->fn(), models / host::kKoreanFaceFileName);
  const double bind_in_process = wall_seconds() - bind_start;

  pdf::PdfEngineSlot slot;
  double bind_host = 0;
  {
    const double start = wall_seconds();
    pdf::PdfEngineGuard guard = pdf::lock_pdfium(slot);
    if (!pdf::ensure_pdfium_bound(guard, models)) {
      std::fprintf(stderr, "pdf_engine_bench: the engine host did not bind\n");
      return 1;
    }
    bind_host = wall_seconds() - start;
  }

  std::vector<double> local, hosted, poppler;
  for (int r = 0; r < kRounds; ++r) {
    local.push_back(in_process(engine->fn(), file));
    hosted.push_back(through_host(slot, models, file));
    poppler.push_back(run_pdftoppm(file, out_dir));
  }
  fs::remove_all(out_dir);
  std::printf("first bind: in process %.1f ms, engine host started and bound %.1f ms\n", bind_in_process * 1e3,
              bind_host * 1e3);
  std::printf("50 pages at 2000 px (best of %d): in process %.3f s, through the host %.3f s, pdftoppm %.3f s\n",
              kRounds, best(local), best(hosted), best(poppler));
  std::printf("in process / pdftoppm = %.2fx; host / in process = %.2fx; host / pdftoppm = %.2fx\n",
              best(local) / best(poppler), best(hosted) / best(local), best(hosted) / best(poppler));
  return 0;
}
