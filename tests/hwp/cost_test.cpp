// Small word-processor files built to cost hours or gigabytes: each is read (paragraphs and
// structure) within a few CPU seconds, or refused with the Korean text that names the limits,
// before its memory is taken.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hwp/doc_text.hpp"
#include "hwp/hwp.hpp"
#include "hwp/messages.hpp"
#include "support/cpu_time.hpp"
#include "support/hwp_builder.hpp"
#include "support/hwpx_builder.hpp"
#include "support/peak_memory.hpp"

namespace velmora {
namespace {

using testing::hwpx_section_xml;

// Generous for the sanitizer build; the faults these cases catch took minutes to hours.
constexpr double kCpuLimit = 5.0;

// Reserves the full result first, so inputs of several megabytes are built without regrowing the
// string.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

testing::HwpBytes repeat_records(const testing::HwpBytes& record, std::size_t n) {
  testing::HwpBytes out;
  out.reserve(record.size() * n);
  for (std::size_t i = 0; i < n; ++i) out.insert(out.end(), record.begin(), record.end());
  return out;
}

// The body becomes the content of the package's only section part, so unbalanced tags in it reach
// the reader unchanged.
std::vector<std::uint8_t> hwpx_of(const std::string& body) {
  testing::HwpxPackage package;
  package.sections = {{"Contents/section0.xml", hwpx_section_xml(body)}};
  return testing::build_hwpx(package);
}

std::vector<std::uint8_t> hwp_of(const testing::HwpBytes& records) {
  testing::HwpFile file;
  file.sections = {{"Section0", records}};
  return testing::build_hwp(file);
}

// The hp:p is left open on purpose: the cases that use it append their own markup and then
// "</hp:p>", so that markup lies inside the paragraph.
const std::string kPhonePara = "<hp:p><hp:run><hp:t>홍길동 010-1234-5678</hp:t></hp:run>";

struct CostCase {
  std::string name;
  std::function<std::vector<std::uint8_t>()> file;
  std::optional<std::string> refusal;  // none: read
  std::size_t max_rise_mib;
};

TEST(HwpCost, HostileFilesAreReadOrRefusedWithinTheirLimits) {
  const std::string too_much = hwp::messages::kTooMuchText;
  // Files are held as functions and built inside the loop, so one large input is in memory at a
  // time. Sizes of limit + 1 are the smallest that must be refused. In the last case 2 *
  // (kMaxCharacters + 1) bytes of 0x41 make kMaxCharacters + 1 UTF-16 units, each one character.
  const std::vector<CostCase> cases = {
      {"200,000 elements nested in a paragraph",
       [] { return hwpx_of(kPhonePara + repeat("<hp:x>", 200000) + repeat("</hp:x>", 200000) + "</hp:p>"); },
       std::nullopt, 512},
      {"28,000 tables nested in their cells",
       [] {
         return hwpx_of(repeat("<hp:p><hp:run><hp:tbl><hp:tr><hp:tc><hp:subList>", 28000) +
                        repeat("</hp:subList></hp:tc></hp:tr></hp:tbl></hp:run></hp:p>", 28000));
       },
       std::nullopt, 512},
      {"200,000 paragraphs nested in each other",
       [] { return hwpx_of(repeat("<hp:p><hp:run><hp:t>가</hp:t></hp:run>", 200000) + repeat("</hp:p>", 200000)); },
       std::nullopt, 512},
      {"a million '&' without ';' in a part that is not well-formed",
       [] { return hwpx_of("<hp:p><hp:run><hp:t>" + repeat("&", 1000000) + "</hp:t></hp:run></hp:p><hp:p>"); },
       std::nullopt, 512},
      {"more tags than a parsed tree may hold",
       [] { return hwpx_of(kPhonePara + repeat("<x/>", hwp::kMaxMarkup) + "</hp:p>"); }, too_much, 256},
      {"more characters than a document may hold",
       [] { return hwpx_of("<hp:p><hp:run><hp:t>" + repeat("a", hwp::kMaxCharacters + 1) + "</hp:t></hp:run></hp:p>"); },
       too_much, 256},
      {"more paragraphs than a document may hold", [] { return hwpx_of(repeat("<hp:p/>", hwp::kMaxParagraphs + 1)); },
       too_much, 256},
      // A million paragraphs are read before the next one is refused: their memory is within the limit.
      {"HWP 5: more paragraphs than a document may hold",
       [] { return hwp_of(repeat_records(testing::hwp_record(67, 0, {0x41, 0x00}), hwp::kMaxParagraphs + 1)); },
       too_much, 768},
      {"HWP 5: more characters than a document may hold",
       [] { return hwp_of(testing::hwp_record(67, 0, testing::HwpBytes(2 * (hwp::kMaxCharacters + 1), 0x41))); },
       too_much, 256},
  };
  for (const CostCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> file = c.file();
    // Created after the input has been built, so making the file comes before the measurement of
    // what reading it costs.
    testing::PeakMemory memory;
    std::optional<std::string> paragraphs_error;
    std::optional<std::string> structure_error;
    // Both readers and the chunking run inside one measurement, so kCpuLimit bounds their sum and
    // not each of them.
    const double cpu = testing::cpu_seconds_of([&] {
      // A ZIP archive begins with 'P', which picks the HWPX reader; other input goes to the HWP 5
      // reader. hwp::parse below gets the same bytes and needs no such choice here.
      const auto doc = file.size() > 4 && file[0] == 'P' ? hwp::read_hwpx_text(file) : hwp::read_hwp_text(file);
      if (!doc) paragraphs_error = doc.error();
      const auto parsed = hwp::parse(file);
      if (!parsed) {
        structure_error = parsed.error();
      } else {
        (void)hwp::chunk(*parsed, 512);
      }
    });
    // Comparing optionals covers both outcomes: with no refusal both errors must be unset,
    // otherwise both readers must give the same message. A file that one reader accepts and the
    // other refuses therefore fails.
    EXPECT_EQ(paragraphs_error, c.refusal);
    EXPECT_EQ(structure_error, c.refusal);
    EXPECT_LT(cpu, kCpuLimit);
    EXPECT_LT(memory.rise_kib() / 1024, c.max_rise_mib);
  }
}

}  // namespace
}  // namespace velmora
