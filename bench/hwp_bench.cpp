// Parse + Chunk(1000) + Tables of a generated document of 2,000 paragraphs and 200 tables (5 x 4,
// a caption and a header row each), as HWPX and as compressed HWP 5. The bound is absolute: under
// 300 ms each. Prints median wall times of 15 rounds; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "hwp/hwp.hpp"
#include "support/structured_docs.hpp"

namespace {

namespace t = velmora::testing;
constexpr int kRounds = 15;
constexpr int kParagraphs = 2000;
constexpr int kTables = 200;

std::vector<t::ParaSpec> document() {
  std::vector<t::ParaSpec> paras;
  for (int i = 0; i < kParagraphs; ++i) {
    if (i % 50 == 0) paras.push_back(t::heading(1 + (i / 50) % 3, "제" + std::to_string(i / 50 + 1) + "장 사업 현황"));
    paras.push_back(t::ParaSpec{"문단 " + std::to_string(i) +
                                ": 올해 상반기 매출은 전년 대비 12% 늘었고, 영업이익은 지점별로 차이가 컸다. "
                                "담당자 연락처와 세부 내역은 첨부 표를 참고한다."});
    if (i % 10 == 9) {
      t::TableSpec table{5, 4, t::texts({"표 " + std::to_string(i / 10 + 1) + ". 지점별 실적"}), {}};
      for (std::uint32_t r = 0; r < 5; ++r) {
        for (std::uint32_t c = 0; c < 4; ++c) {
          table.cells.push_back(t::CellSpec{r, c, 1, 1,
                                            t::texts({r == 0 ? "항목 " + std::to_string(c) : std::to_string(r * 1000 + c)}),
                                            r == 0});
        }
      }
      paras.push_back(t::table_para(std::move(table)));
    }
  }
  return paras;
}

// Median time of Parse + Chunk(1000) + Tables, or a negative value when the parse fails.
double measure(const std::vector<std::uint8_t>& bytes, std::size_t& chunks, std::size_t& tables) {
  std::vector<double> times;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    auto doc = velmora::hwp::parse(bytes);
    if (!doc) return -1;
    chunks = velmora::hwp::chunk(*doc, 1000).size();
    tables = velmora::hwp::tables(*doc).size();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return median(times);
}

}  // namespace

int main() {
  const std::vector<t::ParaSpec> paras = document();
  const std::pair<const char*, std::vector<std::uint8_t>> forms[] = {{"HWPX", t::structured_hwpx(paras)},
                                                                      {"HWP 5 (compressed)", t::structured_hwp(paras)}};
  for (const auto& [name, bytes] : forms) {
    std::size_t chunks = 0, tables = 0;
    const double seconds = measure(bytes, chunks, tables);
    if (seconds < 0) {
      std::fprintf(stderr, "hwp_bench: %s did not parse\n", name);
      return 1;
    }
    std::printf("%s %d paragraphs, %d tables, %.1f KB: parse+chunk(1000)+tables %.1f ms (%zu chunks, %zu tables; "
                "target < 300 ms)\n",
                name, kParagraphs, kTables, static_cast<double>(bytes.size()) / 1024.0, seconds * 1000.0, chunks, tables);
  }
  return 0;
}
