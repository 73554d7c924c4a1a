#include "hwp/hwp_records.hpp"

#include "hwp/messages.hpp"
#include "util/text.hpp"

namespace velmora::hwp {
namespace {

constexpr std::uint32_t kExtendedSize = 4095;

std::uint32_t u32_at(std::span<const std::uint8_t> d, std::size_t p) {
  return static_cast<std::uint32_t>(d[p]) | (static_cast<std::uint32_t>(d[p + 1]) << 8) |
         (static_cast<std::uint32_t>(d[p + 2]) << 16) | (static_cast<std::uint32_t>(d[p + 3]) << 24);
}

// Controls 1-9, 11, 12 and 14-23 take eight code units (the control and its parameters).
std::size_t control_width(char16_t c) {
  if ((c >= 1 && c <= 9) || c == 11 || c == 12 || (c >= 14 && c <= 23)) return 8;
  return 1;
}

bool is_spacing_control(char16_t c) { return c == 9 || c == 10 || c == 30 || c == 31; }

}  // namespace

Result<void> walk_hwp_records(std::span<const std::uint8_t> data, const std::function<void(const HwpRecord&)>& visit) {
  const std::size_t n = data.size();
  std::size_t p = 0;
  while (n - p >= 4) {
    const std::uint32_t header = u32_at(data, p);
    std::uint64_t size = header >> 20;
    const std::uint32_t tag = header & 0x3FF;
    const std::uint32_t level = (header >> 10) & 0x3FF;
    std::size_t d = p + 4;
    if (size == kExtendedSize) {
      if (n - p < 8) return fail(messages::kTruncated);
      size = u32_at(data, p + 4);
      d = p + 8;
    }
    if (size > n - d) return fail(messages::kTruncated);
    visit(HwpRecord{tag, level, d, static_cast<std::size_t>(size)});
    p = d + static_cast<std::size_t>(size);
  }
  return ok();
}

DocParagraph decode_hwp_para_text(std::span<const std::uint8_t> record) {
  DocParagraph para;
  const std::size_t m = record.size() / 2;
  const auto unit = [&](std::size_t i) {
    return static_cast<char16_t>(record[2 * i] | (record[2 * i + 1] << 8));
  };
  std::size_t i = 0;
  while (i < m) {
    const char16_t c = unit(i);
    if (c < 32) {
      if (is_spacing_control(c)) {
        para.text.push_back(' ');
        para.sources.emplace_back(std::monostate{});
      }
      i += control_width(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < m && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      text::append_utf8(para.text, cp);
      para.sources.emplace_back(CodeUnits{static_cast<std::uint32_t>(i), 2});
      i += 2;
      continue;
    }
    const bool lone_surrogate = c >= 0xD800 && c <= 0xDFFF;
    text::append_utf8(para.text, lone_surrogate ? U'\uFFFD' : static_cast<char32_t>(c));
    para.sources.emplace_back(CodeUnits{static_cast<std::uint32_t>(i), 1});
    ++i;
  }
  return para;
}

}  // namespace velmora::hwp
