// The JSONL and CSV exports of a result list. Each writes a temporary file beside the target through
// an 8 KiB buffer, syncs it and renames it over the target; any failure removes the temporary file.
#include "batch/export.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "util/files.hpp"
#include "util/json_writer.hpp"

namespace velmora::batch {

namespace {

constexpr std::size_t kWriteBuffer = 8192;
constexpr std::size_t kCsvBatch = 1024;
constexpr std::string_view kCsvHeader =
    "file_name,model_id,result_type,image_size,processing_time_ms,text,confidence,detections,error\n";

// The temporary file beside the target, written through a buffer. Dropping it unfinished removes
// the temporary file.
class StagedFile {
 public:
  // Refuses what opening the target itself would refuse (an empty path, a folder, a file the user
  // may not write), so those still read as a failed creation.
  Result<void> open(const std::string& target) {
    if (target.empty()) return fail(files::errno_text(ENOENT));
    if (target.back() == '/') return fail(files::errno_text(EISDIR));
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return fail(files::errno_text(EISDIR));
      if (::access(target.c_str(), W_OK) != 0) return fail(files::errno_text(errno));
    }
    auto file = files::SafeWrite::begin(target);
    if (!file) return std::move(file).take_error();
    file_.emplace(std::move(*file));
    buffer_.reserve(kWriteBuffer);
    return ok();
  }

  Result<void> write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kWriteBuffer) {
      if (auto f = flush(); !f) return f;
      if (bytes.size() >= kWriteBuffer) return file_->write(bytes);
    }
    buffer_.append(bytes);
    return ok();
  }

  Result<void> flush() {
    auto w = file_->write(buffer_);
    buffer_.clear();
    return w;
  }

  // Flushes, syncs and renames over the target.
  Result<void> commit() {
    if (auto f = flush(); !f) return f;
    return file_->commit();
  }

 private:
  std::optional<files::SafeWrite> file_;
  std::string buffer_;
};

bool formula_start(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

void append_csv_row(std::string& out, const records::ProcessResult& r) {
  append_csv_text(out, r.file_name);
  out += ',';
  append_csv_text(out, r.model_id);
  out += ',';
  append_csv_text(out, records::result_type_name(r.result_type));
  out += ',';
  append_csv_text(out, fmt::format("{}x{}", r.image_width, r.image_height));
  out += ',';
  out += json::u128_decimal(r.processing_time_ms);
  out += ',';
  append_csv_text(out, r.extracted_text.value_or(std::string()));
  out += ',';
  // A confidence too large for a float has no number to show; it stays empty like an absent one.
  if (r.ocr_confidence && std::isfinite(*r.ocr_confidence)) out += csv_float(static_cast<double>(*r.ocr_confidence));
  out += ',';
  if (r.detections) fmt::format_to(std::back_inserter(out), "{}", r.detections->size());
  out += ',';
  append_csv_text(out, r.error.value_or(std::string()));
  out += '\n';
}

}  // namespace

std::string csv_float(double v) {
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc()) return {};
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  const double magnitude = std::fabs(v);
  if (magnitude < 1e-5 || magnitude >= 1e16) {
    out += digits.front();
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    fmt::format_to(std::back_inserter(out), "e{}", exponent);
    return out;
  }
  const int point = exponent + 1;  // digits before the decimal point
  const int n = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

void append_csv_text(std::string& out, std::string_view text) {
  const bool guard = !text.empty() && formula_start(text.front());
  const bool quote = text.empty() || text.find_first_of(",\"\n\r") != std::string_view::npos;
  if (quote) out += '"';
  if (guard) out += '\'';
  if (quote) {
    // Runs up to and including each double quote, then the quote once more.
    for (std::size_t from = 0;;) {
      const std::size_t q = text.find('"', from);
      if (q == std::string_view::npos) {
        out.append(text.substr(from));
        break;
      }
      out.append(text.substr(from, q + 1 - from));
      out += '"';
      from = q + 1;
    }
    out += '"';
  } else {
    out += text;
  }
}

Result<std::string> export_jsonl(std::span<const records::ProcessResult> results, const std::string& path) {
  StagedFile file;
  if (auto opened = file.open(path); !opened) return fail(fmt::format("파일 생성 실패: {}", opened.error()));
  std::string line;
  for (const records::ProcessResult& r : results) {
    line.clear();
    line.reserve(128);
    records::write_process_result(r, line);
    line += '\n';
    if (auto w = file.write(line); !w) return fail(fmt::format("파일 쓰기 실패: {}", w.error()));
  }
  if (auto done = file.commit(); !done) return fail(fmt::format("파일 쓰기 실패: {}", done.error()));
  return fmt::format("JSONL {}건 저장 → {}", results.size(), path);
}

Result<std::string> export_csv(std::span<const records::ProcessResult> results, const std::string& path) {
  StagedFile file;
  if (auto opened = file.open(path); !opened) return fail(fmt::format("파일 생성 실패: {}", opened.error()));
  if (auto bom = file.write("\xEF\xBB\xBF"); !bom) return fail(bom.error());
  if (auto bom = file.flush(); !bom) return fail(bom.error());
  std::string rows(kCsvHeader);
  for (std::size_t start = 0; start < results.size(); start += kCsvBatch) {
    const std::size_t stop = std::min(results.size(), start + kCsvBatch);
    for (std::size_t i = start; i < stop; ++i) append_csv_row(rows, results[i]);
    if (auto w = file.write(rows); !w) return fail(fmt::format("CSV 기록 실패: {}", w.error()));
    rows.clear();
  }
  if (!rows.empty()) {
    if (auto w = file.write(rows); !w) return fail(fmt::format("CSV 기록 실패: {}", w.error()));
  }
  if (auto done = file.commit(); !done) return fail(fmt::format("CSV 기록 실패: {}", done.error()));
  return fmt::format("CSV {}건 저장 → {}", results.size(), path);
}

}  // namespace velmora::batch
