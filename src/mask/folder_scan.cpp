/*
 * Lists the files of a folder, counts the personal data in each one and writes the outcome as a
 * CSV report, with JSON records of the documents that have text when these are asked for.
 * pii_scan_folder_job drives the work: it takes the file list, opens the result folder, then turns
 * path after path into a PiiScanItem, adding each document's counts to the report's by_kind map.
 * The totals and the CSV come after the last file, because by_kind decides the columns of the
 * table. Progress goes out through the event sink, and a failed delivery does not stop the scan.
 */
#include "mask/folder_scan.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai_ready/ai_ready.hpp"
#include "util/crypto.hpp"
#include "util/csv.hpp"
#include "util/file_naming.hpp"
#include "util/files.hpp"
#include "util/folder_walk.hpp"
#include "util/text.hpp"

namespace velmora::mask {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// Counted in bytes, not characters: a Korean syllable takes three bytes in UTF-8, so 85 of them
// already fill a name.
constexpr std::size_t kMaxFileNameBytes = 255;

// Works on the text of the paths alone and never asks the disk, so links are not resolved. A path
// that does not lie under the root is given whole.
std::string rel_of(const fs::path& path, const fs::path& root) {
  const fs::path rel = path.lexically_relative(root);
  std::string out = (rel.empty() || *rel.begin() == "..") ? path.string() : rel.generic_string();
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// A spreadsheet program takes a field beginning with one of these for a formula.
std::string csv_text_field(std::string_view text) {
  // Only the first character decides. The apostrophe goes in before the quoting, so it becomes
  // part of the value: =1+1 is handed to csv_quote as '=1+1.
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  return csv::csv_quote(formula ? "'" + std::string(text) : std::string(text));
}

// Error leaves the switch and shares the last return with any value outside the enum. There is no
// default label, so compiler switch warnings can still point out a status that is added later.
std::string_view result_word(pii::ScanStatus status) {
  switch (status) {
    case pii::ScanStatus::Pii: return "개인정보 있음";
    case pii::ScanStatus::Clean: return "없음";
    case pii::ScanStatus::Skipped: return "건너뜀";
    case pii::ScanStatus::Error: break;
  }
  return "못 읽음";
}

// The source is set only once a document has been read, so the cell stays empty for skipped and
// failed files.
std::string_view reading_word(std::optional<read::TextSource> source) {
  if (!source) return "";
  return *source == read::TextSource::Ocr ? "글자 인식" : "파일 글";
}

// Joins the fields as they are. A field that may hold a comma, a quote or a line break must be
// quoted by the caller, or the columns shift.
std::string csv_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k > 0) line += ',';
    line += fields[k];
  }
  line += '\n';
  return line;
}

}  // namespace

void write_json_count_map(json::Json& object, std::string_view key, const std::map<std::string, std::size_t>& map) {
  object[std::string(key)] = pii::label_count_json(map);
}

json::Json pii_scan_report_json(const PiiScanReport& report) {
  json::Json out = json::Json::object();
  out["root"] = report.root;
  out["outDir"] = report.out_dir;
  json::Json files = json::Json::array();
  for (const auto& item : report.files) files.push_back(pii::pii_scan_item_json(item));
  out["files"] = std::move(files);
  out["scanned"] = report.scanned;
  out["withPii"] = report.with_pii;
  out["clean"] = report.clean;
  out["failed"] = report.failed;
  write_json_count_map(out, "byKind", report.by_kind);
  return out;
}

void emit_pii_scan_progress(events::EventSink& events, std::size_t done, std::size_t total, std::string_view name) {
  json::Json payload = json::Json::object();
  payload["done"] = done;
  payload["name"] = std::string(name);
  payload["total"] = total;
  // Only the delivery is guarded; an exception while the payload is built still reaches the
  // caller.
  try {
    events.emit(kPiiScanProgressEvent, std::move(payload));
  } catch (...) {  // NOLINT(bugprone-empty-catch): progress is a courtesy, the scan goes on
  }
}

fs::path default_scan_out_dir(const fs::path& scans, const fs::path& root, timeutil::SystemTime now) {
  fs::path folder = root.lexically_normal();
  // A trailing separator leaves the last part empty: /data/docs/ has no file name, its parent path
  // is /data/docs, and the name becomes docs. For / the name stays empty and the fallback below
  // applies.
  if (!folder.has_filename()) folder = folder.parent_path();
  std::string name = text::to_valid_utf8(folder.filename().string());
  if (name.empty() || name == "." || name == "..") name = "폴더";
  const std::string base = fmt::format("{}_검사결과_{}", name, timeutil::format_local(now, "%Y%m%d-%H%M"));
  fs::path candidate = scans / base;
  std::error_code ec;
  // This form of exists does not throw: a path that cannot be checked counts as free and ends the
  // loop. Only a name is chosen here, and no folder is made.
  for (int n = 2; fs::exists(candidate, ec); ++n) candidate = scans / fmt::format("{}_{}", base, n);
  return candidate;
}

std::string ai_ready_file_name(std::string_view rel) {
  const std::string safe = naming::safe_file_name(rel);
  std::string name = safe + ".json";
  if (name.size() <= kMaxFileNameBytes) return name;
  // The hash covers the whole uncut name, so long names that share their beginning still get
  // different marks.
  const std::string mark = "~" + crypto::sha256_hex(safe).substr(0, 8) + ".json";
  // The mark is 14 bytes long, which leaves 241 for the name. If a three-byte character fills
  // bytes 240 to 242, byte 241 is a continuation byte, the cut moves back to 240 and the result
  // has 254 bytes. Index 241 exists, because a name that gets here has at least 251 bytes before
  // the extension.
  std::size_t cut = kMaxFileNameBytes - mark.size();
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) --cut;
  return safe.substr(0, cut) + mark;
}

std::string pii_scan_report_csv(const PiiScanReport& report) {
  // The UTF-8 byte-order mark, by which spreadsheet programs recognise the encoding of the Korean
  // text.
  std::string out = "\xEF\xBB\xBF";
  std::vector<std::string> header = {"파일", "형식", "결과", "개인정보 합계"};
  for (const auto& [label, n] : report.by_kind) header.push_back(csv::csv_quote(label));
  for (const char* h : {"읽은 방법", "문단·줄 수", "메모", "SHA-256"}) header.emplace_back(h);
  out += csv_line(header);
  for (const auto& item : report.files) {
    std::vector<std::string> fields = {csv_text_field(item.rel), csv::csv_quote(item.format),
                                       std::string(result_word(item.status)), std::to_string(item.total)};
    // Header and rows walk the same sorted map, which keeps the count columns aligned. An item
    // without a label gets 0: if one file has only label A and another only label B, both rows
    // still have both columns.
    for (const auto& [label, n] : report.by_kind) {
      const auto it = item.counts.find(label);
      fields.push_back(std::to_string(it == item.counts.end() ? 0 : it->second));
    }
    fields.emplace_back(reading_word(item.source));
    fields.push_back(std::to_string(item.units));
    fields.push_back(csv_text_field(item.message));
    fields.push_back(csv::csv_quote(item.sha256));
    out += csv_line(fields);
  }
  return out;
}

Result<PiiScanReport> pii_scan_folder_job(const fs::path& root, const files::FolderAt& out_at,
                                          const pii::MaskOptions& options, bool ai_ready, bool pseudonym,
                                          const FolderScanEnv& env) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return fail(std::string(kNotAFolder));
  const fs::path out_dir = out_at.path();
  // The list is complete before the result folder is opened below, so nothing this scan writes can
  // turn up in it.
  const files::FolderFiles walked = read::walk_folder_files(root, out_dir);
  // The files and the links passed over, in path order, so the report lists both.
  std::vector<std::pair<fs::path, bool>> paths;
  for (const auto& f : walked.files) paths.emplace_back(f, false);
  for (const auto& l : walked.links) paths.emplace_back(l, true);
  // Paths compare part by part, not as one string, so the contents of a folder stay together: a/b
  // comes before a-b/c, although the character - sorts before the slash.
  std::stable_sort(paths.begin(), paths.end());
  // Taken once, so the records of one scan all carry the same time.
  const std::string exported_at = timeutil::format_rfc3339(env.clock.now());
  // The result folder and its ai-ready folder are held open and written through, never through a
  // link put in their place.
  auto out = out_at.open();
  // Filled only when ai_ready is set; the write in the loop reaches through it under the same
  // condition.
  std::optional<files::Folder> records;
  if (out && ai_ready) {
    auto made = out->below(std::string(kAiReadyFolder));
    if (!made) return fail(fmt::format("결과 폴더를 만들 수 없어요: {}", made.error()));
    records = std::move(*made);
  }
  if (!out) return fail(fmt::format("결과 폴더를 만들 수 없어요: {}", out.error()));

  PiiScanReport report;
  report.root = read::readable_name(root.string());
  report.out_dir = read::readable_name(out_dir.string());
  std::string jsonl;
  const std::size_t total = paths.size();
  // Each path ends as one item in the report, since the early exits push their item before they
  // continue. The one return inside the loop is for a record that cannot be written.
  for (std::size_t i = 0; i < total; ++i) {
    const auto& [path, link] = paths[i];
    pii::PiiScanItem item;
    item.path = read::readable_name(path.string());
    item.rel = read::readable_name(rel_of(path, root));
    emit_pii_scan_progress(env.events, i, total, item.rel);
    // A first value from the file name, which stays for skipped and failed files; once the
    // document is read, the reader's format replaces it.
    item.format = files::lowercase_extension(path);
    if (link) {
      item.status = pii::ScanStatus::Skipped;
      item.message = std::string(files::kLinkPassedOver);
      report.files.push_back(std::move(item));
      continue;
    }

    std::error_code size_ec;
    const std::uintmax_t size = fs::file_size(path, size_ec);
    // Whole-number division: a file of 200.9 MiB gives 200 and is still read, one of 201 MiB is
    // skipped. When the size cannot be found out, the file goes on to the reader.
    if (!size_ec && size / kMiB > kScanSizeLimitMiB) {
      item.status = pii::ScanStatus::Skipped;
      item.message = fmt::format("{}MB — {}MB 보다 커서 건너뜀", size / kMiB, kScanSizeLimitMiB);
      report.files.push_back(std::move(item));
      continue;
    }
    // Comes after the size check, so a file over the limit is not read through just for its hash.
    item.sha256 = crypto::file_sha256(path);

    auto doc = read::read_document_text(path, env.read);
    if (!doc) {
      item.message = doc.error();
      // The reader reports a missing model only through its message, so this phrase has to stay in
      // step with the reader's wording. Without a match the file would be listed as an error
      // instead of skipped.
      const bool needs_model = item.message.find("모델이 있어야") != std::string::npos;
      item.status = needs_model ? pii::ScanStatus::Skipped : pii::ScanStatus::Error;
      report.files.push_back(std::move(item));
      continue;
    }
    item.format = doc->format;
    item.source = doc->source;
    // Runs even when no records are wanted, because the counts of the report come from it.
    const ai_ready::RewrittenDocument rewritten =
        ai_ready::rewrite_document(env.ner, env.models, *doc, options, pseudonym, env.clock);
    item.counts = rewritten.counts;
    for (const auto& [label, n] : item.counts) {
      item.total += n;
      report.by_kind[label] += n;
    }
    for (const auto& p : doc->paragraphs) {
      if (!text::trim(p).empty()) ++item.units;
    }
    item.status = item.total > 0 ? pii::ScanStatus::Pii : pii::ScanStatus::Clean;
    if (item.units == 0) {
      item.message = std::string(kNoText);
    } else if (ai_ready) {
      const json::Json record = ai_ready::build_ai_ready_record(item, *doc, rewritten, exported_at, pseudonym);
      // Each record goes to disk as soon as it is made, while the lines for the joined file gather
      // in memory until the end. A failed write ends the scan before any report is written.
      auto written = files::atomic_write(records->reach(ai_ready_file_name(item.rel)), json::json_to_string(record));
      if (!written) return std::move(written).take_error();
      jsonl += json::dump(record);
      jsonl += '\n';
    }
    report.files.push_back(std::move(item));
  }
  // The loop announces a file before working on it, so its last event says total - 1; this one
  // brings the count up to total. For an empty folder it is the only event.
  emit_pii_scan_progress(env.events, total, total, "");

  report.scanned = report.files.size();
  for (const auto& item : report.files) {
    if (item.status == pii::ScanStatus::Pii) {
      ++report.with_pii;
    } else if (item.status == pii::ScanStatus::Clean) {
      ++report.clean;
    } else {
      // Takes in skipped files as well as errors, so the three counts add up to scanned: 3 with
      // personal data, 5 clean, 1 link and 1 unreadable file give failed = 2 of 10.
      ++report.failed;
    }
  }
  auto csv_written = files::atomic_write(out->reach(kReportFileName), pii_scan_report_csv(report));
  if (!csv_written) return fail(fmt::format("보고서를 쓸 수 없어요: {}", csv_written.error()));
  if (ai_ready) {
    auto jsonl_written = files::atomic_write(out->reach(kAiReadyJsonl), jsonl);
    if (!jsonl_written) return std::move(jsonl_written).take_error();
  }
  return report;
}

}  // namespace velmora::mask
