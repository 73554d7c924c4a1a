#pragma once
// What the PDF tests share: the fixture files, the real engine library (installed by
// scripts/download_models.sh; a test without it skips, or fails under CI) and an engine slot with
// its password map.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "pdf/pdf.hpp"
#include "support/real_models.hpp"

namespace velmora::testing {

inline std::string pdf_fixture(const std::string& name) {
  return (std::filesystem::path(VELMORA_FIXTURES_DIR) / "pdf" / name).string();
}

// What a test that needs the engine says when it skips.
inline constexpr const char* kNoPdfEngine = "no PDF engine: run bash scripts/download_models.sh";

inline std::filesystem::path repo_models_dir() { return VELMORA_REPO_MODELS_DIR; }

inline bool pdfium_installed() { return real_file_present(pdf::pdfium_library_path(repo_models_dir())); }

// Gives a test application's models folder the repository's engine library.
inline void link_repo_pdf_engine(const std::filesystem::path& models_dir) {
  std::filesystem::create_directories(models_dir);
  std::filesystem::create_symlink(pdf::pdfium_library_path(repo_models_dir()), pdf::pdfium_library_path(models_dir));
}

// One engine slot bound to the repository's library.
struct BoundEngine {
  pdf::PdfEngineSlot slot;
  pdf::PdfPasswords passwords;

  // Opens `path` under a fresh hold of the engine lock and hands the document to `use`.
  template <class Use>
  void with_document(const std::string& path, Use&& use) {
    pdf::PdfEngineGuard guard = pdf::lock_pdfium(slot);
    auto bound = pdf::ensure_pdfium_bound(guard, repo_models_dir());
    ASSERT_TRUE(bound) << bound.error();
    auto doc = pdf::open_pdf(guard, passwords, path);
    ASSERT_TRUE(doc) << path << ": " << doc.error();
    use(guard, *doc);
  }
};

}  // namespace velmora::testing
