// ctc_greedy_decode, where each decoded character stands, and the spacing of Korean field labels
// in decoded text.
#include <algorithm>
#include <array>
#include <numeric>

#include <fmt/format.h>

#include "engine/ocr.hpp"
#include "util/text.hpp"

namespace velmora::engine {
namespace {

// Checked in this order; the first one the text starts with is the only one looked at.
constexpr std::array<std::string_view, 28> kFieldLabels = {
    "사업자등록번호", "사업자번호", "등록번호", "대표자명", "대표자", "상호명", "상호", "가맹점명",
    "매장명", "업체명", "주소지", "주소", "전화번호", "연락처", "휴대폰번호", "휴대폰",
    "성명", "이름", "합계금액", "결제금액", "승인번호", "거래일시", "거래일자", "작성일자",
    "공급가액", "부가세액", "부가세", "세액"};

constexpr std::string_view kFullWidthColon = "\uFF1A";
constexpr char32_t kParenthesizedCompany = 0x321C;  // ㈜

bool starts_a_value(std::string_view after) {
  std::size_t pos = 0;
  const auto cp = text::next_code_point(after, pos);
  return cp && (text::is_alphanumeric(*cp) || *cp == U'(' || *cp == kParenthesizedCompany);
}

}  // namespace

std::string space_after_label(std::string_view text) {
  for (const std::string_view label : kFieldLabels) {
    if (!text.starts_with(label)) continue;
    const std::string_view rest = text.substr(label.size());
    std::string_view colon;
    if (rest.starts_with(':')) colon = rest.substr(0, 1);
    else if (rest.starts_with(kFullWidthColon)) colon = rest.substr(0, kFullWidthColon.size());
    const std::string_view after = rest.substr(colon.size());
    if (!after.empty() && starts_a_value(after)) return fmt::format("{}{} {}", label, colon, after);
    break;
  }
  return std::string(text);
}

CtcText ctc_greedy_decode(std::span<const float> scores, std::size_t steps, std::size_t classes,
                          std::span<const std::string> dictionary, std::size_t own_steps) {
  std::string decoded;
  float kept_sum = 0.0f;
  std::size_t kept = 0;
  std::size_t previous = 0;
  std::size_t blank_run = 0;
  std::size_t widest_blank = 0;
  std::vector<std::size_t> digit_steps;
  for (std::size_t t = 0; t < steps && classes > 0 && (t + 1) * classes <= scores.size(); ++t) {
    const float* row = scores.data() + t * classes;
    std::size_t best = 0;
    for (std::size_t k = 1; k < classes; ++k) {
      if (row[k] > row[best]) best = k;
    }
    if (t < own_steps) {
      blank_run = best == 0 ? blank_run + 1 : 0;
      widest_blank = std::max(widest_blank, blank_run);
    }
    if (best != 0 && best != previous && best < dictionary.size()) {
      const std::string& entry = dictionary[best];
      if (entry.size() == 1 && entry[0] >= '0' && entry[0] <= '9') digit_steps.push_back(t);
      decoded += entry;
      kept_sum += row[best];
      ++kept;
    }
    previous = best;
  }
  const float confidence = kept == 0 ? 0.0f : kept_sum / static_cast<float>(kept);
  // Trimming and label spacing add or remove no digit, so the steps stay those of the text's digits.
  return {space_after_label(text::trim(decoded)), confidence, widest_blank, std::move(digit_steps)};
}

std::vector<std::pair<float, float>> ctc_glyph_shares(std::span<const float> scores, std::size_t steps,
                                                      std::size_t classes, std::span<const std::string> dictionary,
                                                      float crop_steps, std::string_view text) {
  // The characters as the greedy decode keeps them, each with the steps its class held.
  struct Kept {
    char32_t c = 0;
    float centre = 0.0f;  // in steps
  };
  std::vector<Kept> kept;
  std::size_t previous = 0;
  for (std::size_t t = 0; t < steps && classes > 0 && (t + 1) * classes <= scores.size(); ++t) {
    const float* row = scores.data() + t * classes;
    std::size_t best = 0;
    for (std::size_t k = 1; k < classes; ++k) {
      if (row[k] > row[best]) best = k;
    }
    if (best != 0 && best == previous && !kept.empty()) {
      kept.back().centre += 0.5f;  // the class holds on: its centre moves half a step
    } else if (best != 0 && best < dictionary.size()) {
      const std::string_view entry = dictionary[best];
      for (std::size_t pos = 0; pos < entry.size();) {
        kept.push_back({text::next_code_point(entry, pos).value_or(U'\uFFFD'), static_cast<float>(t) + 0.5f});
      }
    }
    previous = best;
  }
  // Trimmed as the text is; a blank the label spacing put in stands between its neighbours.
  while (!kept.empty() && text::is_white_space(kept.front().c)) kept.erase(kept.begin());
  while (!kept.empty() && text::is_white_space(kept.back().c)) kept.pop_back();
  std::vector<char32_t> want;
  for (std::size_t pos = 0; pos < text.size();) want.push_back(text::next_code_point(text, pos).value_or(U'\uFFFD'));
  if (want.size() == kept.size() + 1) {
    std::size_t at = 0;
    while (at < kept.size() && kept[at].c == want[at]) ++at;
    if (at == 0 || at == kept.size() || want[at] != U' ') return {};
    kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), Kept{U' ', (kept[at - 1].centre + kept[at].centre) / 2.0f});
  }
  if (want.size() != kept.size() || want.empty() || crop_steps <= 0.0f) return {};
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (want[i] != kept[i].c) return {};
  }
  // Each character reaches halfway to its neighbours' centres; the first and the last as far
  // again beyond their own.
  std::vector<std::pair<float, float>> shares;
  shares.reserve(kept.size());
  const auto share = [&](float step) { return std::clamp(step / crop_steps, 0.0f, 1.0f); };
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const float c = kept[i].centre;
    const float left = i > 0 ? (kept[i - 1].centre + c) / 2.0f
                             : (kept.size() > 1 ? c - (kept[1].centre - c) / 2.0f : 0.0f);
    const float right = i + 1 < kept.size() ? (c + kept[i + 1].centre) / 2.0f
                                            : (kept.size() > 1 ? c + (c - kept[i - 1].centre) / 2.0f : crop_steps);
    shares.emplace_back(share(left), share(right));
  }
  return shares;
}

}  // namespace velmora::engine
