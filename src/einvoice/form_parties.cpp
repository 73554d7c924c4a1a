// The parties' blocks of the tax-invoice form: the supplier's on the left half, the buyer's on the
// right, each a registration number above its trade-name row and the name right of its label.
#include "einvoice/form_parts.hpp"

#include <array>

#include <fmt/format.h>

#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::einvoice {

namespace {

using namespace detail;

constexpr float kNameAbove = 0.005f;    // rows counted as a party's trade-name row
constexpr float kNameBelow = 0.01f;
constexpr float kNameLeftGap = 0.002f;
constexpr float kNameRightSlack = 0.001f;
constexpr std::array<std::string_view, 5> kTradeNameLabels = {"상호", "상혼", "상흐", "상오", "삼호"};

const regex::Pattern kBizNo(R"((\d{3})[^\d]?(\d{2})[^\d]?(\d{5}))");

std::optional<LabelSpan> trade_name_label(std::span<const FormRow> rows, FormSide side) {
  for (const std::string_view label : kTradeNameLabels) {
    if (auto span = find_label(rows, label, side)) return span;
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

// One party's block: the registration number above its trade-name row and the name to the right
// of the trade-name label, up to the representative's label or the half's edge.
std::optional<Party> read_party(std::span<const FormRow> rows, FormSide side, float top) {
  const auto label = trade_name_label(rows, side);
  if (!label) return std::nullopt;
  const float label_y = row_y(rows[label->row]);
  Party party;

  // The number beside its own label first: a line above the block may hold other digits (a
  // corrected invoice's original approval number).
  std::vector<const FormCell*> beside;
  if (const auto reg = find_label(rows, "등록번호", side)) {
    const float y = row_y(rows[reg->row]);
    for (const FormCell& c : rows[reg->row]) {
      if (y > top && y <= label_y && c.x1 >= reg->x_end - kFromSlack && on_side(centre(c), side)) beside.push_back(&c);
    }
  }
  std::vector<const FormCell*> above;
  for (const FormRow& row : rows) {
    for (const FormCell& c : row) {
      if (c.yc > top && c.yc <= label_y && on_side(centre(c), side)) above.push_back(&c);
    }
  }
  for (const auto* cells : {&beside, &above}) {
    const std::string number_text = text::strip_spaces(cells_text(*cells));
    if (const auto m = kBizNo.find(number_text)) {
      party.biz_no = fmt::format("{}-{}-{}", *m->group(1), *m->group(2), *m->group(3));
      break;
    }
  }

  std::vector<std::size_t> name_rows;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const float y = row_y(rows[i]);
    if (y >= label_y - kNameAbove && y <= label_y + kNameBelow) name_rows.push_back(i);
  }
  float bound = side == FormSide::kLeft ? kMiddle : 1.0f;
  for (const std::size_t i : name_rows) {
    const auto rep = find_label_span(rows[i], "성명", label->x_end);
    if (rep && on_side(rep->x_start, side)) {
      bound = rep->x_start;
      break;
    }
  }
  // A cell that runs on into the representative's label ("주식회사 가람종합상사 성명", read as one
  // run) gives the name before the label.
  std::vector<FormCell> cut;
  for (const std::size_t i : name_rows) {
    for (const FormCell& c : rows[i]) {
      const std::size_t at = c.text.find("성명");
      if (at == std::string::npos || text::trim(std::string_view(c.text).substr(0, at)).empty()) continue;
      if (c.x1 >= label->x_end + kNameLeftGap && c.x1 > label->x_start && on_side(c.x1, side)) {
        cut.push_back({std::string(text::trim(std::string_view(c.text).substr(0, at))), c.x1, c.x1, c.yc});
      }
    }
  }
  std::vector<const FormCell*> name_cells;
  for (const std::size_t i : name_rows) {
    for (const FormCell& c : rows[i]) {
      if (c.x1 >= label->x_end + kNameLeftGap && c.x2 <= bound + kNameRightSlack && on_side(centre(c), side) &&
          c.x1 > label->x_start) {
        name_cells.push_back(&c);
      }
    }
  }
  for (const FormCell& c : cut) name_cells.push_back(&c);
  party.name = cells_text(name_cells);
  return party;
}

}  // namespace detail

}  // namespace velmora::einvoice
