#pragma once
// The job file versions the rewrite loop writes: version v has `failed` v and its first v % 2000
// items done, so each version's text is known from its number alone.
#include <cstdint>
#include <string>

#include "batch/batch.hpp"

namespace velmora::testing {

inline constexpr std::size_t kRewriteItems = 2000;

inline batch::JobFile rewrite_version(std::uint64_t v) {
  batch::JobFile job{"rewrite-job", "fake-model", "2026-12-16 10:00", false, {}, {}, v};
  for (std::size_t i = 0; i < kRewriteItems; ++i) {
    job.items.push_back({"/in/문서/scan-" + std::to_string(i) + ".pdf", i, "scan · " + std::to_string(i + 1) + "쪽"});
  }
  job.done.assign(kRewriteItems, false);
  for (std::size_t i = 0; i < v % kRewriteItems; ++i) job.done[i] = true;
  return job;
}

}  // namespace velmora::testing
