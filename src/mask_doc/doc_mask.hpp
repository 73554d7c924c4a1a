#pragma once
// Finding personal data in a word-processor document and writing its masked copy: the workers
// behind the document masking commands. No shared state apart from the process-wide model slot.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/models_dir.hpp"
#include "hwp/messages.hpp"
#include "mask_doc/mask_doc.hpp"
#include "pii/ner.hpp"
#include "pii/pii.hpp"
#include "pii/rules.hpp"
#include "pii/text_mask.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::mask_doc {

namespace fs = std::filesystem;

using hwp::messages::kNotWordDocument;
inline constexpr const char* kSameAsSource = "원본과 다른 이름으로 저장해 주세요";
using hwp::messages::kCannotOpen;
inline constexpr const char* kCannotSave = "저장하지 못했어요: {}";
inline constexpr const char* kChangedSinceScan = "찾은 뒤에 문서가 바뀌었어요. 다시 찾은 뒤 저장해 주세요";

// The SHA-256 of the bytes each recent scan read, by resolved path, so a save never masks other
// characters than the user saw. Holds the latest kLimit paths; safe from any thread.
class ScanDigests {
 public:
  static constexpr std::size_t kLimit = 256;
  void remember(const fs::path& path, const Digest& digest);
  std::optional<Digest> known(const fs::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Digest> digests_;
  std::deque<std::string> order_;
};

// One `spans` element: {"para", "a", "b"} or [para, a, b]; the reader's text on a fault.
Result<pii::DocSpan> read_doc_span(const json::Json& v);

struct DocScan {
  std::string path;
  std::string name;
  DocFormat format = DocFormat::Hwpx;
  std::vector<std::string> paras;
  std::vector<pii::DocFinding> findings;  // every one with its preview
  std::uint64_t images = 0;
  Digest digest{};  // of the bytes read; not part of the JSON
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
// With `expected`, bytes that differ from it are refused with kChangedSinceScan.
Result<fs::path> mask_doc_write(const fs::path& source, const std::vector<pii::DocSpan>& spans, const fs::path& target,
                                const std::optional<Digest>& expected = std::nullopt);

}  // namespace velmora::mask_doc
