/*
 * Runs PCRE2 searches over UTF-8 text and returns the offsets of the groups. A Pattern only stores
 * its source at construction; compiled builds the engine objects on first use, and find,
 * full_match and find_all go through search, which gets them from there. search copies the offsets
 * out of a match block that the thread's searches share. A Match refers to the subject and to the
 * pattern's name table, so both must outlive it.
 */
#include "util/regex.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Must come before the include: it selects the 8-bit library, in which lengths and offsets count
// bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace velmora::regex {

namespace {

// Generous for every pattern of the program on a line of text; only runaway backtracking meets them.
constexpr std::uint32_t kMatchLimit = 1'000'000;
constexpr std::uint32_t kDepthLimit = 10'000;

[[noreturn]] void die_on_bad_pattern(const std::string& source, int code, PCRE2_SIZE offset) {
  PCRE2_UCHAR message[256];
  pcre2_get_error_message(code, message, sizeof message);
  std::fprintf(stderr, "regex does not compile: %s at offset %zu: %s\n", reinterpret_cast<const char*>(message),
               static_cast<std::size_t>(offset), source.c_str());
  std::abort();
}

// The match block of the calling thread, with room for at least `pairs` offset pairs: searches
// reuse one instead of allocating their own (only the pairs a pattern has are read back).
pcre2_match_data* thread_match_data(std::uint32_t pairs) {
  struct Block {
    pcre2_match_data* data = nullptr;
    std::uint32_t pairs = 0;
    ~Block() { pcre2_match_data_free(data); }
  };
  thread_local Block block;
  if (block.data == nullptr || block.pairs < pairs) {
    // The new block is made before the old one is freed, so a failed allocation leaves the old one
    // in place for patterns with fewer groups.
    pcre2_match_data* grown = pcre2_match_data_create(pairs, nullptr);
    if (grown == nullptr) return nullptr;
    pcre2_match_data_free(block.data);
    block.data = grown;
    block.pairs = pairs;
  }
  return block.data;
}

std::size_t utf8_step(std::string_view s, std::size_t pos) {
  std::size_t next = pos + 1;
  while (next < s.size() && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80) ++next;
  return next;
}

}  // namespace

struct Pattern::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  std::uint32_t pairs = 1;  // the whole match and each group
  std::map<std::string, std::size_t, std::less<>> names;

  ~Compiled() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

Pattern::Pattern(std::string source, Dollar dollar) : source_(std::move(source)), dollar_(dollar) {}

Pattern::~Pattern() = default;

// call_once makes concurrent first callers wait for one compilation; afterwards the result is only
// read, so threads can share it.
const Pattern::Compiled& Pattern::compiled() const {
  std::call_once(once_, [this] {
    auto c = std::make_unique<Compiled>();
    int code = 0;
    PCRE2_SIZE offset = 0;
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (dollar_ == Dollar::kTextEnd) flags |= PCRE2_DOLLAR_ENDONLY;
    c->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source_.data()), source_.size(), flags, &code,
                            &offset, nullptr);
    if (c->code == nullptr) die_on_bad_pattern(source_, code, offset);
    // Without JIT (an unsupported machine) the interpreter gives the same matches, only slower.
    pcre2_jit_compile(c->code, PCRE2_JIT_COMPLETE);
    c->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(c->context, kMatchLimit);
    pcre2_set_depth_limit(c->context, kDepthLimit);

    std::uint32_t groups = 0;
    pcre2_pattern_info(c->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    c->pairs = groups + 1;
    std::uint32_t count = 0;
    std::uint32_t entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(c->code, PCRE2_INFO_NAMECOUNT, &count);
    pcre2_pattern_info(c->code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(c->code, PCRE2_INFO_NAMETABLE, &table);
    for (std::uint32_t i = 0; i < count; ++i) {
      const PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entry_size;
      // An entry is the group number in two bytes, high byte first, then the name ending in a zero
      // byte: bytes 1 and 2 give group 258.
      const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
      c->names.emplace(reinterpret_cast<const char*>(entry + 2), number);
    }
    compiled_ = std::move(c);
  });
  return *compiled_;
}

std::optional<Match> Pattern::search(std::string_view subject, std::size_t from, unsigned options) const {
  const Compiled& c = compiled();
  if (from > subject.size()) return std::nullopt;
  pcre2_match_data* data = thread_match_data(c.pairs);
  if (data == nullptr) return std::nullopt;
  // An empty view may have a null data pointer, which the engine refuses.
  const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? "" : subject.data());
  // The whole subject goes in with a start offset instead of a cut view, so lookbehind and ^ take
  // account of the text before from.
  const int rc = pcre2_match(c.code, bytes, subject.size(), from, options, data, c.context);
  if (rc < 0) return std::nullopt;  // no match, a limit reached, or an error: all count as no match

  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  const std::uint32_t pairs = c.pairs;
  Match m;
  m.subject_ = subject;
  m.names_ = &c.names;
  m.spans_.reserve(pairs);
  for (std::uint32_t i = 0; i < pairs; ++i) {
    const PCRE2_SIZE a = ovector[2 * i];
    const PCRE2_SIZE b = ovector[2 * i + 1];
    // rc is one more than the highest group that matched. For (a)|(b), subject a gives rc 2, so
    // group 2 is unset by its index; subject b gives rc 3, and group 1 holds PCRE2_UNSET.
    if (a == PCRE2_UNSET || i >= static_cast<std::uint32_t>(rc)) {
      m.spans_.emplace_back(Match::kUnset, Match::kUnset);
    } else {
      m.spans_.emplace_back(a, b);
    }
  }
  return m;
}

std::optional<Match> Pattern::find(std::string_view subject, std::size_t from) const {
  return search(subject, from, 0);
}

std::optional<Match> Pattern::full_match(std::string_view subject) const {
  // Anchoring inside the engine lets it try other alternatives: a|ab fully matches ab, though find
  // would stop at a.
  return search(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

std::vector<Match> Pattern::find_all(std::string_view subject) const {
  std::vector<Match> out;
  std::size_t from = 0;
  while (from <= subject.size()) {
    auto m = search(subject, from, 0);
    if (!m) break;
    const std::size_t end = m->end();
    const bool empty = m->start() == end;
    out.push_back(std::move(*m));
    if (!empty) {
      from = end;
    } else if (end >= subject.size()) {
      break;
    } else {
      // After an empty match the search must move on by one character, or it would find the same
      // one forever. x* on axb gives empty at 0, x at 1, empty at 2 and empty at 3.
      from = utf8_step(subject, end);
    }
  }
  return out;
}

std::optional<std::string_view> Match::group(std::size_t n) const {
  // A group that took no part gives nullopt, while one that matched no characters gives an empty
  // view.
  if (n >= spans_.size() || spans_[n].first == kUnset) return std::nullopt;
  return subject_.substr(spans_[n].first, spans_[n].second - spans_[n].first);
}

std::optional<std::string_view> Match::group(std::string_view name) const {
  if (names_ == nullptr) return std::nullopt;
  const auto it = names_->find(name);
  if (it == names_->end()) return std::nullopt;
  return group(it->second);
}

}  // namespace velmora::regex
