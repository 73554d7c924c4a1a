#pragma once
// Business cards: telling a card apart from other documents by its recognised lines, and reading
// its ten contact fields. A card has few rows, a name in large type, a company, a title, labelled
// phone numbers, an e-mail and a web address, and no totals. Pure functions; the patterns are
// compiled once per process and shared by all threads.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.hpp"

namespace velmora::card {

// Lines of similar vertical centre, left to right: their trimmed texts joined by one blank, and the
// tallest line's height (at least 0).
struct CardRow {
  std::string text;
  float height = 0.0f;
};

std::vector<CardRow> card_rows(std::span<const records::OcrLine> lines);

bool looks_like_business_card(std::span<const records::OcrLine> lines);

// The contact fields found; the others stay empty.
records::BusinessCard parse_business_card(std::span<const records::OcrLine> lines);

// Row `i` is not claimed and reads as an address ("주소", or two address words and a digit).
bool is_address_line(const std::vector<bool>& claimed, std::size_t i, std::string_view text);

// Two to four Hangul syllables and nothing else.
bool is_hangul_name(std::string_view text);

std::optional<records::BusinessCard> clone_business_card(const std::optional<records::BusinessCard>& card);

}  // namespace velmora::card
