#include <fmt/format.h>

#include <array>

#include "ledger/ledger.hpp"
#include "ledger/ledger_page_template.hpp"
#include "util/files.hpp"
#include "util/time.hpp"

namespace velmora::ledger {

namespace {

std::string escape_title(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  for (const char c : title) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The last part of a path written here or on Windows (after the last "/" or backslash).
std::string evidence_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The records as one JSON array in which no "<" can close the script around it. The page is passed
// on: an evidence copy is named by its file name alone, never by where it lies on this machine.
std::string data_array(std::span<const LedgerRecord> records) {
  std::string json = "[";
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) json.push_back(',');
    LedgerRecord shown = records[i];
    shown.fields.evidence_path = evidence_name(shown.fields.evidence_path);
    // A refused copy's reason names folders of this machine: the page says only that it was refused.
    const std::string_view refused = kEvidenceFailed.substr(0, kEvidenceFailed.find(": "));
    for (std::string& w : shown.fields.warnings) {
      if (w.starts_with(refused)) w = std::string(refused);
    }
    json += ledger_record_to_json(shown);
  }
  json.push_back(']');
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string ledger_html_text(std::span<const LedgerRecord> records, std::string_view title,
                             std::string_view generated_at) {
  const std::string_view page = detail::ledger_page_template();
  const std::string escaped = escape_title(title);
  const std::string data = data_array(records);
  // One pass: text put in for one placeholder is never searched for another.
  const std::array<std::pair<std::string_view, std::string_view>, 3> holes = {{
      {"{{TITLE}}", escaped},
      {"{{GENERATED_AT}}", generated_at},
      {"\"{{DATA}}\"", data},
  }};
  std::string out;
  out.reserve(page.size() + data.size());
  std::size_t pos = 0;
  std::size_t at = page.find_first_of("{\"", pos);
  while (at != std::string_view::npos) {
    std::size_t next = at + 1;
    for (const auto& [hole, value] : holes) {
      if (page.substr(at, hole.size()) != hole) continue;
      out.append(page.substr(pos, at - pos));
      out.append(value);
      pos = next = at + hole.size();
      break;
    }
    at = page.find_first_of("{\"", next);
  }
  out.append(page.substr(pos));
  return out;
}

Result<void> render_ledger_html(std::span<const LedgerRecord> records, const std::filesystem::path& output,
                                std::string_view title, const timeutil::Clock& clock) {
  const std::string text = ledger_html_text(records, title, timeutil::format_local(clock.now(), "%Y-%m-%d %H:%M"));
  if (auto written = files::atomic_write(output, text); !written) {
    return fail(fmt::format("HTML 저장 실패: {}", written.error()));
  }
  return {};
}

}  // namespace velmora::ledger
