// The recognition corpus (tests/fixtures/corpus, written by make_corpus.py): receipts, statements
// and tax invoices printed glyph by glyph to PDF as a browser does (one receipt also on pages
// turned by /Rotate), and phone-photo readings of the same kinds, each through the whole per-file
// pipeline against its true fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "recognize/recognize.hpp"
#include "engine/model_category.hpp"
#include "support/fake_model.hpp"
#include "support/fixed_clock.hpp"
#include "support/recognized_docs.hpp"
#include "support/temp_dir.hpp"

namespace velmora::recognize {
namespace {

using records::ExtractedFields;
using records::LineItem;
using records::ProcessResult;
namespace fs = std::filesystem;

const testing::FixedClock kClock(testing::local_noon(2024, 6, 15));
const fs::path kCorpus = fs::path(VELMORA_FIXTURES_DIR) / "corpus";

std::optional<std::int64_t> amount(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  return v.get<std::int64_t>();
}

TEST(RecognitionCorpus, EveryDocumentGivesItsTrueFields) {
  const nlohmann::json truth = testing::read_json_document(kCorpus / "truth.json");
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
      const std::vector<std::string> pages = testing::render_pages(engine, kCorpus / file, dir.path(), 1);
      ASSERT_EQ(pages.size(), 1u);
      path = pages.front();
    } else {
      path = testing::sharp_photo_file(dir.path());
      testing::answer_with_lines(model, path, testing::photo_reading(testing::read_json_document(kCorpus / file)));
    }
    ProcessResult result = new_error_result(model, path);
    auto done = process_file(model, path, result, kClock);
    ASSERT_TRUE(done) << done.error();
    ASSERT_TRUE(result.fields);
    const ExtractedFields& f = *result.fields;
    EXPECT_EQ(result.text_source, doc.at("source") == "pdf" ? records::TextSource::Text : records::TextSource::Ocr);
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
