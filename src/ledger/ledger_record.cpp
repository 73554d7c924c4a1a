// The JSON form of a ledger record, written and read.
#include <fmt/format.h>

#include "ledger/ledger.hpp"
#include "util/json_read.hpp"
#include "util/json_writer.hpp"

namespace velmora::ledger {

using json::Json;

namespace {

// Written against either sink, json::Writer for text or json::Builder for a value, so both forms
// carry the same members in the same order.
template <class Out>
void write_ledger_record(Out& w, const LedgerRecord& r) {
  w.begin_object();
  w.key("id");
  w.integer(r.id);
  w.key("file_name");
  w.string(r.file_name);
  // The extracted fields go straight into this object, not into a nested one, and the reader looks
  // for them at the same level as "id" and "memo".
  records::write_extracted_fields_members(w, r.fields);
  w.key("memo");
  w.string(r.memo);
  w.key("is_verified");
  w.boolean(r.is_verified);
  w.key("created_at");
  w.string(r.created_at);
  w.key("updated_at");
  w.string(r.updated_at);
  w.end_object();
}

}  // namespace

std::string ledger_record_to_json(const LedgerRecord& r) {
  std::string out;
  json::Writer w(out);
  write_ledger_record(w, r);
  return out;
}

Json ledger_record_value(const LedgerRecord& r) {
  json::Builder b;
  write_ledger_record(b, r);
  return b.take();
}

// Starts from a default LedgerRecord and overwrites what it finds: a missing key keeps its
// default, an unknown key is ignored, and the first value of a wrong type fails the whole record.
Result<LedgerRecord> ledger_record_from_json_value(const Json& v) {
  if (!v.is_object()) return json::invalid_type(v, "struct LedgerRecord");
  LedgerRecord r;
  for (const auto& [key, value] : v.items()) {
    Result<void> read = ok();
    if (const auto field = records::ledger_field_id(key)) {
      read = records::read_extracted_field(*field, value, r.fields);
    } else if (key == "id") {
      // A number that is an integer but yields no i64 is reported as an invalid value, while a
      // string or a fraction is reported as a wrong type.
      const auto n = json::integer_literal(value);
      if (!n) {
        return value.is_number_integer()
                   ? fail(fmt::format("invalid value: {}, expected i64", json::describe_value(value)))
                   : json::invalid_type(value, "i64");
      }
      r.id = *n;
    } else if (key == "is_verified") {
      auto b = json::read_bool(value);
      if (!b) return std::move(b).take_error();
      r.is_verified = *b;
    } else {
      std::string* const texts[] = {&r.file_name, &r.memo, &r.created_at, &r.updated_at};
      const std::string_view names[] = {"file_name", "memo", "created_at", "updated_at"};
      for (std::size_t i = 0; i < 4; ++i) {
        if (key != names[i]) continue;
        auto s = json::read_string(value);
        if (!s) return std::move(s).take_error();
        *texts[i] = std::move(*s);
      }
    }
    // Only the extracted-field branch leaves its error in `read`; the other branches return theirs
    // directly.
    if (!read) return std::move(read).take_error();
  }
  return r;
}

Result<LedgerRecord> ledger_record_from_json(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::move(parsed).take_error();
  return ledger_record_from_json_value(*parsed);
}

}  // namespace velmora::ledger
