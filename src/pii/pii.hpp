#pragma once
// Personal data: the nine kinds the detectors find and the options that choose them, as every
// feature that finds or hides personal data reads them. The detectors are in rules.hpp (the rules)
// and ner.hpp (the optional named-entity model), the records of a scanned file in scan_item.hpp,
// the masking of plain paragraphs in text_mask.hpp, the model's slot in pii_state.hpp.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::pii {

// The kind keys, in the order the rules run.
inline constexpr std::string_view kRrn = "rrn";
inline constexpr std::string_view kCard = "card";
inline constexpr std::string_view kPhone = "phone";
inline constexpr std::string_view kEmail = "email";
inline constexpr std::string_view kLicense = "license";
inline constexpr std::string_view kPassport = "passport";
inline constexpr std::string_view kAccount = "account";
inline constexpr std::string_view kName = "name";
inline constexpr std::string_view kAddress = "address";

// The label the user sees for a kind key; "직접 가림" for any other key (a hand-drawn area).
std::string_view kind_label(std::string_view key);

struct MaskOptions {
  std::vector<std::string> kinds;  // empty: all nine
  bool rrn_full = false;
  bool phone_full = false;
  bool card_full = false;
  std::uint16_t rotate = 0;  // degrees; only the picture scan reads it
};

// Reads a command's `options`; absent or null gives all defaults. A wrongly typed key or a rotation
// above 65535 is refused with the argument reader's text; keys other than the five are ignored.
Result<MaskOptions> read_mask_options(const json::Json* v);

// True when `kinds` is empty or holds the key (compared byte for byte).
bool kind_enabled(const MaskOptions& options, std::string_view key);

}  // namespace velmora::pii
