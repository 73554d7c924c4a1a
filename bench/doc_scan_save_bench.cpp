// The document masking as the page runs it on a generated document of 2,000 paragraphs (one phone
// number each, 20 MB of pictures), HWPX and compressed HWP 5: mask_doc_find (read and detect,
// without the name model) and then mask_doc_write of every finding. Prints median wall times
// (target under 500 ms for each format); asserts nothing.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

#include "engine/models_dir.hpp"
#include "mask_doc/doc_mask.hpp"
#include "support/sample_docs.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace md = velmora::mask_doc;
constexpr int kRounds = 9;

double wall_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Median seconds of one scan plus one save; negative when either fails.
double scan_and_save(const fs::path& in, const fs::path& out, const fs::path& no_models, std::size_t& findings) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    velmora::pii::NerSlot slot;
    const double t0 = wall_seconds();
    auto scan = md::mask_doc_find(slot, velmora::engine::ModelsDir::fixed(no_models), in, {});
    if (!scan) return -1;
    std::vector<velmora::pii::DocSpan> spans;
    for (const auto& f : scan->findings) spans.push_back({f.para, f.a, f.b});
    if (!md::mask_doc_write(in, spans, out)) return -1;
    times.push_back(wall_seconds() - t0);
    findings = spans.size();
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  velmora::testing::TempDir dir;
  const fs::path hwpx = dir / "bench.hwpx";
  const fs::path hwp = dir / "bench.hwp";
  write_bytes(hwpx, velmora::testing::bench_hwpx());
  write_bytes(hwp, velmora::testing::bench_hwp());
  for (const auto& [name, in, out] : {std::tuple{"HWPX", hwpx, dir / "out.hwpx"}, std::tuple{"HWP 5", hwp, dir / "out.hwp"}}) {
    std::size_t findings = 0;
    const double t = scan_and_save(in, out, dir / "no-models", findings);
    if (t < 0) {
      std::fprintf(stderr, "doc_scan_save_bench: %s failed\n", name);
      return 1;
    }
    std::printf("%s: scan + save %.1f ms, %zu findings (target < 500 ms)\n", name, t * 1000, findings);
  }
  return 0;
}
