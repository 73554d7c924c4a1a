#pragma once
// The page contract (tests/fixtures/page_contract.json): every command with its argument keys and
// kinds, and every event with its payload keys. The page's unit tests read the same file.
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::testing {

inline nlohmann::ordered_json page_contract() {
  std::ifstream in(std::string(VELMORA_FIXTURES_DIR) + "/page_contract.json");
  if (!in) throw std::runtime_error("tests/fixtures/page_contract.json is missing");
  return nlohmann::ordered_json::parse(in);
}

// The payload keys of `event`, in the contract's order.
inline std::vector<std::string> contract_event_keys(std::string_view event) {
  return page_contract().at("events").at(std::string(event)).get<std::vector<std::string>>();
}

// The keys of a JSON object, in its order.
template <class J>
std::vector<std::string> keys_of(const J& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

}  // namespace velmora::testing
