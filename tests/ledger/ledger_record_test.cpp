/*
 * Checks the JSON text form of a ledger record in both directions. Records built in memory are
 * written with ledger_record_to_json, read back with ledger_record_from_json and compared as text,
 * so key order and the form of numbers count as well as the values. A table of inputs then fixes
 * what the reader tolerates and which message it gives for what it refuses. No database or clock
 * is involved.
 */
#include <gtest/gtest.h>

#include "ledger/ledger.hpp"

namespace velmora::ledger {
namespace {

TEST(LedgerRecordJson, WritesAllThirtyKeysInOrder) {
  LedgerRecord r;
  r.id = 7;
  r.file_name = "a.pdf";
  r.fields.doc_type = "세금계산서";
  r.fields.vendor = "가나상사";
  r.fields.supply_amount = 10000;
  r.fields.vat_amount = 1000;
  // The second item leaves its three numbers unset: they must come out as null, with their keys
  // still present. A quantity is a double, so 2.0 keeps its fraction, while prices and amounts are
  // whole numbers.
  r.fields.items = {{"볼펜", 2.0, 5000, 10000}, {"메모", std::nullopt, std::nullopt, std::nullopt}};
  r.fields.warnings = {"w"};
  // Initialised by position: the sixth value is the mobile number. Reordering the struct's members
  // would move "010" under another key and fail the text below.
  r.fields.card = records::BusinessCard{"홍길동", "가나", "", "", "", "010", "", "", "", ""};
  r.memo = "m";
  r.is_verified = true;
  r.created_at = "2026-01-02 03:04:05";
  EXPECT_EQ(ledger_record_to_json(r),
            R"({"id":7,"file_name":"a.pdf","doc_type":"세금계산서","vendor":"가나상사","biz_no":"","doc_date":"",)"
            R"("supply_amount":10000,"vat_amount":1000,"total_amount":null,"payment_method":"",)"
            R"("items":[{"name":"볼펜","quantity":2.0,"unit_price":5000,"amount":10000},)"
            R"({"name":"메모","quantity":null,"unit_price":null,"amount":null}],)"
            R"("warnings":["w"],"low_confidence":[],"suspects":[],"approval_no":"","direction":"","buyer_name":"",)"
            R"("buyer_biz_no":"","source":"","evidence_path":"",)"
            R"("card":{"name":"홍길동","company":"가나","title":"","dept":"","phone":"","mobile":"010","fax":"",)"
            R"("email":"","address":"","website":""},)"
            R"("quality":"","card_company":"","card_no":"","card_approval":"","installment":"",)"
            R"("memo":"m","is_verified":true,"created_at":"2026-01-02 03:04:05","updated_at":""})");
  const auto read = json::parse_strict(ledger_record_to_json(r));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(json::dump(ledger_record_value(r)), json::dump(*read)) << "the reply's value is the one the text reads as";
  // A field lost by the reader shows up here only if it was given a value above; buyer_name, for
  // one, is empty whether it was read or defaulted.
  auto back = ledger_record_from_json(ledger_record_to_json(r));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(ledger_record_to_json(*back), ledger_record_to_json(r));
}

TEST(LedgerRecordJson, ReaderAcceptsAndRefusesByTheRules) {
  struct Case {
    const char* name;
    const char* input;
    // A null pointer means that the input must be refused but the wording is left open.
    const char* error;  // empty: accepted
  };
  // Null stands for "not set" only where a value is optional: amounts, item numbers and the card.
  // Text, lists, the id and the flag refuse it, though leaving their keys out is fine. Integers
  // are judged by how they are written, so 1.0 and 1e3 fail although they are whole;
  // 9223372036854775808 is 2^63, one more than i64 can hold.
  const Case cases[] = {
      {"empty object takes defaults", "{}", ""},
      {"keys in any order, unknown dropped", R"({"memo":"x","extra":[1,{}],"id":3})", ""},
      {"null amounts and card", R"({"supply_amount":null,"vat_amount":null,"total_amount":null,"card":null})", ""},
      {"null item numbers", R"({"items":[{"name":"a","quantity":null,"unit_price":null,"amount":null}]})", ""},
      {"item numbers absent", R"({"items":[{"name":"a"}]})", ""},
      {"card keys absent", R"({"card":{"name":"김"}})", ""},
      {"duplicate key", R"({"vendor":"a","vendor":"b"})", "duplicate key in JSON object"},
      {"null text", R"({"vendor":null})", "invalid type: null, expected a string"},
      {"null list", R"({"warnings":null})", "invalid type: null, expected a sequence"},
      {"null in a list", R"({"suspects":[null]})", "invalid type: null, expected a string"},
      {"null id", R"({"id":null})", "invalid type: null, expected i64"},
      {"null flag", R"({"is_verified":null})", "invalid type: null, expected a boolean"},
      {"null card text", R"({"card":{"name":null}})", "invalid type: null, expected a string"},
      {"fraction id", R"({"id":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {"exponent amount", R"({"total_amount":1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {"amount past i64", R"({"vat_amount":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"item without name", R"({"items":[{"quantity":1}]})", "missing field `name`"},
      {"array", "[]", "invalid type: sequence, expected struct LedgerRecord"},
      {"text after the object", "{} x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ledger_record_from_json(std::string_view(c.input));
    // The pointer is tested first because reading its first character would be undefined for the
    // null entry.
    if (c.error != nullptr && *c.error == '\0') {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      if (c.error != nullptr) {
        EXPECT_EQ(r.error(), c.error);
      }
    }
  }
}

TEST(LedgerRecordJson, WholeQuantityComesBackWithAFraction) {
  // The input says 2 and the output must say 2.0, so text that went through a record need not
  // equal the text that came in.
  auto r = ledger_record_from_json(std::string_view(R"({"items":[{"name":"a","quantity":2}],"extra":1})"));
  ASSERT_TRUE(r);
  const std::string text = ledger_record_to_json(*r);
  EXPECT_NE(text.find(R"("quantity":2.0)"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
}

}  // namespace
}  // namespace velmora::ledger
