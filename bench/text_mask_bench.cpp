// Masking and pseudonyms of plain paragraphs on one thread against presidio-analyzer's
// recognisers followed by presidio-anonymizer's "mask" and "replace" operators (bench/anchors/
// text_mask_anchor.py), in the same run, on the same generated paragraphs (bench/anchors/
// make_pii_corpus.py). Both sides take one paragraph per call and run without a language model:
// ours with an empty models folder, so only the rules find. Prints paragraphs per second of each
// pipeline, their ratios and how many findings each side replaced (ours by kind as well: the
// corpus plants two values a paragraph, names and addresses among them, which the peer has no
// recogniser for). Asserts nothing.
//
//   text_mask_bench [paragraphs] [rounds]
//
// The peer needs bench/anchors/setup to have been run once (.venv-pii).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "engine/models_dir.hpp"
#include "pii/ner.hpp"
#include "pii/pii.hpp"
#include "pii/rules.hpp"
#include "pii/text_mask.hpp"
#include "pii_corpus.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = velmora::json;
namespace pii = velmora::pii;

using TextMaskFn = pii::PiiTextResult (*)(pii::NerSlot&, const velmora::engine::ModelsDir&,
                                          const std::vector<std::string>&, const pii::MaskOptions&,
                                          const std::vector<pii::DocFinding>&, const pii::FoundValues&);

struct Figures {
  std::vector<double> per_second;
  std::size_t findings = 0;
  std::map<std::string, std::size_t> by_label;  // of the last round
};

Figures run_ours(TextMaskFn fn, const std::vector<std::vector<std::string>>& paragraphs, int rounds,
                 const fs::path& no_models) {
  pii::NerSlot slot;
  const auto models = velmora::engine::ModelsDir::fixed(no_models);
  const pii::MaskOptions options;
  (void)fn(slot, models, paragraphs.front(), options, {}, {});  // compiles the patterns, settles the model slot
  Figures out;
  for (int r = 0; r < rounds; ++r) {
    std::map<std::string, std::size_t> by_label;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& p : paragraphs) {
      for (const auto& [label, n] : fn(slot, models, p, options, {}, {}).counts) by_label[label] += n;
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    out.per_second.push_back(static_cast<double>(paragraphs.size()) / seconds.count());
    out.findings = 0;
    for (const auto& [label, n] : by_label) out.findings += n;
    out.by_label = std::move(by_label);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const auto [count, rounds] = velmora::bench::pii_bench_args(argc, argv);
  const velmora::testing::TempDir dir;
  const auto corpus = velmora::bench::make_pii_corpus(dir / "corpus.jsonl", count);
  if (corpus.empty()) return 1;
  std::vector<std::vector<std::string>> paragraphs;
  paragraphs.reserve(corpus.size());
  for (const auto& p : corpus) paragraphs.push_back({p.text});
  std::printf("corpus: %zu paragraphs\n", corpus.size());

  fs::create_directories(dir / "no-models");
  const Figures mask = run_ours(&pii::mask_pii_text, paragraphs, rounds, dir / "no-models");
  const Figures pseudo = run_ours(&pii::pseudonymize_pii_text, paragraphs, rounds, dir / "no-models");

  std::vector<double> peer_mask;
  std::vector<double> peer_replace;
  json::Json peer_line;
  for (auto& line : velmora::bench::run_pii_peer("text_mask_anchor.py", dir / "corpus.jsonl", rounds)) {
    peer_mask.push_back(line["mask_paragraphs_per_second"].get<double>());
    peer_replace.push_back(line["replace_paragraphs_per_second"].get<double>());
    peer_line = std::move(line);
  }

  std::printf("mask_pii_text, one thread:          %8.0f paragraphs/s (median of %d), %zu findings\n",
              median(mask.per_second), rounds, mask.findings);
  std::printf("pseudonymize_pii_text, one thread:  %8.0f paragraphs/s (median of %d), %zu findings\n",
              median(pseudo.per_second), rounds, pseudo.findings);
  if (!peer_mask.empty()) {
    std::printf("presidio analyze + mask:            %8.0f paragraphs/s (median of %zu), %d findings\n",
                median(peer_mask), peer_mask.size(), peer_line["masked"].get<int>());
    std::printf("presidio analyze + replace:         %8.0f paragraphs/s (median of %zu), %d findings\n",
                median(peer_replace), peer_replace.size(), peer_line["replaced"].get<int>());
    std::printf("ratio, masking:    %.1fx\n", median(mask.per_second) / median(peer_mask));
    std::printf("ratio, pseudonyms: %.1fx\n", median(pseudo.per_second) / median(peer_replace));
  }
  std::printf("our findings by kind:");
  for (const auto& [label, n] : mask.by_label) std::printf(" %s %zu", label.c_str(), n);
  std::printf("\n");
  return 0;
}
