#pragma once
// The conversion's surroundings for tests: rules only (an empty models folder), a fixed clock, the
// document readers, and a table of paths whose reading gives set paragraphs or a set failure (a
// scanned PDF without the PDF engine installed).
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pdf/pdf.hpp"
#include "pdf/pdf_support.hpp"
#include "ready/convert.hpp"
#include "support/fixed_clock.hpp"
#include "support/temp_dir.hpp"

namespace velmora::testing {

class ReadyEnv {
 public:
  ReadyEnv() : clock_(local_noon(2025, 3, 1)) { std::filesystem::create_directories(models_.path()); }

  ready::ConvertEnv env() {
    return ready::ConvertEnv{slot_, engine::ModelsDir::fixed(models_.path()), clock_,
                             [this](const std::filesystem::path& p) -> Result<read::TextDocument> {
                               const auto it = texts_.find(p);
                               if (it == texts_.end()) return read::read_document_text(p, {pdf_, std::nullopt});
                               if (!it->second.first.empty()) return fail(it->second.first);
                               return read::TextDocument{"txt", read::TextSource::Text, it->second.second, {}};
                             }};
  }

  // A file at `p` (created empty) that reads as these paragraphs.
  void text_file(const std::filesystem::path& p, std::vector<std::string> paragraphs) {
    std::ofstream(p) << "x";
    texts_[p] = {std::string(), std::move(paragraphs)};
  }
  // A file at `p` whose reading fails with `error`.
  void failing_file(const std::filesystem::path& p, std::string error) {
    std::ofstream(p) << "x";
    texts_[p] = {std::move(error), {}};
  }

  const timeutil::Clock& clock() const { return clock_; }

 private:
  TempDir models_;
  pdf::PdfEngineSlot pdf_slot_;
  pdf::PdfPasswords passwords_;
  pdf::PdfEnv pdf_{pdf_slot_, passwords_, repo_models_dir()};
  pii::NerSlot slot_;
  FixedClock clock_;
  std::map<std::filesystem::path, std::pair<std::string, std::vector<std::string>>> texts_;
};

inline void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.append(unit);
  return out;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace velmora::testing
