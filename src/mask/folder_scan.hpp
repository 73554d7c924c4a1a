#pragma once
// The personal-data check of a whole folder: every readable document under it is read, its personal
// data found and counted, and a report (검사보고서.csv) written into a new result folder; when asked,
// also one masked or pseudonymised AI-ready record per document with text. Originals are never
// changed. One scan runs file after file on the calling thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/models_dir.hpp"
#include "pii/ner.hpp"
#include "pii/pii.hpp"
#include "pii/scan_item.hpp"
#include "read/read.hpp"
#include "util/events.hpp"
#include "util/folder.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace velmora::mask {

struct PiiScanReport {
  std::string root;
  std::string out_dir;
  std::vector<pii::PiiScanItem> files;
  std::size_t scanned = 0;
  std::size_t with_pii = 0;
  std::size_t clean = 0;
  std::size_t failed = 0;
  std::map<std::string, std::size_t> by_kind;
};

// Keys root, outDir, files, scanned, withPii, clean, failed, byKind.
json::Json pii_scan_report_json(const PiiScanReport& report);

// One object entry `key` whose value maps labels to numbers, labels in ascending byte order.
void write_json_count_map(json::Json& object, std::string_view key, const std::map<std::string, std::size_t>& map);

inline constexpr std::string_view kPiiScanProgressEvent = "pii-scan-progress";
// {done, name, total}; a failure to deliver is ignored.
void emit_pii_scan_progress(events::EventSink& events, std::size_t done, std::size_t total, std::string_view name);

// What the scan reads with. `read.engine` is empty when no model was loaded when the scan started:
// pictures and scanned pages are then skipped with the reader's message.
struct FolderScanEnv {
  read::ReadEnv read;
  pii::NerSlot& ner;
  engine::ModelsDir models;
  events::EventSink& events;
  const timeutil::Clock& clock;
};

inline constexpr std::uint64_t kScanSizeLimitMiB = 200;
inline constexpr std::string_view kReportFileName = "검사보고서.csv";
inline constexpr std::string_view kAiReadyFolder = "ai-ready";
inline constexpr std::string_view kAiReadyJsonl = "ai-ready.jsonl";
inline constexpr std::string_view kNotAFolder = "폴더가 아니에요";
inline constexpr std::string_view kNoText = "글이 없어요 (그림만 있는 문서일 수 있음)";

// The result folder `out` is made as FolderAt says: its ai-ready folder, and every folder below the
// folder the user named, is never made or entered through a link.
Result<PiiScanReport> pii_scan_folder_job(const std::filesystem::path& root, const files::FolderAt& out,
                                          const pii::MaskOptions& options, bool ai_ready, bool pseudonym,
                                          const FolderScanEnv& env);

// The default result folder under `scans` (the storage folder's 폴더_검사): "{name}_검사결과_{time}",
// or the first free "…_2", "…_3" when a scan of the same minute made it already.
std::filesystem::path default_scan_out_dir(const std::filesystem::path& scans, const std::filesystem::path& root,
                                           timeutil::SystemTime now);

// The record file name of a relative path: safe_file_name(rel) + ".json", cut on a character
// boundary and marked with a hash of the full name when longer than a file name may be.
std::string ai_ready_file_name(std::string_view rel);

// 검사보고서.csv: byte-order mark, header and one line per item, LF line ends.
std::string pii_scan_report_csv(const PiiScanReport& report);

}  // namespace velmora::mask
