/*
 * Tests the search for the highest JPEG-style quality whose file stays within a byte cap, using an
 * encoder with predictable sizes in place of a real one.
 */
#include "photo/quality_search.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace velmora::photo::detail {
namespace {

// A stand-in encoder whose file size falls steadily with the quality: 100 bytes per step.
struct SizedEncoder {
  // The qualities tried, in order; the count of encodes is read from here.
  std::vector<int> asked;
  Result<image::Bytes> operator()(int q) {
    asked.push_back(q);
    return image::Bytes(static_cast<std::size_t>(q) * 100, 0);
  }
};

TEST(QualitySearch, FindsTheHighestQualityThatFitsInAtMostSixEncodes) {
  struct Case {
    const char* name;
    int hi;
    std::uint64_t cap;
    int expected;  // 0: nothing fits
  };
  // Caps sit on or one byte beside a size: 4500 admits quality 45, 4499 admits nothing, and 9999
  // shuts out 100 (10000 bytes) but not 99. From 45 to 100 there are 56 qualities, few enough for
  // six halvings.
  const Case cases[] = {
      {"70 is the highest that fits", 88, 7000, 70},
      {"cap between two qualities", 88, 7099, 70},
      {"only 45 fits", 100, 4500, 45},
      {"nothing fits", 100, 4499, 0},
      {"all but the top fit", 100, 9999, 99},
      {"single quality", 45, 4500, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SizedEncoder enc;
    // The lambda refers to enc, so the calls are recorded in this object and not in a copy.
    const auto r = search_quality(45, c.hi, c.cap, [&](int q) { return enc(q); });
    ASSERT_TRUE(r);
    EXPECT_LE(enc.asked.size(), 6u);
    if (c.expected == 0) {
      EXPECT_FALSE(r->best.has_value());
      ASSERT_TRUE(r->at_lowest.has_value());  // the caller reuses the file at 45
      EXPECT_EQ(r->at_lowest->size(), 4500u);
    } else {
      ASSERT_TRUE(r->best.has_value());
      EXPECT_EQ(r->best->quality, c.expected);
      EXPECT_EQ(r->best->bytes.size(), static_cast<std::size_t>(c.expected) * 100);
    }
  }
}

TEST(QualitySearch, PassesAnEncoderFailureOn) {
  const auto r = search_quality(45, 88, 1000, [](int) -> Result<image::Bytes> { return fail("encoder broke"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "encoder broke");
}

}  // namespace
}  // namespace velmora::photo::detail
