// The page and the back end must agree on every command name and its argument keys. The UI's unit
// tests check its wrappers against tests/fixtures/command_table.json; this checks the back end's
// table against the same file, so neither side can drift alone.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "app/commands.hpp"

namespace velmora::app {
namespace {

TEST(PageContract, CommandTableMatchesThePageWrappers) {
  std::ifstream in(std::string(VELMORA_FIXTURES_DIR) + "/command_table.json");
  ASSERT_TRUE(in) << "tests/fixtures/command_table.json is missing";
  const nlohmann::json contract = nlohmann::json::parse(in);

  std::map<std::string, nlohmann::json> table;
  for (const CommandRow& row : command_table()) {
    nlohmann::json keys = nlohmann::json::array();
    bool raw = false;
    for (const ArgSpec& arg : row.args) {
      if (arg.kind == ArgKind::kRawBytes) raw = true;
      else keys.push_back(std::string(arg.key));
    }
    table.emplace(std::string(row.name), raw ? nlohmann::json(nullptr) : keys);
  }

  for (const auto& [name, keys] : contract.items()) {
    SCOPED_TRACE(name);
    const auto it = table.find(name);
    ASSERT_NE(it, table.end()) << "the back end has no command the page sends";
    EXPECT_EQ(it->second, keys);
  }
  for (const auto& [name, keys] : table) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(contract.contains(name)) << "the page has no wrapper for this command";
  }
}

}  // namespace
}  // namespace velmora::app
