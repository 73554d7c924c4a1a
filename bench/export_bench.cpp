// The result exports over 10,000 results of 30 OCR lines each, argument reading included (the
// request body parsed and read into records as the dispatcher does): export_jsonl and
// export_csv against bench/anchors/export_results.py writing the same files with Python's json and
// csv modules from the same JSON, in the same run. Process CPU time, medians of 3 rounds; prints
// figures, asserts nothing.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "batch/commands.hpp"
#include "batch/export.hpp"
#include "bench_child.hpp"
#include "bench_common.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using json::Json;

constexpr int kRounds = 3;
constexpr int kResults = 10'000;
constexpr int kLines = 30;

double cpu_ms() {
  // This clock adds up the CPU time of all threads of this process but not of child processes, so
  // the Python peer has to report its own figures. 2 s and 500,000,000 ns come out as 2500 ms.
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

Json make_results() {
  Json out = Json::array();
  for (int i = 0; i < kResults; ++i) {
    Json lines = Json::array();
    std::string text;
    for (int l = 0; l < kLines; ++l) {
      // The quotes and the comma in each line give both writers escaping or quoting to do; i = 3,
      // l = 1 ends in 수량 3, 단가 "1013"원.
      std::string line = fmt::format("품목 {} 수량 {}, 단가 \"{}\"원", l, i % 7, 1000 + l * 13);
      lines.push_back({{"text", line}, {"confidence", 0.9 + l * 0.001}, {"x1", 10.5}, {"y1", 20.0 * l},
                       {"x2", 400.25}, {"y2", 20.0 * l + 18}});
      text += line;
      text += '\n';
    }
    out.push_back({{"result_type", "ocr"}, {"model_id", "ocr_kor"}, {"file_name", fmt::format("scan_{}.png", i)},
                   {"file_path", fmt::format("/home/user/스캔/scan_{}.png", i)}, {"image_width", 1240},
                   {"image_height", 1754}, {"processing_time_ms", 200 + i % 50}, {"extracted_text", text},
                   {"ocr_confidence", 0.93}, {"ocr_lines", lines}, {"predictions", nullptr},
                   {"detections", i % 2 == 0 ? Json::array() : Json(nullptr)}, {"fields", nullptr},
                   {"text_source", "ocr"}, {"view_path", nullptr}, {"error", nullptr}});
  }
  return out;
}

// What the dispatcher and the handler do with one request body.
bool run_export(const std::string& command, const std::string& body, const std::vector<command::CommandRow>& table) {
  // Filled by parse_body and handed on to read_args, so both calls must share this variable.
  std::optional<command::NestedDuplicate> duplicate;
  auto payload = command::parse_body(body, duplicate);
  if (!payload) return false;
  // The command must name a row of the table, since row->args is read right after.
  const auto row = std::find_if(table.begin(), table.end(), [&](const command::CommandRow& r) { return r.name == command; });
  auto read = command::read_args(command, row->args, &*payload, "", duplicate);
  if (!read) return false;
  // args is given the address of the payload, which is declared earlier in this function and so
  // outlives it.
  const command::Args args(&*payload, body, false, std::move(*read));
  const auto& results = args.records<records::ProcessResult>("results");
  const std::string path = args.text("outputPath");
  // Only success or failure is passed on; the error itself is dropped. A name other than
  // export_csv goes to the JSONL writer.
  return static_cast<bool>(command == "export_csv" ? batch::export_csv(results, path)
                                                    : batch::export_jsonl(results, path));
}

}  // namespace

int main() {
  const fs::path work = fs::path(VELMORA_BENCH_WORK) / "export";
  fs::create_directories(work);
  const Json results = make_results();
  // Both bodies are built before any timing, so dumping the JSON is not part of the figures. They
  // differ only in the output path.
  const std::string jsonl_body = json::dump(Json{{"results", results}, {"outputPath", (work / "ours.jsonl").string()}});
  const std::string csv_body = json::dump(Json{{"results", results}, {"outputPath", (work / "ours.csv").string()}});
  const auto table = app::command_table();

  std::vector<double> jsonl, csv, parsed, checked;
  for (int r = 0; r < kRounds; ++r) {
    double t0 = cpu_ms();
    {
      // The inner block frees the parsed tree before t0 is taken again, so its release is not
      // charged to export_jsonl. Parsing and the record reader are measured here on their own,
      // apart from the export runs.
      std::optional<command::NestedDuplicate> duplicate;
      auto payload = command::parse_body(jsonl_body, duplicate);
      parsed.push_back(cpu_ms() - t0);
      const double t1 = cpu_ms();
      for (const Json& e : (*payload)["results"]) (void)batch::read_process_result(e);
      checked.push_back(cpu_ms() - t1);
    }
    t0 = cpu_ms();
    // Unlike the parse figure above, this time includes freeing the payload and the records,
    // because they are locals of run_export and are gone when it returns.
    const bool ok_jsonl = run_export("export_jsonl", jsonl_body, table);
    jsonl.push_back(cpu_ms() - t0);
    t0 = cpu_ms();
    const bool ok_csv = run_export("export_csv", csv_body, table);
    csv.push_back(cpu_ms() - t0);
    if (!ok_jsonl || !ok_csv) {
      std::fprintf(stderr, "export failed\n");
      return 1;
    }
  }
  std::printf("export_jsonl %d results x %d lines: %.1f ms CPU (median of %d)\n", kResults, kLines, median(jsonl),
              kRounds);
  std::printf("export_csv   %d results x %d lines: %.1f ms CPU\n", kResults, kLines, median(csv));
  std::printf("  of which parsing the body: %.1f ms, one pass of the record reader: %.1f ms\n", median(parsed),
              median(checked));

  // The temporary stream closes at the end of the statement, so the file is complete before the
  // child reads it. Python gets the same body our JSONL export parsed, but its own output paths.
  std::ofstream(work / "args.json") << jsonl_body;
  const std::string peer = bench::child_output(
      {"/usr/bin/python3", fs::path(VELMORA_BENCH_ANCHORS "/export_results.py").string(), (work / "args.json").string(),
       (work / "peer.jsonl").string(), (work / "peer.csv").string(), std::to_string(kRounds)});
  double peer_jsonl = 0, peer_csv = 0;
  // sscanf returns the number of values read, or EOF for empty output, so anything but both
  // figures counts as no peer. The test for zero or less guards the first division below. A peer
  // that did not run is no failure: our figures are already printed and the exit code stays 0.
  if (std::sscanf(peer.c_str(), "jsonl_cpu_ms %lf csv_cpu_ms %lf", &peer_jsonl, &peer_csv) != 2 || peer_jsonl <= 0) {
    std::printf("python peer: not run (%s)\n", peer.c_str());
    return 0;
  }
  // Ours over Python's, so below 1 means we used less CPU: 1200 ms against 1000 ms prints 1.20.
  std::printf("python json: %.1f ms CPU, ratio %.2f (target <= 1.5)\n", peer_jsonl, median(jsonl) / peer_jsonl);
  std::printf("python csv:  %.1f ms CPU, ratio %.2f (target <= 1.5)\n", peer_csv, median(csv) / peer_csv);
  return 0;
}
