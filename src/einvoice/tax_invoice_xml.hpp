#pragma once
// Reading of e-tax-invoice XML files: element texts by local name (any namespace prefix), party
// names and amounts; the document itself and its fields are read through einvoice.hpp.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "einvoice/einvoice.hpp"
#include "records/records.hpp"
#include "util/result.hpp"

namespace velmora::einvoice {

// Files larger than this are refused before they are read.
inline constexpr std::uintmax_t kMaxXmlBytes = 64ull << 20;


// The trimmed text of the first `child` element whose parent is a `parent` element; the search
// stops at the first such element even when its text is empty.
std::string xml_child_text(const pugi::xml_document& doc, std::string_view parent, std::string_view child);
// The party's "NameText", else its person's name as "{} (개인)"; empty otherwise.
std::string xml_party_name(const pugi::xml_document& doc, std::string_view party);
// The trimmed text of the first element named `name` in the item itself or below it.
std::string xml_item_text(const pugi::xml_node& item, std::string_view name);
// Digits, "-" and "." read as a decimal number, rounded half away from zero, saturating.
std::optional<std::int64_t> parse_amount_text(std::string_view text);
// Exactly ten digits (hyphens and other characters ignored) as "NNN-NN-NNNNN"; else empty.
std::string normalize_biz_no(std::string_view text);


}  // namespace velmora::einvoice
