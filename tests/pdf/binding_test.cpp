// Where the engine library is found and what a library must offer. Each test runs in its own
// process (CTest starts one per test), and each sets the loader's search path it needs before its
// engine host starts.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "pdf/host/pdfium_binding.hpp"
#include "pdf/pdf.hpp"
#include "pdf_support.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::pdf_fixture;

// Tries to bind the engine from different models folders and checks which library is taken or
// which error comes back. The helper holds the engine lock for one attempt only and lets it go on
// return, while the binding itself stays in the slot. That is why a test can bind through it, lock
// the slot again and open a document to prove the library works. The loader's search path is set
// or cleared before the first attempt, since it decides whether there is a fallback.
Result<void> bind_in(pdf::PdfEngineSlot& slot, const fs::path& models) {
  pdf::PdfEngineGuard guard = pdf::lock_pdfium(slot);
  return pdf::ensure_pdfium_bound(guard, models);
}

TEST(PdfBinding, MissingEverywhereGivesTheTextUntilTheLibraryIsInstalled) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  ::unsetenv("LD_LIBRARY_PATH");
  testing::TempDir models;
  pdf::PdfEngineSlot slot;
  auto missing = bind_in(slot, models.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "PDF 엔진(libpdfium.so)을 찾을 수 없습니다. 프로젝트 루트에서 bash scripts/download_models.sh 를 "
            "실행하세요.");
  EXPECT_FALSE(bind_in(slot, models.path()));  // still unbound: every call tries again

  // The same slot is used again after two failures, so this also shows that a failed attempt
  // leaves nothing behind that blocks a later one.
  fs::copy_file(pdf::pdfium_library_path(testing::repo_models_dir()), pdf::pdfium_library_path(models.path()));
  auto bound = bind_in(slot, models.path());
  ASSERT_TRUE(bound) << bound.error();
  pdf::PdfPasswords passwords;
  pdf::PdfEngineGuard guard = pdf::lock_pdfium(slot);
  EXPECT_TRUE(pdf::open_pdf(guard, passwords, pdf_fixture("plain.pdf")));
}

TEST(PdfBinding, ABrokenLibraryInTheModelsFolderFallsBackToTheSearchPath) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  ::setenv("LD_LIBRARY_PATH", testing::repo_models_dir().c_str(), 1);
  testing::TempDir models;
  // The temporary stream closes at the end of this statement, so the broken file is complete on
  // disk before the binding reads it.
  std::ofstream(pdf::pdfium_library_path(models.path())) << "not a library";
  pdf::PdfEngineSlot slot;
  auto bound = bind_in(slot, models.path());
  ASSERT_TRUE(bound) << bound.error();
  pdf::PdfPasswords passwords;
  pdf::PdfEngineGuard guard = pdf::lock_pdfium(slot);
  EXPECT_TRUE(pdf::open_pdf(guard, passwords, pdf_fixture("plain.pdf")));
}

TEST(PdfBinding, ALibraryLackingOneFunctionIsALoadError) {
  // Binding straight at the path gives the precise reason, naming the missing function.
  auto stub = pdf::host::bind_pdfium_at(VELMORA_PDFIUM_STUB);
  ASSERT_FALSE(stub);
  EXPECT_NE(stub.error().find("missing function FPDFText_GetLooseCharBox"), std::string::npos) << stub.error();

  ::unsetenv("LD_LIBRARY_PATH");
  testing::TempDir models;
  // The stub takes the name the lookup expects. With the search path cleared there is no good
  // library to fall back to, and the caller gets the general text instead of the function's name.
  fs::copy_file(VELMORA_PDFIUM_STUB, pdf::pdfium_library_path(models.path()));
  pdf::PdfEngineSlot slot;
  auto bound = bind_in(slot, models.path());
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), pdf::kEngineMissing);
}

}  // namespace
}  // namespace velmora
