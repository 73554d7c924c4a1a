// The recognition corpus (tests/fixtures/corpus, written by make_corpus.py): receipts, statements
// and tax invoices printed glyph by glyph to PDF as a browser does (one receipt also on pages
// turned by /Rotate), and phone-photo readings of the same kinds, each through the whole per-file
// pipeline against its true fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "recognize/recognize.hpp"
#include "engine/model_category.hpp"
#include "engine/model_output.hpp"
#include "engine/ocr.hpp"
#include "image/image.hpp"
#include "pdf/pdf_support.hpp"
#include "support/fake_model.hpp"
#include "support/fixed_clock.hpp"
#include "support/temp_dir.hpp"

namespace velmora::recognize {
namespace {

using records::ExtractedFields;
using records::LineItem;
using records::ProcessResult;
namespace fs = std::filesystem;

const testing::FixedClock kClock(testing::local_noon(2024, 6, 15));
const fs::path kCorpus = fs::path(VELMORA_FIXTURES_DIR) / "corpus";

nlohmann::json read_json(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in);
}

// The page picture of a corpus PDF, rendered with its text layer into `dir`.
std::string render_first_page(testing::BoundEngine& engine, const fs::path& pdf, const fs::path& dir) {
  std::string page;
  engine.with_document(pdf.string(), [&](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    auto loaded = pdf::load_pdf_page(doc, 0);
    ASSERT_TRUE(loaded) << loaded.error();
    auto path = pdf::render_pdf_page(*loaded, 0, dir);
    ASSERT_TRUE(path) << path.error();
    page = *path;
  });
  return page;
}

// A sharp picture for the photo readings, so the blur check stays quiet.
std::string photo_file(const fs::path& dir) {
  auto picture = *image::Image::filled(400, 560, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  for (std::uint32_t y = 0; y < picture.height(); ++y) {
    for (std::uint32_t x = 0; x < picture.width(); ++x) {
      if ((x / 4 + y / 4) % 2 == 0) std::fill_n(picture.row(y) + x * 3, 3, 0);
    }
  }
  const fs::path path = dir / "photo.png";
  EXPECT_TRUE(image::save_image(picture.view(), path));
  return path.string();
}

std::vector<records::OcrLine> photo_reading(const nlohmann::json& lines) {
  std::vector<records::OcrLine> out;
  for (const auto& l : lines) {
    out.push_back({l.at("text").get<std::string>(), l.at("confidence").get<float>(), l.at("x1").get<float>(),
                   l.at("y1").get<float>(), l.at("x2").get<float>(), l.at("y2").get<float>()});
  }
  return out;
}

std::optional<std::int64_t> amount(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<std::int64_t>();
}

TEST(RecognitionCorpus, EveryDocumentGivesItsTrueFields) {
  const nlohmann::json truth = read_json(kCorpus / "truth.json");
  ASSERT_EQ(truth.at("documents").size(), 19u);
  testing::BoundEngine engine;
  for (const auto& doc : truth.at("documents")) {
    const std::string file = doc.at("file").get<std::string>();
    SCOPED_TRACE(file);
    const nlohmann::json& want = doc.at("fields");
    testing::TempDir dir;
    testing::FakeModel model(engine::ModelCategory::Ocr);
    std::string path;
    if (doc.at("source") == "pdf") {
      if (!testing::pdfium_installed()) continue;  // the PDF engine reads these; without it, the photos only
      path = render_first_page(engine, kCorpus / file, dir.path());
    } else {
      path = photo_file(dir.path());
      std::vector<records::OcrLine> lines = photo_reading(read_json(kCorpus / file));
      engine::OcrOutput reading;
      reading.text = engine::join_ocr_lines(lines);
      reading.confidence = 0.95f;
      reading.lines = std::move(lines);
      model.answer_file(path, reading);
    }
    ProcessResult result = new_error_result(model, path);
    auto done = process_file(model, path, result, kClock);
    ASSERT_TRUE(done) << done.error();
    ASSERT_TRUE(result.fields);
    const ExtractedFields& f = *result.fields;
    EXPECT_EQ(result.text_source, doc.at("source") == "pdf" ? "pdf" : "ocr");
    EXPECT_EQ(f.doc_type, doc.at("kind").get<std::string>());
    EXPECT_EQ(f.vendor, want.at("vendor").get<std::string>());
    EXPECT_EQ(f.biz_no, want.at("biz_no").get<std::string>());
    EXPECT_EQ(f.doc_date, want.at("doc_date").get<std::string>());
    EXPECT_EQ(f.supply_amount, amount(want.at("supply_amount")));
    EXPECT_EQ(f.vat_amount, amount(want.at("vat_amount")));
    EXPECT_EQ(f.total_amount, amount(want.at("total_amount")));
    std::vector<std::optional<std::int64_t>> items;
    for (const LineItem& item : f.items) items.push_back(item.amount);
    std::vector<std::optional<std::int64_t>> true_items;
    for (const auto& a : want.at("items")) true_items.push_back(amount(a));
    EXPECT_EQ(items, true_items);
    EXPECT_EQ(f.card_approval, want.value("card_approval", ""));
    EXPECT_EQ(f.approval_no, want.value("approval_no", ""));
    if (want.contains("payment_method")) {
      EXPECT_EQ(f.payment_method, want.at("payment_method").get<std::string>());
    }
    // True documents raise no doubt about their total.
    EXPECT_EQ(std::count(f.suspects.begin(), f.suspects.end(), "total_amount"), 0) << ::testing::PrintToString(f.warnings);
  }
}

}  // namespace
}  // namespace velmora::recognize
