// Business cards of the ledger as vCard 3.0: UTF-8, CR LF line ends, one card per record. No value
// can start a line of its own: escaped values write a line break as "\n", the others drop it.
#include <fmt/format.h>

#include "card/card.hpp"
#include "ledger/ledger.hpp"
#include "util/text.hpp"

namespace velmora::ledger {

namespace {

// Used for the phone, mail and web values, which go out unescaped; without this a break inside one
// would end its property early.
std::string without_line_breaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

void line(std::string& out, std::string_view text) {
  out += text;
  out += "\r\n";
}

// A Hangul name is split after its first character, so 홍길동 gives "N:홍;길동;;;"; another name goes
// whole into the given part with an empty family part. With no name, FN falls back to the company
// while N keeps empty parts.
void render_card(std::string& out, const records::BusinessCard& card) {
  const std::string& full = card.name.empty() ? card.company : card.name;
  std::string_view family;
  std::string_view given = card.name;
  if (card::is_hangul_name(card.name)) {
    family = text::first_code_points(card.name, 1);
    // family.size() counts bytes, so the cut falls right after the first character, three bytes
    // for a Hangul syllable in UTF-8.
    given = std::string_view(card.name).substr(family.size());
  }
  line(out, "BEGIN:VCARD");
  line(out, "VERSION:3.0");
  line(out, fmt::format("N:{};{};;;", vcard_escape(family), vcard_escape(given)));
  line(out, fmt::format("FN:{}", vcard_escape(full)));
  // Either value is enough for the property; a department alone leaves the first part empty, as
  // "ORG:;dept".
  if (!card.company.empty() || !card.dept.empty()) {
    line(out, fmt::format("ORG:{};{}", vcard_escape(card.company), vcard_escape(card.dept)));
  }
  if (!card.title.empty()) line(out, fmt::format("TITLE:{}", vcard_escape(card.title)));
  const std::pair<std::string_view, const std::string*> phones[] = {
      {"CELL", &card.mobile}, {"WORK,VOICE", &card.phone}, {"WORK,FAX", &card.fax}};
  for (const auto& [type, number] : phones) {
    if (!number->empty()) line(out, fmt::format("TEL;TYPE={}:{}", type, without_line_breaks(*number)));
  }
  if (!card.email.empty()) line(out, fmt::format("EMAIL;TYPE=INTERNET:{}", without_line_breaks(card.email)));
  // The address is kept as one text in the street part, the third of seven; the other six stay
  // empty.
  if (!card.address.empty()) line(out, fmt::format("ADR;TYPE=WORK:;;{};;;;", vcard_escape(card.address)));
  if (!card.website.empty()) line(out, fmt::format("URL:{}", without_line_breaks(card.website)));
  line(out, "END:VCARD");
}

}  // namespace

// One pass over the input, so backslashes added here are not escaped again.
std::string vcard_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ',': out += "\\,"; break;
      case ';': out += "\\;"; break;
      case '\n': out += "\\n"; break;
      case '\r':
        out += "\\n";
        // CR LF is one break: skipping the LF keeps it from being written as two.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        break;
      default: out += c;
    }
  }
  return out;
}

// The count covers rendered cards only and can be lower than the number of records; with no card
// the text stays empty.
VcardFile render_vcards(std::span<const LedgerRecord> records) {
  VcardFile file;
  for (const LedgerRecord& r : records) {
    if (r.fields.doc_type != records::doc_type::kBusinessCard || !r.fields.card) continue;
    render_card(file.text, *r.fields.card);
    ++file.count;
  }
  return file;
}

}  // namespace velmora::ledger
