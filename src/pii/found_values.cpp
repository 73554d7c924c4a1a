// A value found anywhere in a document is hidden wherever else it stands: a name repeated on the
// signature line or in a later sentence, an account found under its column's header and written
// again in a note. Only values long enough to stand for one person are looked for, and only as
// words of their own, so ordinary words and other numbers stay as they are.
#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

#include "pii/text_mask.hpp"
#include "util/text.hpp"

namespace velmora::pii {

namespace {

constexpr std::size_t kLeastDigits = 6;  // a shorter number is a group of a number, or a year
constexpr std::size_t kLeastAddressChars = 6;
constexpr std::size_t kLeastOtherChars = 5;
constexpr std::size_t kMostNameSyllables = 5;

// What may follow a name written on: an honorific, then a particle ("함소율님께", "봉준서 앞으로"
// has a blank, "옥채원과장은").
constexpr auto kNameHonorifics = std::to_array<std::string_view>({"씨", "님"});
constexpr auto kNameParticles = std::to_array<std::string_view>(
    {"은", "는", "이", "가", "을", "를", "의", "에게", "께", "께서", "과", "와", "도", "만", "로", "으로", "에",
     "에서", "한테", "이고", "이며", "이다", "입니다"});

enum class WordScript { Digit, Latin, Hangul, Other };

WordScript word_script(char32_t c) {
  if (c >= U'0' && c <= U'9') return WordScript::Digit;
  if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) return WordScript::Latin;
  if (text::is_hangul_syllable(c)) return WordScript::Hangul;
  return WordScript::Other;
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool joins_digits(char32_t c) { return c == U'-' || c == U'.' || c == U','; }

// Two characters of one word: Hangul with Hangul, ASCII letters and digits with each other.
bool one_word(char32_t a, char32_t b) {
  const WordScript x = word_script(a);
  const WordScript y = word_script(b);
  if (x == WordScript::Other || y == WordScript::Other) return false;
  return x == WordScript::Hangul ? y == WordScript::Hangul : y != WordScript::Hangul;
}

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < s.size();) out.push_back(text::next_code_point(s, pos).value_or(U'\uFFFD'));
  return out;
}

bool all_hangul(std::string_view s) {
  const auto cps = code_points(s);
  return !cps.empty() && std::all_of(cps.begin(), cps.end(), [](char32_t c) { return text::is_hangul_syllable(c); });
}

std::size_t ascii_digits(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// Whether a found value stands for one person wherever it is written.
bool worth_looking_for(std::string_view kind, std::string_view value) {
  if (value.empty()) return false;
  const std::size_t n = text::code_point_count(value);
  if (kind == kName) {
    if (all_hangul(value)) {
      if (n < 2 || n > kMostNameSyllables || is_label_word(value) || is_ordinary_word(value)) return false;
      // A given name alone, or a word that only looked like a name, stands for nobody in particular.
      return n > 2 || surname_check(value);
    }
    return n >= kLeastOtherChars && text::has_alphabetic(value) && ascii_digits(value) == 0;
  }
  if (kind == kAddress) return n >= kLeastAddressChars;
  if (kind == kEmail) return n >= kLeastOtherChars;
  return ascii_digits(value) >= kLeastDigits;
}

template <std::size_t N>
std::optional<std::size_t> starts_with_one_of(std::string_view s, const std::array<std::string_view, N>& words) {
  for (std::string_view w : words) {
    if (s.starts_with(w)) return w.size();
  }
  return std::nullopt;
}

// Whether a run of Hangul right after a name is what follows a name: a title, an honorific and a
// particle, each optional ("과장님께", "님", "은"), but not another word ("하나은행" after "하나").
bool name_ending(std::string_view run) {
  std::size_t at = 0;
  for (std::size_t len = std::min<std::size_t>(run.size(), 12); len > 0; --len) {
    if (is_title_word(run.substr(0, len))) {
      at = len;
      break;
    }
  }
  if (const auto h = starts_with_one_of(run.substr(at), kNameHonorifics)) at += *h;
  const std::string_view rest = run.substr(at);
  if (rest.empty()) return at > 0;
  return std::find(kNameParticles.begin(), kNameParticles.end(), rest) != kNameParticles.end();
}

struct Occurrence {
  std::size_t a = 0;
  std::size_t b = 0;
};

// The occurrences of `value` in `text` that stand as a word of their own, in characters.
std::vector<Occurrence> word_occurrences(std::string_view text, const std::vector<char32_t>& chars,
                                         const std::vector<std::size_t>& char_at, std::string_view value) {
  std::vector<Occurrence> out;
  const std::vector<char32_t> v = code_points(value);
  for (std::size_t from = text.find(value); from != std::string_view::npos; from = text.find(value, from + 1)) {
    const auto start = std::lower_bound(char_at.begin(), char_at.end(), from);
    if (start == char_at.end() || *start != from) continue;  // inside a character
    const std::size_t a = static_cast<std::size_t>(start - char_at.begin());
    const std::size_t b = a + v.size();
    if (a > 0 && one_word(chars[a - 1], v.front())) continue;
    // A group of a longer number ("1111-1111" of a card number) is no word of its own.
    if (a > 1 && joins_digits(chars[a - 1]) && is_digit(chars[a - 2]) && is_digit(v.front())) continue;
    if (b + 1 < chars.size() && joins_digits(chars[b]) && is_digit(chars[b + 1]) && is_digit(v.back())) continue;
    if (b < chars.size() && one_word(v.back(), chars[b])) {
      if (word_script(v.back()) != WordScript::Hangul) continue;
      std::size_t e = b;
      while (e < chars.size() && text::is_hangul_syllable(chars[e])) ++e;
      const std::size_t from_byte = char_at[b];
      const std::size_t to_byte = e < chars.size() ? char_at[e] : text.size();
      if (!name_ending(text.substr(from_byte, to_byte - from_byte))) continue;
    }
    out.push_back({a, b});
  }
  return out;
}

}  // namespace

void add_found_values(FoundValues& values, const std::vector<std::string>& texts,
                      const std::vector<DocFinding>& findings) {
  // In the order of their places, each found from where the one before began: a long line with
  // many findings is read once, not from its start for each.
  std::vector<const DocFinding*> order;
  for (const DocFinding& f : findings) {
    if (f.para < texts.size() && f.a < f.b) order.push_back(&f);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const DocFinding* x, const DocFinding* y) { return std::tie(x->para, x->a) < std::tie(y->para, y->a); });
  std::size_t para = SIZE_MAX;
  std::size_t at = 0;   // a character of that paragraph
  std::size_t pos = 0;  // and its byte
  for (const DocFinding* found : order) {
    const DocFinding& f = *found;
    const std::string_view whole = texts[f.para];
    if (f.para != para) {
      para = f.para;
      at = 0;
      pos = 0;
    }
    for (; at < f.a && pos < whole.size(); ++at) text::next_code_point(whole, pos);
    const std::size_t from = pos;
    std::size_t upto = pos;
    for (std::size_t i = at; i < f.b && upto < whole.size(); ++i) text::next_code_point(whole, upto);
    std::string_view value = text::trim(whole.substr(from, upto - from));
    // A cell "홍길동님" holds the name; the honorific may follow it anywhere.
    if (f.kind == kName) {
      for (std::string_view h : kNameHonorifics) {
        if (value.ends_with(h) && text::code_point_count(value) > 3) value.remove_suffix(h.size());
      }
    }
    if (worth_looking_for(f.kind, value)) values.insert({f.kind, std::string(value)});
  }
}

void add_page_values(FoundValues& values, std::span<const records::CharRow> rows, const MaskOptions& options) {
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const auto& row : rows) texts.push_back(row.text);
  std::vector<DocFinding> found;
  for (const RowSpan& s : page_rule_spans(rows, options)) found.push_back({s.kind, "", "", s.row, s.start, s.end, true});
  add_found_values(values, texts, found);
}

FoundValues document_values(const std::vector<std::string>& paragraphs,
                            const std::vector<std::vector<records::CharRow>>& pages, const MaskOptions& options) {
  FoundValues values;
  for (const auto& rows : pages) add_page_values(values, rows, options);
  add_found_values(values, paragraphs, find_rule_spans(paragraphs, options));
  return values;
}

std::vector<DocFinding> value_occurrences(const std::vector<std::string>& texts, const FoundValues& values,
                                          const std::vector<DocFinding>& findings) {
  std::vector<DocFinding> out;
  if (values.empty()) return out;
  // Longer values first: an address before a shorter value inside it.
  std::vector<const FoundValue*> order;
  for (const FoundValue& v : values) order.push_back(&v);
  std::stable_sort(order.begin(), order.end(),
                   [](const FoundValue* x, const FoundValue* y) { return x->text.size() > y->text.size(); });
  std::vector<std::vector<const DocFinding*>> by_text(texts.size());
  for (const DocFinding& f : findings) {
    if (f.para < texts.size()) by_text[f.para].push_back(&f);
  }
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::string_view text = texts[t];
    std::vector<char32_t> chars;
    std::vector<std::size_t> char_at;
    std::vector<bool> covered;
    for (const FoundValue* v : order) {
      if (text.find(v->text) == std::string_view::npos) continue;
      if (chars.empty()) {
        for (std::size_t pos = 0; pos < text.size();) {
          char_at.push_back(pos);
          chars.push_back(text::next_code_point(text, pos).value_or(U'\uFFFD'));
        }
        covered.assign(chars.size(), false);
        for (const DocFinding* f : by_text[t]) {
          for (std::size_t k = f->a; k < std::min(f->b, chars.size()); ++k) covered[k] = true;
        }
      }
      for (const Occurrence& o : word_occurrences(text, chars, char_at, v->text)) {
        bool open = false;
        for (std::size_t k = o.a; k < o.b && !open; ++k) open = !covered[k] && !text::is_white_space(chars[k]);
        if (!open) continue;
        push_doc_finding(out, t, v->kind, o.a, o.b);
        for (std::size_t k = o.a; k < o.b; ++k) covered[k] = true;
      }
    }
  }
  fill_previews(texts, out);
  return out;
}

void add_value_occurrences(const std::vector<std::string>& texts, std::vector<DocFinding>& findings,
                           const FoundValues& known) {
  FoundValues values = known;
  add_found_values(values, texts, findings);
  merge_findings(findings, value_occurrences(texts, values, findings));
}

}  // namespace velmora::pii
