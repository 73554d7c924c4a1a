// The page and the back end must agree on every command name, its argument keys and their kinds.
// The UI's unit tests check its API modules against tests/fixtures/page_contract.json; this checks
// the back end's table against the same file, so neither side can drift alone. The events' payload
// keys are checked where each event is made (the photo run, the window bridge).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/command_table.hpp"
#include "support/page_contract.hpp"

namespace velmora::app {
namespace {

std::string kind_name(command::ArgKind kind) {
  switch (kind) {
    case command::ArgKind::kText: return "text";
    case command::ArgKind::kTextOrNull: return "text_or_null";
    case command::ArgKind::kId: return "id";
    case command::ArgKind::kCount: return "count";
    case command::ArgKind::kCountOrNull: return "count_or_null";
    case command::ArgKind::kSmallCountOrNull: return "small_count_or_null";
    case command::ArgKind::kFlag: return "flag";
    case command::ArgKind::kFlagOrNull: return "flag_or_null";
    case command::ArgKind::kTextList: return "text_list";
    case command::ArgKind::kRecord: return "record";
    case command::ArgKind::kRecordList: return "record_list";
    case command::ArgKind::kRecordOrNull: return "record_or_null";
    case command::ArgKind::kOptions: return "options";
    case command::ArgKind::kTextPairList: return "text_pairs";
    case command::ArgKind::kAnyJson: return "any_json";
    case command::ArgKind::kRawBytes: return "raw_bytes";
  }
  return "?";
}

// A row as the contract writes it: [[key, kind], ...], or "raw_bytes" for a bytes body.
nlohmann::ordered_json contract_form(const command::CommandRow& row) {
  nlohmann::ordered_json args = nlohmann::ordered_json::array();
  for (const command::ArgRule& arg : row.args) {
    if (arg.kind == command::ArgKind::kRawBytes) return "raw_bytes";
    args.push_back({std::string(arg.key), kind_name(arg.kind)});
  }
  return args;
}

TEST(PageContract, CommandTableMatchesThePage) {
  const nlohmann::ordered_json contract = testing::page_contract().at("commands");
  std::map<std::string, nlohmann::ordered_json> table;
  for (const command::CommandRow& row : command_table()) table.emplace(std::string(row.name), contract_form(row));

  for (const auto& [name, args] : contract.items()) {
    SCOPED_TRACE(name);
    const auto it = table.find(name);
    ASSERT_NE(it, table.end()) << "the back end has no command the page sends";
    EXPECT_EQ(it->second, args);
  }
  for (const auto& [name, args] : table) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(contract.contains(name)) << "the page has no wrapper for this command";
  }
}

}  // namespace
}  // namespace velmora::app
