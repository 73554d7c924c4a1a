#include "extract/parties.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "extract/fields.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::extract::detail {

namespace {

constexpr std::array<std::string_view, 3> kTradeNameLabels = {"상호(법인명)", "상호명", "상호"};
constexpr std::array<std::string_view, 3> kRegistrationLabels = {"사업자등록번호", "등록번호", "사업자번호"};
// Labels after which a block's name ends on its row.
constexpr std::array<std::string_view, 5> kBlockLabels = {"성명", "대표", "등록번호", "사업장", "(인)"};
constexpr std::string_view kBuyerLabel = "공급받는자";
constexpr std::string_view kCorporateName = "(법인명)";
constexpr float kHalf = 0.5f;
constexpr float kBesideRows = 1.3f;  // × the label's height: a name printed between a two-line label
constexpr float kSameBand = 0.6f;    // × height: two labels of one band
constexpr float kTouch = 0.003f;

const regex::Pattern kRegistration(R"((\d{3})-?(\d{2})-?(\d{5}))");

// The text after `label` at the start of `text`, blanks inside the label allowed ("상 호: 가나").
std::optional<std::string_view> after_label(std::string_view text, std::string_view label) {
  std::size_t pos = 0;
  std::size_t at = 0;
  text = text::trim(text);
  while (at < label.size()) {
    while (pos < text.size()) {
      std::size_t next = pos;
      const auto cp = text::next_code_point(text, next);
      if (!cp || !text::is_white_space(*cp)) break;
      pos = next;
    }
    std::size_t lpos = at;
    text::next_code_point(label, lpos);
    const std::string_view want = label.substr(at, lpos - at);
    if (text.substr(pos, want.size()) != want) return std::nullopt;
    pos += want.size();
    at = lpos;
  }
  return text.substr(pos);
}

std::optional<std::string_view> after_any(std::string_view text, std::span<const std::string_view> labels) {
  for (const std::string_view l : labels) {
    if (auto rest = after_label(text, l)) return rest;
  }
  return std::nullopt;
}

struct Found {
  std::size_t row = 0, cell = 0;
  std::string_view rest;  // what the label's own cell holds after it
};

std::vector<Found> labels_of(const std::vector<std::vector<Cell>>& rows, std::span<const std::string_view> labels) {
  std::vector<Found> out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (const auto rest = after_any(rows[r][c].text, labels)) out.push_back({r, c, *rest});
    }
  }
  return out;
}

float centre(const Cell& c) { return (c.x1 + c.x2) / 2; }

bool block_label(std::string_view text) {
  const std::string c = text::strip_spaces(text);
  return std::any_of(kBlockLabels.begin(), kBlockLabels.end(), [&](std::string_view l) { return c.starts_with(l); });
}

// A name as printed beside its label: without ":", "(법인명)", a stamp mark or a trailing "귀하",
// and without the block's next label and what follows it (a run read whole: "가나상사 성명 김가나").
std::string clean_name(std::string_view v) {
  v = text::trim(v);
  if (v.starts_with(kCorporateName)) v.remove_prefix(kCorporateName.size());
  for (const std::string_view label : kBlockLabels) {
    if (const std::size_t at = v.find(label); at != std::string_view::npos && at > 0) v = v.substr(0, at);
  }
  std::string s = strip_label_punct(v);
  for (const std::string_view tail : {"(인)", "귀중"}) {
    if (s.ends_with(tail)) s = strip_label_punct(std::string_view(s).substr(0, s.size() - tail.size()));
  }
  return s;
}

// The name beside a trade-name label: after it in its own cell, else the cells right of it up to
// the block's next label or `bound`, on its row or the line just above or below it (a label printed
// on two lines, "상호" over "(법인명)", with the name between).
std::string name_beside(const std::vector<std::vector<Cell>>& rows, const Found& label, float bound) {
  const Cell& l = rows[label.row][label.cell];
  if (std::string v = clean_name(label.rest); text::code_point_count(v) >= 2 && text::has_alphabetic(v)) return v;
  std::vector<std::size_t> near;
  for (std::size_t r = label.row >= 1 ? label.row - 1 : 0; r < rows.size() && r <= label.row + 1; ++r) {
    if (!rows[r].empty() && std::fabs(rows[r].front().yc - l.yc) <= kBesideRows * l.h) near.push_back(r);
  }
  std::stable_sort(near.begin(), near.end(), [&](std::size_t a, std::size_t b) {
    return std::fabs(rows[a].front().yc - l.yc) < std::fabs(rows[b].front().yc - l.yc);
  });
  for (const std::size_t r : near) {
    std::string v;
    for (const Cell& c : rows[r]) {
      if (c.x1 < l.x2 - kTouch || c.x1 >= bound) continue;
      if (block_label(c.text) || after_any(c.text, kTradeNameLabels)) break;
      if (!v.empty()) v += ' ';
      v += c.text;
    }
    v = clean_name(v);
    if (text::code_point_count(v) >= 2 && text::has_alphabetic(v)) return v;
  }
  return {};
}

// The registration number beside its label, on its row up to `bound`.
std::string number_beside(const std::vector<std::vector<Cell>>& rows, const Found& label, float bound) {
  const Cell& l = rows[label.row][label.cell];
  std::string v(label.rest);
  for (const Cell& c : rows[label.row]) {
    if (c.x1 >= l.x2 - kTouch && c.x1 < bound) v += c.text;
  }
  const std::string compact = text::strip_spaces(v);
  const auto m = kRegistration.find(compact);
  return m ? fmt::format("{}-{}-{}", *m->group(1), *m->group(2), *m->group(3)) : std::string();
}

// Two labels of one band, one on each half: left then right.
std::optional<std::pair<Found, Found>> pair_of(const std::vector<std::vector<Cell>>& rows, const std::vector<Found>& found) {
  for (const Found& a : found) {
    const Cell& ca = rows[a.row][a.cell];
    if (centre(ca) >= kHalf) continue;
    for (const Found& b : found) {
      const Cell& cb = rows[b.row][b.cell];
      if (centre(cb) >= kHalf && std::fabs(ca.yc - cb.yc) < kSameBand * std::fmax(ca.h, cb.h)) return std::pair{a, b};
    }
  }
  return std::nullopt;
}

}  // namespace

Parties read_parties(const std::vector<std::vector<Cell>>& rows) {
  Parties p;
  if (const auto names = pair_of(rows, labels_of(rows, kTradeNameLabels))) {
    const float middle = rows[names->second.row][names->second.cell].x1;
    p.side_by_side = true;
    p.supplier.name = name_beside(rows, names->first, middle);
    p.buyer.name = name_beside(rows, names->second, 1.0f);
    if (const auto numbers = pair_of(rows, labels_of(rows, kRegistrationLabels))) {
      p.supplier.biz_no = number_beside(rows, numbers->first, rows[numbers->second.row][numbers->second.cell].x1);
      p.buyer.biz_no = number_beside(rows, numbers->second, 1.0f);
    }
    return p;
  }
  // The buyer's label anywhere in a cell ("상호: 한빛상사 공급받는자: (주)다온 귀하"), its name after it.
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::size_t at = row[c].text.find(kBuyerLabel);
      if (at == std::string::npos) continue;
      std::string v = row[c].text.substr(at + kBuyerLabel.size());
      for (std::size_t next = c + 1; next < row.size() && text::code_point_count(clean_name(v)) < 2; ++next) {
        v += ' ' + row[next].text;
      }
      v = clean_name(v);
      if (text::code_point_count(v) >= 2 && text::has_alphabetic(v)) {
        p.buyer.name = std::move(v);
        return p;
      }
    }
  }
  return p;
}

}  // namespace velmora::extract::detail
