#pragma once
// The pieces of the field parser in files of their own: the card number of a slip
// (card_number.cpp), the business card among the documents (business_card_fields.cpp), and the
// label clean-up of the receipt fields (fields.cpp).
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "extract/extract.hpp"
#include "util/regex.hpp"

namespace velmora::extract {

// A card number of four groups of digits, each group but the first masked or not ("*", "x"); the
// groups are 1 to 4. The field parser passes such numbers over as amounts.
extern const regex::Pattern kCardNumber;

// The card number of the rows: the first number of four groups in a row that is masked or names a
// card or a number, else the runs of digits and stars after the last colon of a labelled row, as
// "1234-56**-****-7890"; empty when there is none.
std::string find_card_number(std::span<const std::string> rows);

// The fields of a business card when the lines are one and no row prints an amount or a priced
// item line; nothing for any other document.
std::optional<records::ExtractedFields> business_card_fields(std::span<const records::OcrLine> lines,
                                                             std::span<const std::string> rows,
                                                             const timeutil::Clock& clock);

// Blanks, ":" and "：" off both ends, then trailing "귀하" (repeated), then blanks again.
std::string strip_label_punct(std::string_view text);

}  // namespace velmora::extract
