// table_save's work on 30 sheets × 300 rows × 8 columns (the page's JSON read into sheets, then the
// workbook written and renamed into place) against bench/anchors/table_save_openpyxl.py, openpyxl
// writing the same cells, formats, widths and frozen panes from the same sheets in the same run.
// Medians of 5 rounds; prints figures and asserts nothing. The peer comes from bench/anchors/setup.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_child.hpp"
#include "bench_common.hpp"
#include "table/workbook.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kSheets = 30;
constexpr int kRows = 300;
const fs::path kAnchors = VELMORA_BENCH_ANCHORS;

std::string thousands(int n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A name list of the kind the page sends: a header, then texts, codes, amounts and dates.
json::Json sheets_body() {
  json::Json sheets = json::Json::array();
  for (int s = 0; s < kSheets; ++s) {
    json::Json rows = json::Json::array({json::Json::array({"번호", "이름", "부서", "전화", "금액", "수량", "날짜", "비고"})});
    for (int i = 1; i < kRows; ++i) {
      rows.push_back(json::Json::array({std::to_string(i), fmt::format("김하나{}", i), fmt::format("영업{}팀", i % 7),
                                        fmt::format("010-1234-{:04}", i), thousands(1000 * i + s) + "원",
                                        fmt::format("{}.5", i % 40), fmt::format("2026-03-{:02}", 1 + i % 28),
                                        i % 3 == 0 ? "" : fmt::format("비고 {}", i)}));
    }
    sheets.push_back({{"name", fmt::format("명단_{}", s + 1)}, {"rows", std::move(rows)}});
  }
  return sheets;
}

}  // namespace

int main() {
  const fs::path work = fs::path(VELMORA_BENCH_WORK) / "table_save";
  fs::create_directories(work);
  const std::string body = json::dump(sheets_body());
  std::ofstream(work / "sheets.json") << body;

  std::vector<double> ours;
  for (int r = 0; r < kRounds; ++r) {
    const auto t0 = Clock::now();
    std::vector<table::SheetIn> sheets;
    for (const auto& v : json::Json::parse(body)) {
      auto sheet = table::read_sheet_in(v);
      if (!sheet) return 1;
      sheets.push_back(std::move(*sheet));
    }
    const auto saved = table::export_tables_xlsx(work / "ours.xlsx", sheets, false, true);
    ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!saved) {
      std::fprintf(stderr, "%s\n", saved.error().c_str());
      return 1;
    }
  }
  std::printf("table_save %d sheets x %d rows x 8 columns: %.2f ms (median of %d)\n", kSheets, kRows, median(ours),
              kRounds);

  const fs::path python = kAnchors / ".venv-xlsx" / "bin" / "python";
  if (!fs::exists(python)) {
    std::printf("openpyxl peer missing: run bench/anchors/setup\n");
    return 0;
  }
  const std::string peer = bench::child_output({python.string(), (kAnchors / "table_save_openpyxl.py").string(),
                                                (work / "sheets.json").string(), (work / "peer.xlsx").string(),
                                                std::to_string(kRounds)});
  double peer_ms = 0;
  if (std::sscanf(peer.c_str(), "ms %lf", &peer_ms) != 1 || peer_ms <= 0) {
    std::printf("openpyxl peer failed\n");
    return 0;
  }
  std::printf("openpyxl 3.1: %.2f ms (median of %d)\nratio ours / openpyxl: %.3f\n", peer_ms, kRounds,
              median(ours) / peer_ms);
  return 0;
}
