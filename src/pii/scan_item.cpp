/*
 * Turns the record of one scanned file into a JSON object, its status written as a word and its
 * counts nested as an object of their own.
 */
#include "pii/scan_item.hpp"

namespace velmora::pii {

json::Json label_count_json(const std::map<std::string, std::size_t>& counts) {
  json::Json out = json::Json::object();
  for (const auto& [label, n] : counts) out[label] = n;
  return out;
}

std::string_view scan_status_name(ScanStatus status) {
  switch (status) {
    case ScanStatus::Pii: return "pii";
    case ScanStatus::Clean: return "clean";
    case ScanStatus::Skipped: return "skipped";
    // Leaves the switch for the return below, so a value outside the enumeration also reads
    // "error".
    case ScanStatus::Error: break;
  }
  return "error";
}

json::Json pii_scan_item_json(const PiiScanItem& item) {
  json::Json out = json::Json::object();
  out["path"] = item.path;
  out["rel"] = item.rel;
  out["format"] = item.format;
  out["status"] = scan_status_name(item.status);
  out["counts"] = label_count_json(item.counts);
  out["total"] = item.total;
  out["units"] = item.units;
  // Without a source the key is still written, with empty text.
  out["source"] = item.source ? records::text_source_name(*item.source) : std::string_view();
  out["message"] = item.message;
  out["sha256"] = item.sha256;
  return out;
}

}  // namespace velmora::pii
