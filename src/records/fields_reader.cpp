// Reading `ExtractedFields` members by key: the one key matcher and the value rules every reader of
// the fields shares.
#include <array>

#include <fmt/format.h>

#include "records/records.hpp"
#include "util/json_read.hpp"

namespace velmora::records {

namespace {

using json::Json;

// A key's position here is its field id, and read_extracted_field picks the target member from
// that number alone. Inserting or reordering a key therefore means changing the id ranges and
// pointer tables there too; "vat_amount" is 5, "quality" is 19.
constexpr std::array<std::string_view, 24> kFieldKeys = {
    "doc_type",     "vendor",        "biz_no",      "doc_date",     "supply_amount", "vat_amount",
    "total_amount", "payment_method", "items",      "warnings",     "low_confidence", "suspects",
    "approval_no",  "direction",     "buyer_name",  "buyer_biz_no", "source",        "evidence_path",
    "card",         "quality",       "card_company", "card_no",     "card_approval", "installment"};

// Null gives an absent amount and still counts as success. An integer that cannot be held in i64
// is reported as an invalid value, while other kinds of JSON, such as a string, are reported as an
// invalid type.
Result<std::optional<std::int64_t>> read_amount(const Json& v) {
  if (v.is_null()) return std::optional<std::int64_t>();
  if (const auto n = json::integer_literal(v)) return std::optional<std::int64_t>(*n);
  if (v.is_number_integer()) return fail(fmt::format("invalid value: {}, expected i64", json::describe_value(v)));
  return json::invalid_type(v, "i64");
}

Result<std::vector<std::string>> read_texts(const Json& v) { return json::read_list<std::string>(v, json::read_string); }

// Only `name` is required. Unknown keys are skipped, and the first bad value ends the read with
// its error, so no half-read item is returned.
Result<LineItem> read_item(const Json& v) {
  if (!v.is_object()) return json::invalid_type(v, "struct LineItem");
  LineItem item;
  // Tracks that the key was present, not that it had content: an empty name passes, a missing one
  // fails below.
  bool named = false;
  for (const auto& [key, value] : v.items()) {
    if (key == "name") {
      auto s = json::read_string(value);
      if (!s) return std::move(s).take_error();
      item.name = std::move(*s);
      named = true;
    } else if (key == "quantity") {
      // A null quantity stays absent, the same outcome as leaving the key out.
      if (value.is_null()) continue;
      if (!value.is_number()) return json::invalid_type(value, "f64");
      item.quantity = value.get<double>();
    } else if (key == "unit_price" || key == "amount") {
      auto n = read_amount(value);
      if (!n) return std::move(n).take_error();
      (key == "amount" ? item.amount : item.unit_price) = *n;
    }
  }
  if (!named) return fail("missing field `name`");
  return item;
}

// Null means no card, whereas an empty object gives a card with every text empty. No member is
// required and unknown keys match nothing, but a known key whose value is not a string fails the
// whole card.
Result<std::optional<BusinessCard>> read_card(const Json& v) {
  if (v.is_null()) return std::optional<BusinessCard>();
  if (!v.is_object()) return json::invalid_type(v, "struct BusinessCard");
  BusinessCard card;
  // The table points into the local `card`, so the card may be moved out only after the loop has
  // finished writing through it.
  const std::pair<std::string_view, std::string*> keys[] = {
      {"name", &card.name},   {"company", &card.company}, {"title", &card.title}, {"dept", &card.dept},
      {"phone", &card.phone}, {"mobile", &card.mobile},   {"fax", &card.fax},     {"email", &card.email},
      {"address", &card.address}, {"website", &card.website}};
  for (const auto& [key, value] : v.items()) {
    for (const auto& [name, out] : keys) {
      if (key != name) continue;
      auto s = json::read_string(value);
      if (!s) return std::move(s).take_error();
      *out = std::move(*s);
    }
  }
  return std::optional<BusinessCard>(std::move(card));
}

// Stores a value only once its read succeeded; on failure `out` keeps what it held and the error
// is passed on.
template <class T>
Result<void> assign(Result<T> read, T& out) {
  if (!read) return std::move(read).take_error();
  out = std::move(*read);
  return ok();
}

}  // namespace

std::optional<std::size_t> ledger_field_id(std::string_view key) {
  for (std::size_t i = 0; i < kFieldKeys.size(); ++i) {
    if (kFieldKeys[i] == key) return i;
  }
  return std::nullopt;
}

// Each id range has a table of member pointers in kFieldKeys order, indexed by the id minus the
// range's first id. Id 10, "low_confidence", becomes lists[1]; id 20, "card_company", becomes
// card_payment[1]. The tests run in ascending order, so each needs only its upper bound.
Result<void> read_extracted_field(std::size_t id, const Json& v, ExtractedFields& f) {
  std::string* const texts[] = {&f.doc_type, &f.vendor, &f.biz_no, &f.doc_date};
  std::optional<std::int64_t>* const amounts[] = {&f.supply_amount, &f.vat_amount, &f.total_amount};
  std::vector<std::string>* const lists[] = {&f.warnings, &f.low_confidence, &f.suspects};
  std::string* const later[] = {&f.approval_no, &f.direction,     &f.buyer_name, &f.buyer_biz_no,
                                &f.source,      &f.evidence_path};
  std::string* const card_payment[] = {&f.quality, &f.card_company, &f.card_no, &f.card_approval, &f.installment};
  if (id < 4) return assign(json::read_string(v), *texts[id]);
  if (id < 7) return assign(read_amount(v), *amounts[id - 4]);
  if (id == 7) return assign(json::read_string(v), f.payment_method);
  // The list is built aside and moved in whole, so one bad item leaves the earlier `f.items`
  // untouched.
  if (id == 8) {
    auto items = json::read_list<LineItem>(v, read_item);
    if (!items) return std::move(items).take_error();
    f.items = std::move(*items);
    return ok();
  }
  if (id < 12) return assign(read_texts(v), *lists[id - 9]);
  if (id < 18) return assign(json::read_string(v), *later[id - 12]);
  if (id == 18) return assign(read_card(v), f.card);
  if (id < 24) return assign(json::read_string(v), *card_payment[id - 19]);
  // Reached only by ids of 24 and above, which ledger_field_id does not return.
  return fail(fmt::format("unknown field {}", id));
}

}  // namespace velmora::records
