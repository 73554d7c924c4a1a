// Masking of pictures and PDFs as the page runs it, against peers run in the same process:
// - mask_scan + mask_save of a generated 20-page text-layer PDF, against Ghostscript making an
//   image-only copy (pdfimage24) at the resolution of our page renders (target at most 1.5x);
// - mask_save of a 12 MP JPEG to PNG, against `vips copy in.jpg out.png` (target at most 1.2x).
// Prints median wall times and ratios; asserts nothing.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "mask/mask.hpp"
#include "support/ocr_models.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace mask = velmora::mask;
using velmora::Result;
using velmora::fail;
constexpr int kRounds = 3;
constexpr int kPages = 20;
// Our page pictures are 2000 pixels on the long side: 2000 / 842 points x 72.
constexpr int kRenderDpi = 171;

double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Median seconds of `run`; negative when a round fails.
double median_seconds(const std::function<bool()>& run) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    const double t0 = wall_seconds();
    if (!run()) return -1;
    times.push_back(wall_seconds() - t0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// A PDF of A4 pages full of Helvetica lines, each with a phone number.
std::string text_pdf(int pages) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int p = 0; p < pages; ++p) {
    std::string content;
    for (int k = 0; k < 45; ++k) {
      content += fmt::format("BT /F1 11 Tf 60 {} Td (Order {} of page {}: call 010-{:04}-{:04} today) Tj ET\n",
                             790 - 16 * k, k + 1, p + 1, 1000 + p, 2000 + k);
    }
    const std::size_t page_obj = objects.size() + 1;
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.28 841.89] "
                                  "/Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
                                  page_obj + 1));
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    kids += fmt::format("{} 0 R ", page_obj);
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages);
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (const std::size_t off : offsets) out += fmt::format("{:010} 00000 n \n", off);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

// A 4000 x 3000 photo-like picture: smooth gradients with fine detail.
velmora::image::Image photo() {
  auto p = velmora::image::Image::create(4000, 3000, velmora::image::PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < 3000; ++y) {
    std::uint8_t* row = p->row(y);
    for (std::uint32_t x = 0; x < 4000; ++x) {
      row[x * 3] = static_cast<std::uint8_t>(x / 16 + (x * y) % 7);
      row[x * 3 + 1] = static_cast<std::uint8_t>(y / 12 + (x ^ y) % 5);
      row[x * 3 + 2] = static_cast<std::uint8_t>((x + y) / 28);
    }
  }
  return std::move(*p);
}

void report(const char* what, double ours, double peer, const char* peer_name, double target) {
  std::printf("%s: ours %.0f ms, %s %.0f ms, ratio %.2f (target at most %.1f)\n", what, ours * 1000, peer_name,
              peer * 1000, ours / peer, target);
}

}  // namespace

int main() {
  velmora::testing::TempDir dir;
  velmora::pdf::PdfEngineSlot slot;
  velmora::pdf::PdfPasswords passwords;
  const velmora::pdf::PdfEnv pdf_env{slot, passwords, VELMORA_REPO_MODELS_DIR};
  velmora::pii::NerSlot ner;
  const velmora::engine::ModelsDir models = velmora::engine::ModelsDir::fixed(dir / "no-models");
  auto engine = velmora::testing::installed_ocr_engine();
  if (!engine) {
    std::fprintf(stderr, "mask_bench: %s\n", engine.error().display().c_str());
    return 1;
  }
  const std::atomic<bool> fine{false};
  const velmora::engine::EngineModelRunner runner(
      std::make_shared<const velmora::engine::OnnxEngine>(std::move(*engine)), fine);

  const fs::path pdf = dir / "orders.pdf";
  if (!velmora::files::atomic_write(pdf, text_pdf(kPages))) return 1;
  std::size_t findings = 0;
  const double ours_pdf = median_seconds([&] {
    // A fresh work folder every round, as every scan of the page makes one.
    const fs::path work = velmora::pdf::new_pdf_temp_dir();
    auto doc = mask::mask_scan_job(pdf.string(), {}, &runner, mask::ScanEnv{pdf_env, ner, models}, work);
    if (!doc) std::fprintf(stderr, "mask_bench: scan: %s\n", doc.error().c_str());
    Result<std::string> saved = doc ? mask::mask_save_job(*doc, dir / "orders_masked.pdf", pdf_env)
                                    : Result<std::string>(fail(doc.error()));
    if (doc && !saved) std::fprintf(stderr, "mask_bench: save: %s\n", saved.error().c_str());
    if (doc) findings = mask::findings_on(*doc);
    std::error_code ec;
    fs::remove_all(work, ec);  // the page pictures are the save's input
    return static_cast<bool>(saved);
  });
  const double gs = median_seconds([&] {
    return velmora::testing::run_program({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfimage24",
                                          fmt::format("-r{}", kRenderDpi), "-o", (dir / "gs.pdf").string(),
                                          pdf.string()})
               .exit_code == 0;
  });
  if (ours_pdf < 0 || gs < 0) {
    std::fprintf(stderr, "mask_bench: the PDF round failed (is ghostscript installed?)\n");
    return 1;
  }
  report(fmt::format("{}-page text PDF, scan + save ({} boxes)", kPages, findings).c_str(), ours_pdf, gs,
         "gs pdfimage24", 1.5);

  const fs::path jpeg = dir / "photo.jpg";
  auto encoded = velmora::image::encode_jpeg(photo().view(), 90);
  if (!encoded || !velmora::files::atomic_write(jpeg, std::string(encoded->begin(), encoded->end()))) return 1;
  const mask::MaskDoc doc{jpeg.string(), "photo.jpg", false,
                          {{jpeg.string(), 4000, 3000, velmora::records::TextSource::Ocr, {{{"phone", 0.1f, 0.1f, 0.3f, 0.15f, true}, "", ""}}}},
                          {}};
  const double ours_png = median_seconds([&] { return static_cast<bool>(mask::mask_save_job(doc, dir / "ours.png", pdf_env)); });
  const double vips = median_seconds([&] {
    return velmora::testing::run_program({"vips", "copy", jpeg.string(), (dir / "vips.png").string()}).exit_code == 0;
  });
  if (ours_png < 0 || vips < 0) {
    std::fprintf(stderr, "mask_bench: the picture round failed (is libvips-tools installed?)\n");
    return 1;
  }
  report("12 MP JPEG to PNG, save", ours_png, vips, "vips copy", 1.2);
  return 0;
}
