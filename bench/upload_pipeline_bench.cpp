// One 12-megapixel phone photo through the per-file recognition pipeline with a stand-in model:
// the phone's decode and quality tip, then the pipeline up to the fields and the blur check. The
// path of today (`process_image` on the picture the upload decoded) against the earlier one kept
// here as it was: the staged file read and decoded again, the upright picture encoded to PNG, the
// flattened page written as PNG and read back, the model and the sharpness check each decoding
// those bytes once more. Both in the same run, on the same bytes.
//
//   upload_pipeline_bench [rounds]
//
// Prints, per path, the pictures decoded per photo (libjpeg-turbo and libpng calls, counted by
// wrapping them at link time) and the wall time (minimum and median). The photo is a ruled page on
// a desk, as a phone in portrait writes it: stored sideways with EXIF orientation 6. The model
// answers at once with a fixed receipt reading, so the figures are the pipeline's own.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_photo.hpp"
#include "engine/flatten.hpp"
#include "engine/flatten_steps.hpp"
#include "engine/model_runner.hpp"
#include "engine/ocr.hpp"
#include "extract/extract.hpp"
#include "image/image.hpp"
#include "pdf/pdf.hpp"
#include "phone/phone.hpp"
#include "recognize/recognize.hpp"
#include "recognize/record_parts.hpp"
#include "records/records.hpp"
#include "support/exif_tags.hpp"
#include "support/fixed_clock.hpp"
#include "support/page_photo.hpp"
#include "util/files.hpp"
#include "util/time.hpp"

namespace {

std::atomic<int> g_decodes{0};

}  // namespace

// Every decode of the image library ends in one of these two calls (RGB JPEG and PNG).
extern "C" {
int __real_tjDecompress2(void* handle, const unsigned char* jpeg, unsigned long size, unsigned char* out, int width,
                         int pitch, int height, int format, int flags);
int __wrap_tjDecompress2(void* handle, const unsigned char* jpeg, unsigned long size, unsigned char* out, int width,
                         int pitch, int height, int format, int flags) {
  ++g_decodes;
  return __real_tjDecompress2(handle, jpeg, size, out, width, pitch, height, format, flags);
}
void __real_png_read_image(void* png, unsigned char** rows);
void __wrap_png_read_image(void* png, unsigned char** rows) {
  ++g_decodes;
  __real_png_read_image(png, rows);
}
}

namespace {

namespace fs = std::filesystem;
using namespace velmora;

class StandInModel final : public engine::ModelRunner {
 public:
  StandInModel() {
    card_.model_id = "stand-in";
    card_.category = engine::ModelCategory::Ocr;
    reading_.lines = {{"영수증", 0.95f, 0.30f, 0.10f, 0.70f, 0.14f},
                      {"상호: 벤치상점", 0.93f, 0.15f, 0.20f, 0.85f, 0.24f},
                      {"거래일자: 2024-03-01", 0.92f, 0.15f, 0.30f, 0.85f, 0.34f},
                      {"합계: 12,000원", 0.94f, 0.15f, 0.70f, 0.85f, 0.74f}};
    reading_.text = engine::join_ocr_lines(reading_.lines);
    reading_.confidence = 0.93f;
  }
  const engine::ModelMetadata& card() const override { return card_; }
  using engine::ModelRunner::run;
  engine::EngineResult<engine::ModelOutput> run(const image::ImageView&) const override {
    return engine::ModelOutput{reading_};
  }

 private:
  engine::ModelMetadata card_;
  engine::OcrOutput reading_;
};

image::Bytes phone_photo() {
  const image::Image page = testing::ruled_page(2100, 2970, 90, 6, 232, 60);
  const engine::Quad quad = {engine::QuadPoint{1150, 260}, {2950, 380}, {3150, 2780}, {900, 2650}};
  image::Image photo = testing::page_photo(page.view(), bench::kPhotoWidth, bench::kPhotoHeight, quad, 75);
  std::mt19937 rng(12345);
  std::normal_distribution<float> noise(0.0f, 4.0f);
  for (std::uint8_t& v : photo.pixels()) v = static_cast<std::uint8_t>(std::clamp(v + noise(rng), 0.0f, 255.0f));
  return testing::with_exif(*image::encode_jpeg(photo.view(), 92), 6, false);
}

image::Bytes as_bytes(const std::string& s) { return image::Bytes(s.begin(), s.end()); }

// The earlier pipeline of a picture file, step for step as it was (the model's output is not looked
// at beyond the OCR lines; both paths get the same reading).
records::ExtractedFields earlier_process_file(const engine::ModelRunner& model, const fs::path& file,
                                                const timeutil::Clock& clock, fs::path& flat_dir) {
  image::Bytes bytes = as_bytes(*files::read_all(file));
  auto opened = image::open_image(file);
  image::Image picture = std::move(opened->image);
  if (opened->oriented) bytes = *image::encode_png(picture.view());
  if (auto flat = engine::flatten_document(picture.view())) {
    flat_dir = pdf::new_pdf_temp_dir();
    (void)pdf::create_pdf_work_dir(flat_dir);
    const fs::path flat_path = flat_dir / "flat.png";
    (void)image::save_image(flat->view(), flat_path);
    bytes = as_bytes(*files::read_all(flat_path));
    picture = std::move(*flat);
  }
  auto output = model.run(bytes);
  auto& text = std::get<engine::OcrOutput>(*output);
  records::ExtractedFields fields = extract::parse_receipt_fields(text.lines, clock);
  if (auto seen = image::decode_image(bytes)) {
    if (recognize::crop_sharpness(seen->view(), 0.15f, 0.10f, 0.85f, 0.74f) < 15.0) fields.quality = "흐림";
  }
  return fields;
}

struct Figures {
  int decodes = 0;
  std::vector<double> seconds;
};

template <typename Path>
void measure(Figures& figures, Path&& path) {
  g_decodes = 0;
  const auto start = std::chrono::steady_clock::now();
  path();
  figures.seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  figures.decodes = g_decodes.load();
}

void print(const char* name, Figures f) {
  std::sort(f.seconds.begin(), f.seconds.end());
  std::printf("%-34s decodes/photo %d   min %7.1f ms   median %7.1f ms\n", name, f.decodes, f.seconds.front() * 1e3,
              f.seconds[f.seconds.size() / 2] * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const image::Bytes body = phone_photo();
  const fs::path work = fs::path(VELMORA_BENCH_WORK) / "upload_pipeline_bench.work";
  fs::create_directories(work);
  const fs::path staged = work / "upload.jpg";
  if (!files::atomic_write(staged, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))) {
    std::printf("cannot write %s\n", staged.c_str());
    return 1;
  }
  std::printf("photo: %zu KB JPEG, %ux%u stored sideways (EXIF 6); %d rounds\n", body.size() / 1024,
              bench::kPhotoWidth, bench::kPhotoHeight, rounds);

  const StandInModel model;
  const testing::FixedClock clock(testing::local_noon(2024, 3, 5));
  Figures earlier, now;
  for (int round = 0; round < rounds; ++round) {
    fs::path flat_dir;
    measure(earlier, [&] {
      {
        const auto picture = image::decode_image(body);
        (void)phone::quality_tip(picture->view());
      }
      (void)earlier_process_file(model, staged, clock, flat_dir);
    });
    fs::remove_all(flat_dir);
    records::ProcessResult result;
    measure(now, [&] {
      auto opened = image::open_image_bytes(body);
      (void)phone::quality_tip(opened->image.view());
      result = recognize::process_image_timed(model, staged, std::move(opened->image), clock);
    });
    if (result.view_path) fs::remove_all(fs::path(*result.view_path).parent_path());
    if (result.error) std::printf("pipeline error: %s\n", result.error->c_str());
  }
  print("earlier (file read and re-decoded)", earlier);
  print("now (the decoded picture)", now);
  fs::remove_all(work);
  return 0;
}
