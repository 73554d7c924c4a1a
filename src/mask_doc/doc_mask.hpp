#pragma once
// Finding personal data in a word-processor document and writing its masked copy: the workers
// behind the document masking commands. No shared state apart from the process-wide model slot.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/models_dir.hpp"
#include "pii/pii.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::mask_doc {

namespace fs = std::filesystem;

inline constexpr const char* kNotWordDocument = "HWP·HWPX 문서가 아니에요";
inline constexpr const char* kSameAsSource = "원본과 다른 이름으로 저장해 주세요";
inline constexpr const char* kCannotOpen = "문서를 열 수 없어요: {}";
inline constexpr const char* kCannotSave = "저장하지 못했어요: {}";

// "hwp" or "hwpx" from the path's extension (any case); nothing for any other extension.
std::optional<std::string> doc_format_of(const fs::path& path);

// A document's paragraph texts as the masking reads them.
struct DocParagraphs {
  std::string format;  // "hwp" or "hwpx"
  std::vector<std::string> paras;
  std::uint64_t images = 0;
};

// Reads the paragraphs without looking for anything in them.
Result<DocParagraphs> read_doc_paragraphs(const fs::path& path);

struct DocScan {
  std::string path;
  std::string name;
  std::string format;
  std::vector<std::string> paras;
  std::vector<pii::DocFinding> findings;  // every one with its preview
  std::uint64_t images = 0;
};

json::Json doc_scan_json(const DocScan& scan);

// The rule findings, then the model's, of an already read document.
DocScan find_in_paragraphs(pii::NerSlot& slot, const engine::ModelsDir& models_dir, const fs::path& path,
                           DocParagraphs doc, const pii::MaskOptions& options);

Result<DocScan> mask_doc_find(pii::NerSlot& slot, const engine::ModelsDir& models_dir, const fs::path& path,
                              const pii::MaskOptions& options);

// Reads the source again, hides every non-blank character of the spans and writes the copy to
// `target` through a temporary file beside it. A target that is the source itself (after resolving
// ".", "..", symbolic and hard links) is refused.
Result<fs::path> mask_doc_write(const fs::path& source, const std::vector<pii::DocSpan>& spans, const fs::path& target);

}  // namespace velmora::mask_doc
