// The personal-data rules on one thread against presidio-analyzer's recognisers (bench/anchors/
// pii_anchor.py, no language model), in the same run, on the same generated paragraphs (bench/
// anchors/make_pii_corpus.py: 20,000 Korean paragraphs with planted values of every kind). Prints
// paragraphs per second of both and, per kind, how many planted values each found (a finding of
// the kind overlapping the value). Asserts nothing.
//
//   pii_bench [paragraphs] [rounds]
//
// The peer needs bench/anchors/setup to have been run once (.venv-pii).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_child.hpp"
#include "pii/pii.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::bench::child_output;
namespace json = velmora::json;
namespace pii = velmora::pii;

struct Planted {
  std::string kind;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct Paragraph {
  std::string text;
  std::vector<Planted> planted;
};

std::vector<Paragraph> read_corpus(const fs::path& path) {
  std::vector<Paragraph> out;
  auto text = velmora::files::read_all(path);
  if (!text) return out;
  std::size_t pos = 0;
  while (pos < text->size()) {
    std::size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    const auto line = json::Json::parse(text->substr(pos, end - pos));
    Paragraph p{line["text"].get<std::string>(), {}};
    for (const auto& v : line["planted"]) p.planted.push_back({v[0].get<std::string>(), v[1].get<std::size_t>(), v[2].get<std::size_t>()});
    out.push_back(std::move(p));
    pos = end + 1;
  }
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string count = argc > 1 ? argv[1] : "20000";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const fs::path anchors = fs::path(VELMORA_BENCH_DIR) / "anchors";
  const fs::path python = anchors / ".venv-pii" / "bin" / "python";
  const velmora::testing::TempDir dir;
  const fs::path corpus_path = dir / "corpus.jsonl";

  // The generator prints nothing; its file is its answer.
  (void)child_output({"/usr/bin/python3", (anchors / "make_pii_corpus.py").string(), corpus_path.string(), count});
  if (!fs::exists(corpus_path)) {
    std::fprintf(stderr, "the corpus was not written\n");
    return 1;
  }
  const auto corpus = read_corpus(corpus_path);
  std::size_t bytes = 0;
  for (const auto& p : corpus) bytes += p.text.size();
  std::printf("corpus: %zu paragraphs, %.1f MB of text\n", corpus.size(), static_cast<double>(bytes) / 1e6);

  const pii::MaskOptions options;
  (void)pii::pii_rule_scan(corpus.front().text, options);  // compiles the patterns
  std::vector<std::vector<pii::PiiSpan>> found(corpus.size());
  std::vector<double> ours;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < corpus.size(); ++i) found[i] = pii::pii_rule_scan(corpus[i].text, options);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    ours.push_back(static_cast<double>(corpus.size()) / seconds.count());
  }
  std::map<std::string, std::pair<int, int>> recall;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    for (const Planted& p : corpus[i].planted) {
      auto& [hit, total] = recall[p.kind];
      ++total;
      const bool seen = std::any_of(found[i].begin(), found[i].end(), [&](const pii::PiiSpan& s) {
        return s.kind == p.kind && s.start < p.end && p.start < s.end;
      });
      if (seen) ++hit;
    }
  }

  std::vector<double> peer;
  json::Json peer_recall;
  if (!fs::exists(python)) {
    std::fprintf(stderr, "the Python peer is not set up: run bench/anchors/setup\n");
  } else {
    for (int r = 0; r < rounds; ++r) {
      const std::string out =
          child_output({python.string(), (anchors / "pii_anchor.py").string(), corpus_path.string()});
      if (out.empty()) {
        std::fprintf(stderr, "the Python peer did not run\n");
        break;
      }
      const auto line = json::Json::parse(out);
      peer.push_back(line["paragraphs_per_second"].get<double>());
      peer_recall = line["recall"];
    }
  }

  std::printf("pii_rule_scan, one thread: %.0f paragraphs/s (median of %d)\n", median(ours), rounds);
  if (!peer.empty()) {
    std::printf("presidio recognisers:      %.0f paragraphs/s (median of %zu)\n", median(peer), peer.size());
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
