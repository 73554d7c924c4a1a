#pragma once
// The record of one file scanned for personal data, shared by the folder scan and the AI-ready run.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "records/document_text.hpp"
#include "util/json.hpp"

namespace velmora::pii {

// What the scan found in one file: personal data, none, the file passed over, or a failure.
enum class ScanStatus : std::uint8_t { Pii, Clean, Skipped, Error };

// "pii", "clean", "skipped" or "error", as the scan's reply writes it.
std::string_view scan_status_name(ScanStatus status);

// One file found by the folder scan. Its JSON keys follow the field order.
struct PiiScanItem {
  std::string path;
  std::string rel;     // relative to the scanned folder with '/', or the full path
  std::string format;  // the extension, then the document's format once read
  ScanStatus status = ScanStatus::Error;
  std::map<std::string, std::size_t> counts;  // kind label → findings
  std::size_t total = 0;
  std::size_t units = 0;  // non-blank paragraphs
  std::optional<records::TextSource> source;  // none when not read
  std::string message;
  std::string sha256;
};

json::Json pii_scan_item_json(const PiiScanItem& item);

// Kind label → number as a JSON object, labels in ascending byte order.
json::Json label_count_json(const std::map<std::string, std::size_t>& counts);

}  // namespace velmora::pii
