// Field parsing of a 60-row supermarket receipt: the median time of one parse on one core, and
// 10,000 parses spread over the data-parallel pool against cores x the one-core rate (the shared
// compiled patterns must not serialise threads). Prints figures; asserts nothing.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include "extract/fields.hpp"
#include "util/time.hpp"

namespace {

using namespace velmora;
using extract::parse_receipt_fields;
using Clock = std::chrono::steady_clock;

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

constexpr int kSingleRounds = 2000;
constexpr int kPoolParses = 10000;

// Header, 50 item rows with names and numbers, totals and a card-payment block: 60 rows.
std::vector<records::OcrLine> sixty_row_receipt() {
  std::vector<std::string> rows = {"이마트 역삼점", "사업자번호 220-81-62517", "서울 강남구 역삼로 123",
                                   "TEL 02-555-1234",  "2025-06-10 18:42:11",   "품명 수량 단가 금액"};
  const char* names[] = {"우유", "두부", "계란 30구", "사과", "바나나", "라면 5입", "생수 2L", "김", "햇반", "참치캔"};
  for (int i = 0; i < 44; ++i) {
    const int qty = i % 3 + 1;
    const int unit = 1000 + (i * 370) % 9000;
    rows.push_back(fmt::format("{} {} {} {}", names[i % 10], qty, fmt::format("{},{:03}", unit / 1000, unit % 1000),
                               fmt::format("{},{:03}", qty * unit / 1000, qty * unit % 1000)));
  }
  for (const char* r : {"과세물품가액 200,000", "부가세 20,000", "합계금액 220,000", "신한카드", "카드번호 5412-75**-****-3456",
                        "할부 일시불", "승인번호 30012345", "받은금액 220,000", "포인트 적립 220", "감사합니다"}) {
    rows.emplace_back(r);
  }
  std::vector<records::OcrLine> lines;
  float y = 0.01f;
  for (const std::string& r : rows) {
    lines.push_back({r, 0.95f, 0.05f, y, 0.95f, y + 0.012f});
    y += 0.016f;
  }
  return lines;
}

}  // namespace

int main() {
  const timeutil::SystemClock clock;
  const auto lines = sixty_row_receipt();
  std::size_t sink = 0;
  double single_median = 0;
  {
    const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    std::vector<double> times;
    for (int i = 0; i < kSingleRounds; ++i) {
      const auto t0 = Clock::now();
      sink += parse_receipt_fields(lines, clock).items.size();
      times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    single_median = times[times.size() / 2];
  }
  const int cores = tbb::info::default_concurrency();
  const double cpu0 = cpu_seconds();
  const auto t0 = Clock::now();
  std::atomic<std::size_t> parallel_sink{0};
  tbb::parallel_for(0, kPoolParses, [&](int) {
    parallel_sink += parse_receipt_fields(lines, clock).items.size();
  });
  const double pool_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const double pool_cpu = cpu_seconds() - cpu0;
  const double one_core_rate = 1e6 / single_median;
  const double pool_rate = kPoolParses / pool_seconds;
  std::printf("rows: %zu lines, %zu items per parse\n", lines.size(), sink / kSingleRounds);
  std::printf("one core: median %.1f us per parse (target under 1000 us)\n", single_median);
  std::printf("pool: %d parses on %d threads in %.1f ms: %.0f parses/s; one-core rate x cores = %.0f; ratio %.2f"
              " (target at least 0.8)\n",
              kPoolParses, cores, pool_seconds * 1e3, pool_rate, one_core_rate * cores, pool_rate / (one_core_rate * cores));
  // CPU time per parse on the pool against one core: near 1 when threads do not wait on each other
  // (a busy machine lowers the rate above, not this).
  std::printf("pool: %.1f us CPU per parse (one core %.1f us); %.1f of %d threads busy on average\n",
              pool_cpu * 1e6 / kPoolParses, single_median, pool_cpu / pool_seconds, cores);
  return parallel_sink.load() == 0 ? 1 : 0;
}
