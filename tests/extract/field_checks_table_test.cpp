// The page checks edited fields with its own copy of the field checks; the two must outline the
// same fields. The shared table holds the page's expectations; the rows where the back end agrees
// (all but the date limits) run here too. The texts differ on purpose: the page says "비어 있습니다"
// where the back end says "찾지 못했습니다".
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "records/records.hpp"
#include "extract/checks.hpp"
#include "support/fixed_clock.hpp"
#include "util/files.hpp"
#include "util/json.hpp"

namespace velmora::extract {
namespace {

TEST(FieldChecksTable, TheBackEndOutlinesTheSameFieldsAsThePage) {
  const auto text = files::read_all(std::string(VELMORA_FIXTURES_DIR) + "/field_checks.json");
  ASSERT_TRUE(text) << text.error();
  const json::Json table = json::Json::parse(*text);
  const testing::FixedClock clock(timeutil::SystemTime(std::chrono::milliseconds(table.at("now").get<std::int64_t>())));
  int checked = 0;
  for (const auto& row : table.at("rows")) {
    if (!row.at("backend").get<bool>()) continue;
    SCOPED_TRACE(row.at("name").get<std::string>());
    records::ExtractedFields fields;
    fields.doc_type = "기타";
    for (const auto& [key, value] : row.at("fields").items()) {
      const auto id = records::ledger_field_id(key);
      ASSERT_TRUE(id) << key;
      ASSERT_TRUE(records::read_extracted_field(*id, value, fields)) << key;
    }
    finalize_fields(fields, clock);
    const std::set<std::string> suspects(fields.suspects.begin(), fields.suspects.end());
    const auto expected = row.at("suspects").get<std::set<std::string>>();
    EXPECT_EQ(suspects, expected);
    EXPECT_EQ(fields.warnings.size(), row.at("warnings").size() - (fields.low_confidence.empty() ? 0 : 1));
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace
}  // namespace velmora::extract
