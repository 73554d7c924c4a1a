#pragma once
// Token counts that add up: the wide characters and the others are kept apart, so the count of a
// joined text is the sum of its pieces (joins of white space count nothing).
#include <cstdint>
#include <string_view>

namespace velmora::hwp::detail {

struct TokenCount {
  std::uint64_t wide = 0;
  std::uint64_t other = 0;

  void add(std::string_view text);
  TokenCount& operator+=(const TokenCount& o) {
    wide += o.wide;
    other += o.other;
    return *this;
  }
  std::uint64_t total() const { return wide + (other + 3) / 4; }
};

inline TokenCount count_tokens(std::string_view text) {
  TokenCount c;
  c.add(text);
  return c;
}

inline TokenCount operator+(TokenCount a, const TokenCount& b) { return a += b; }

}  // namespace velmora::hwp::detail
