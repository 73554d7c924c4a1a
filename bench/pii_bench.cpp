// The personal-data rules on one thread against presidio-analyzer's recognisers (bench/anchors/
// pii_anchor.py, no language model), in the same run, on the same generated paragraphs (bench/
// anchors/make_pii_corpus.py: 20,000 Korean paragraphs with planted values of every kind), rounds
// of the two interleaved, each of ours whole passes over the corpus for at least 3 CPU seconds.
// Prints paragraphs per CPU second of both and, per kind, how many planted values each found (a
// finding of the kind overlapping the value). Asserts nothing.
//
//   pii_bench [paragraphs | corpus.jsonl] [rounds] [spans.txt]
//
// A corpus file of that shape (a "planted" list may be empty) is read instead of generating one.
// With a third argument it also writes the spans of every paragraph, one line each ("kind a b" per
// span), so that a change meant to make the rules faster can be shown to find the same.
// The peer needs bench/anchors/setup to have been run once (.venv-pii).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "pii_corpus.hpp"
#include "pii/pii.hpp"
#include "pii/rules.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = velmora::json;
namespace pii = velmora::pii;

}  // namespace

int main(int argc, char** argv) {
  const auto [count, rounds] = velmora::bench::pii_bench_args(argc, argv);
  const velmora::testing::TempDir dir;
  const fs::path corpus_path = dir / "corpus.jsonl";

  const bool given = fs::is_regular_file(count);
  if (given) fs::copy_file(count, corpus_path);
  const auto corpus =
      given ? velmora::bench::read_pii_corpus(corpus_path) : velmora::bench::make_pii_corpus(corpus_path, count);
  if (corpus.empty()) return 1;
  std::size_t bytes = 0;
  for (const auto& p : corpus) bytes += p.text.size();
  std::printf("corpus: %zu paragraphs, %.1f MB of text\n", corpus.size(), static_cast<double>(bytes) / 1e6);

  const pii::MaskOptions options;
  (void)pii::pii_rule_scan(corpus.front().text, options);  // compiles the patterns
  std::vector<std::vector<pii::PiiSpan>> found(corpus.size());
  // Rounds of both sides interleaved, each timed in CPU seconds (ours of this thread), so other
  // work on the machine weighs on neither.
  std::vector<double> ours;
  std::vector<double> peer;
  json::Json peer_recall;
  for (int r = 0; r < rounds; ++r) {
    // One pass over the corpus takes ours a fifth of a second and the peer several seconds: a short
    // burst of other work on the machine (a busy sibling hyperthread, a move to a cold core) weighs
    // on so short a window many times more than on the peer's. Ours passes over the corpus until it
    // has used kRoundCpuSeconds, so both sides are timed over windows of about the same length.
    constexpr double kRoundCpuSeconds = 3.0;
    const double start = thread_cpu_seconds();
    std::size_t scanned = 0;
    double used = 0;
    do {
      for (std::size_t i = 0; i < corpus.size(); ++i) found[i] = pii::pii_rule_scan(corpus[i].text, options);
      scanned += corpus.size();
      used = thread_cpu_seconds() - start;
    } while (used < kRoundCpuSeconds);
    ours.push_back(static_cast<double>(scanned) / used);
    for (const auto& line : velmora::bench::run_pii_peer("pii_anchor.py", corpus_path, 1)) {
      peer.push_back(line["paragraphs_per_cpu_second"].get<double>());
      peer_recall = line["recall"];
    }
  }
  if (argc > 3) {
    std::ofstream out(argv[3]);
    for (const auto& spans : found) {
      for (const pii::PiiSpan& s : spans) out << s.kind << ' ' << s.start << ' ' << s.end << ' ';
      out << '\n';
    }
  }
  std::map<std::string, std::pair<int, int>> recall;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    for (const velmora::bench::Planted& p : corpus[i].planted) {
      auto& [hit, total] = recall[p.kind];
      ++total;
      const bool seen = std::any_of(found[i].begin(), found[i].end(), [&](const pii::PiiSpan& s) {
        return s.kind == p.kind && s.start < p.end && p.start < s.end;
      });
      if (seen) ++hit;
    }
  }

  std::printf("pii_rule_scan, one thread: %.0f paragraphs per CPU second (median of %d)\n", median(ours), rounds);
  if (!peer.empty()) {
    std::printf("presidio recognisers:      %.0f paragraphs per CPU second (median of %zu)\n", median(peer), peer.size());
    std::printf("ratio: %.1fx\n", median(ours) / median(peer));
  }
  std::printf("%-9s %-15s %-15s\n", "kind", "ours", "presidio");
  for (const auto& [kind, counts] : recall) {
    std::string theirs = "-";
    if (peer_recall.is_object() && peer_recall.contains(kind)) {
      theirs = std::to_string(peer_recall[kind][0].get<int>()) + "/" + std::to_string(peer_recall[kind][1].get<int>());
    }
    std::printf("%-9s %-15s %-15s\n", kind.c_str(),
                (std::to_string(counts.first) + "/" + std::to_string(counts.second)).c_str(), theirs.c_str());
  }
  return 0;
}
