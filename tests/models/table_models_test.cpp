// Table extraction with the installed OCR models: a typed Latin and digit table, rendered to a
// picture by the PDF engine, read back into its grid.
#include <atomic>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "engine/onnx_engine.hpp"
#include "pdf/pdf.hpp"
#include "support/ocr_models.hpp"
#include "support/real_models.hpp"
#include "support/temp_dir.hpp"
#include "support/typed_tables.hpp"
#include "table/scan_tables.hpp"

namespace velmora::table {
namespace {

namespace fs = std::filesystem;

// Saves a typed table as a one-page PDF, renders that page to a picture and has scan_tables read
// the picture through the OCR runner, then compares the grid with the rows that were typed. TMPDIR
// is changed only around the scan.
TEST(RealOcrTables, ATablePictureReadsIntoItsGrid) {
  const fs::path models = VELMORA_REPO_MODELS_DIR;
  if (!testing::real_file_present(testing::installed_ocr_card()) ||
      !testing::real_file_present(pdf::pdfium_library_path(models))) {
    GTEST_SKIP() << "OCR models or PDF engine not installed (bash scripts/download_models.sh)";
  }
  auto loaded = testing::installed_ocr_engine();
  ASSERT_TRUE(loaded) << loaded.error().display();
  const std::atomic<bool> fine_detection{false};
  const engine::EngineModelRunner runner(std::make_shared<const engine::OnnxEngine>(std::move(*loaded)),
                                         fine_detection);

  testing::TempDir dir;
  const testing::TypedTable table = testing::typed_table(0, 12);
  const fs::path document = dir / "table.pdf";
  testing::save_test_pdf(document, {{table.content}});
  pdf::PdfEngineSlot slot;
  pdf::PdfPasswords passwords;
  const pdf::PdfEnv env{slot, passwords, models};
  auto pictures = pdf::pdf_pages_to_images(env, document.string(), dir / "pages");
  ASSERT_TRUE(pictures) << pictures.error();
  // Guards the front() call below, which is undefined on an empty list.
  ASSERT_EQ(pictures->size(), 1u);

  // The scan's work folder goes into the test's folder.
  const char* old_tmpdir = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the string getenv returned; afterwards the old pointer is
  // only compared with null.
  const std::string kept = old_tmpdir != nullptr ? old_tmpdir : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  auto scanned = scan_tables(runner, env, pictures->front());
  // Restored before the assertions, since a failing ASSERT returns at once and would leave TMPDIR
  // changed for later tests. A variable that was unset is removed again, not set to an empty
  // string.
  if (old_tmpdir != nullptr) setenv("TMPDIR", kept.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_TRUE(scanned) << scanned.error();
  ASSERT_EQ(scanned->pages.size(), 1u);
  EXPECT_EQ(scanned->pages[0].source, "ocr");
  EXPECT_GE(testing::cell_accuracy(table.rows, scanned->pages[0].rows), 0.9);
}

}  // namespace
}  // namespace velmora::table
