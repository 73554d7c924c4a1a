#pragma once
// The program's one regular-expression engine: PCRE2 in UTF mode with Unicode properties, so "\d",
// "\s", "\w" and "\b" follow Unicode, "(?i)" works on any script and named groups are available.
//
// A `Pattern` is meant to be a constant: it is compiled on its first use, once per process behind a
// one-time guard, JIT-compiled where the machine allows, and then shared read-only by every thread
// (each search brings its own match data). A constant pattern that does not compile is a
// programming error: the first use prints a message naming the regex and aborts.
//
// Subjects are UTF-8; invalid byte sequences are never part of a match. A search that runs into the
// engine's match or depth limit counts as no match, so one pathological line cannot hang a batch.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::regex {

class Pattern;

// One match: the whole match is group 0. Offsets are byte offsets into the subject, which the match
// refers to and must outlive it.
class Match {
 public:
  std::size_t start() const { return spans_[0].first; }
  std::size_t end() const { return spans_[0].second; }
  std::string_view text() const { return subject_.substr(start(), end() - start()); }

  // A group's text, or nullopt when the group did not take part (or does not exist).
  std::optional<std::string_view> group(std::size_t n) const;
  std::optional<std::string_view> group(std::string_view name) const;

 private:
  friend class Pattern;
  static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  std::string_view subject_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;  // kUnset for a group that did not match
  const std::map<std::string, std::size_t, std::less<>>* names_ = nullptr;
};

// Where "$" may match: by default also before a line feed that ends the subject; with kTextEnd
// only at the very end, as rules that anchor on the whole text need.
enum class Dollar : unsigned char { kBeforeFinalNewline, kTextEnd };

class Pattern {
 public:
  explicit Pattern(std::string source, Dollar dollar = Dollar::kBeforeFinalNewline);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The first match at or after byte `from`.
  std::optional<Match> find(std::string_view subject, std::size_t from = 0) const;
  // Every match from left to right, without overlap (an empty match advances by one character).
  std::vector<Match> find_all(std::string_view subject) const;
  // True when some part of the subject matches.
  bool contains(std::string_view subject) const { return find(subject).has_value(); }
  // The match of the whole subject, from its first byte to its last.
  std::optional<Match> full_match(std::string_view subject) const;

  const std::string& source() const { return source_; }

  struct Compiled;

 private:
  const Compiled& compiled() const;
  std::optional<Match> search(std::string_view subject, std::size_t from, unsigned options) const;

  std::string source_;
  Dollar dollar_;
  mutable std::once_flag once_;
  mutable std::unique_ptr<Compiled> compiled_;
};

}  // namespace velmora::regex
