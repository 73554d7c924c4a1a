// Text files of a quarter megabyte built so that every finding would meet every other: found within
// a few CPU seconds, each line a paragraph of its own.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "pii/pii.hpp"
#include "pii/rules.hpp"
#include "pii/text_mask.hpp"
#include "read/read.hpp"
#include "support/cpu_time.hpp"

namespace velmora {
namespace {

// Generous for the sanitizer build; comparing every finding with every other took 31 s.
constexpr double kCpuLimit = 5.0;
constexpr std::size_t kBytes = 250000;

// Rows of a name, a phone number, an e-mail address and an address, each ended by `line_end`.
std::string rows(std::string_view line_end) {
  std::string out;
  for (int i = 0; out.size() < kBytes; ++i) {
    out += fmt::format("김민수{},010-{:04}-{:04},user{}@example.com,서울시 강남구 테헤란로 {}{}", i % 10,
                       1000 + i % 9000, i % 10000, i, i % 500, line_end);
  }
  return out;
}

TEST(PiiCost, AQuarterMegabyteOfFindingsIsFoundWithinSeconds) {
  const struct {
    const char* name;
    std::string bytes;
    std::size_t paragraphs;  // at least
  } cases[] = {
      {"a CSV with carriage returns alone for line ends", rows("\r"), 3000},
      {"the same rows on one line", rows(","), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<pii::DocFinding> findings;
    std::size_t paragraphs = 0;
    const double cpu = testing::cpu_seconds_of([&] {
      const std::vector<std::string> texts = read::text_file_paragraphs(c.bytes);
      paragraphs = texts.size();
      const pii::MaskOptions options;
      findings = pii::find_rule_spans(texts, options);
      pii::merge_findings(findings, pii::find_table_spans(texts, pii::delimited_tables(texts, ','), options));
      pii::add_value_occurrences(texts, findings);
    });
    EXPECT_GE(paragraphs, c.paragraphs);
    EXPECT_GE(findings.size(), 3 * 3000u);  // every phone number, e-mail address and address
    EXPECT_LT(cpu, kCpuLimit);
  }
}

}  // namespace
}  // namespace velmora
