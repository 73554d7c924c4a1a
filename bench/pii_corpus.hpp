#pragma once
// What the personal-data benchmarks share: their arguments, the corpus (bench/anchors/
// make_pii_corpus.py) written by the generator into a folder and read back as paragraphs with
// their planted values, and their Python peers in bench/anchors/.venv-pii.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_child.hpp"
#include "bench_common.hpp"
#include "util/files.hpp"
#include "util/json.hpp"

namespace velmora::bench {

struct Planted {
  std::string kind;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct CorpusParagraph {
  std::string text;
  std::vector<Planted> planted;
};

inline std::filesystem::path anchors_dir() { return std::filesystem::path(VELMORA_BENCH_DIR) / "anchors"; }

// [paragraphs] [rounds]
struct PiiBenchArgs {
  std::string count = "20000";
  int rounds = 3;
};

inline PiiBenchArgs pii_bench_args(int argc, char** argv) {
  PiiBenchArgs args;
  if (argc > 1) args.count = argv[1];
  if (argc > 2) args.rounds = std::max(1, std::atoi(argv[2]));
  return args;
}

// The paragraphs of a corpus file (one JSON object a line, as the generator writes them); empty
// when it cannot be read.
inline std::vector<CorpusParagraph> read_pii_corpus(const std::filesystem::path& path) {
  std::vector<CorpusParagraph> out;
  auto text = files::read_all(path);
  if (!text) {
    std::fprintf(stderr, "the corpus cannot be read\n");
    return out;
  }
  std::size_t pos = 0;
  while (pos < text->size()) {
    std::size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    const auto line = json::Json::parse(text->substr(pos, end - pos));
    CorpusParagraph p{line["text"].get<std::string>(), {}};
    for (const auto& v : line["planted"]) p.planted.push_back({v[0].get<std::string>(), v[1].get<std::size_t>(), v[2].get<std::size_t>()});
    out.push_back(std::move(p));
    pos = end + 1;
  }
  return out;
}

// Writes `count` paragraphs to `path` and reads them back; empty when the generator failed.
inline std::vector<CorpusParagraph> make_pii_corpus(const std::filesystem::path& path, const std::string& count) {
  // The generator prints nothing; its file is its answer.
  (void)child_output({"/usr/bin/python3", (anchors_dir() / "make_pii_corpus.py").string(), path.string(), count});
  return read_pii_corpus(path);
}

// The JSON line of each of `rounds` runs of a peer script on the corpus; fewer (said on standard
// error) when the environment is not set up or the peer fails.
inline std::vector<json::Json> run_pii_peer(const std::string& script, const std::filesystem::path& corpus, int rounds) {
  const std::filesystem::path python = anchors_dir() / ".venv-pii" / "bin" / "python";
  std::vector<json::Json> lines;
  if (!std::filesystem::exists(python)) {
    std::fprintf(stderr, "the Python peer is not set up: run bench/anchors/setup\n");
    return lines;
  }
  for (int r = 0; r < rounds; ++r) {
    const std::string out = child_output({python.string(), (anchors_dir() / script).string(), corpus.string()});
    if (out.empty()) {
      std::fprintf(stderr, "the Python peer did not run\n");
      break;
    }
    lines.push_back(json::Json::parse(out));
  }
  return lines;
}

}  // namespace velmora::bench
