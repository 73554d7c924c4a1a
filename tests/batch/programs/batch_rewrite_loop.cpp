// Rewrites one job file for ever, version after version from the given number on, printing each
// version's number once its file is in place; the test kills it at random moments.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "batch/batch.hpp"
#include "batch/rewrite_versions.hpp"

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc != 3) {
    std::fprintf(stderr, "usage: batch_rewrite_loop <batch folder> <first version>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  for (std::uint64_t v = std::strtoull(argv[2], nullptr, 10);; ++v) {
    if (!batch::write_job_file(folder, testing::rewrite_version(v))) return 3;
    std::printf("%llu\n", static_cast<unsigned long long>(v));
    std::fflush(stdout);
  }
}
