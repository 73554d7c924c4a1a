// The totals of a document: a total made up from other amounts when none was printed, a minus the
// reading lost, and whether the total agrees with supply + VAT or the item lines.
#include "extract/fields_parts.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "extract/layout.hpp"
#include "extract/values.hpp"
#include "util/numeric.hpp"
#include "util/regex.hpp"
#include "util/text.hpp"

namespace velmora::extract::detail {

namespace {

// An amount printed with its thousands grouped ("29,000", "512.000", "3, 680원"); a count, a code or
// a number of something never is.
const regex::Pattern kGroupedAmount(R"((?<![\d,.])(\d{1,3}(?:[,.] ?\d{3})+)(?![\d]|[,.]\d))");

}  // namespace

std::optional<std::int64_t> repeated_amount(const std::vector<Row>& rows, std::span<const records::LineItem> items) {
  std::map<std::int64_t, std::size_t> rows_of;
  for (const Row& row : rows) {
    std::set<std::int64_t> mine;
    for (const regex::Match& m : kGroupedAmount.find_all(row.text)) {
      if (const auto a = parse_whole_amount(strip_spaces(*m.group(1)))) mine.insert(*a);
    }
    for (const std::int64_t a : mine) ++rows_of[a];
  }
  for (auto it = rows_of.rbegin(); it != rows_of.rend(); ++it) {
    // Items of one price print it on their own rows: only rows beyond theirs are summary rows.
    const auto as_items = static_cast<std::size_t>(std::count_if(
        items.begin(), items.end(), [&](const records::LineItem& item) { return item.amount == it->first; }));
    if (it->second >= 2 && it->second > as_items) return it->first;
  }
  return std::nullopt;
}

// K. The total from other amounts when no total was printed; none when the sum does not fit.
std::optional<std::int64_t> fallback_total(const records::ExtractedFields& f, std::optional<std::int64_t> repeated) {
  __extension__ typedef __int128 I128;
  const auto fits = [](I128 v) -> std::optional<std::int64_t> {
    if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return static_cast<std::int64_t>(v);
  };
  if (f.supply_amount && f.vat_amount) return fits(I128{*f.supply_amount} + *f.vat_amount);
  if (repeated) return repeated;
  I128 sum = 0;
  for (const records::LineItem& item : f.items) sum += item.amount.value_or(0);
  if (sum >= 1) return fits(sum);
  return std::nullopt;
}

bool has(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// A supply and a tax of opposite signs: the reading lost one's minus (a recogniser drops a minus
// standing apart), since a tax always has its supply's sign and a corrected invoice prints both
// negative. Both are taken negative and marked for the user to check.
void restore_lost_minus(records::ExtractedFields& f) {
  if (!f.supply_amount || !f.vat_amount || *f.supply_amount == 0 || *f.vat_amount == 0) return;
  if ((*f.supply_amount < 0) == (*f.vat_amount < 0)) return;
  for (auto [amount, key] : {std::pair{&f.supply_amount, "supply_amount"}, std::pair{&f.vat_amount, "vat_amount"}}) {
    if (**amount > 0) *amount = -**amount;
    if (!has(f.low_confidence, key)) f.low_confidence.emplace_back(key);
  }
}

// The total differs from supply + VAT, or from the item lines when they do not make up the supply.
bool total_disagrees(const records::ExtractedFields& f) {
  if (!f.total_amount) return false;
  if (f.supply_amount && f.vat_amount && fallback_total(f) != f.total_amount) return true;
  std::int64_t items = 0;
  for (const records::LineItem& item : f.items) {
    if (__builtin_add_overflow(items, item.amount.value_or(0), &items)) return true;
  }
  return items > 0 && items != *f.total_amount && f.supply_amount != items;
}

// A total is borne out by its label on a line of the document's own text (confidence 1.0, as a
// PDF's text layer gives it), by supply + VAT, or by the sum of the item lines.
bool total_confirmed(const records::ExtractedFields& f, float label_confidence) {
  if (!f.total_amount || label_confidence >= 1.0f) return true;
  if (f.supply_amount && f.vat_amount && fallback_total(f) == f.total_amount) return true;
  std::int64_t items = 0;
  for (const records::LineItem& item : f.items) {
    if (__builtin_add_overflow(items, item.amount.value_or(0), &items)) return false;
  }
  return !f.items.empty() && items == *f.total_amount;
}

}  // namespace velmora::extract::detail
