#include "sheet/number_format.hpp"

#include "util/ascii.hpp"

namespace velmora::sheet {

namespace {

bool is_built_in_date(int id) {
  return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
}

// The built-in kinds when the file carries no code for the id.
DateKind built_in_kind(int id) {
  if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47) || id == 32 || id == 33) return DateKind::kTime;
  return id == 22 ? DateKind::kDateTime : DateKind::kDate;
}

struct Letters {
  bool any = false, date = false, time = false;
};

// The date and time letters a code shows: not quoted, not in brackets, not escaped.
Letters letters_of(const std::string& code) {
  Letters found;
  bool quoted = false;
  int bracket = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char ch = code[i];
    if (quoted) {
      quoted = ch != '"';
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == '\\' || ch == '_' || ch == '*') {
      ++i;  // the next character is shown as it is
    } else if (ch == '[') {
      ++bracket;
    } else if (ch == ']') {
      bracket = bracket > 0 ? bracket - 1 : 0;
    } else if (bracket == 0) {
      switch (text::ascii_lower(ch)) {
        case 'd': case 'y':
          found.any = found.date = true;
          break;
        case 'h': case 's':
          found.any = found.time = true;
          break;
        case 'm':
          found.any = true;
          break;
        default:
          break;
      }
    }
  }
  return found;
}

}  // namespace

DateKind date_kind(int id, const std::string& code) {
  const bool built_in = is_built_in_date(id);
  if (!built_in && id < 164 && code.empty()) return DateKind::kNone;
  const Letters letters = letters_of(code);
  if (!letters.any) return built_in ? built_in_kind(id) : DateKind::kNone;
  if (letters.time) return letters.date ? DateKind::kDateTime : DateKind::kTime;
  return DateKind::kDate;
}

bool is_date_format(int id, const std::string& code) { return date_kind(id, code) != DateKind::kNone; }

}  // namespace velmora::sheet
