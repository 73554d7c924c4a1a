/*
 * Turns arbitrary text into usable file names and finds names that are still free. Cleaning and
 * the path helpers work on the text alone, without looking at the disk. Numbering goes through
 * NameSeries::nth, which number_duplicates checks against a list and place_first_free offers for a
 * folder. The latter tests nothing itself: its PlaceFn, for example create_exclusively, both
 * checks and claims each candidate, so no separate existence check can go out of date.
 */
#include "util/file_naming.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "util/text.hpp"

namespace velmora::naming {

namespace {

constexpr std::size_t kMaxNameChars = 60;
constexpr std::string_view kForbidden = "\\/:*?\"<>|";

bool is_forbidden(char32_t cp) {
  // The range check must come before the narrowing cast: U+013A cut to one byte would be 0x3A, a
  // colon, and be replaced by mistake.
  return cp < 0x80 && kForbidden.find(static_cast<char>(cp)) != std::string_view::npos;
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

std::string_view trim_full_stops(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

bool is_drive(std::string_view c) {
  return c.size() == 2 && c[1] == ':' &&
         ((c[0] >= 'A' && c[0] <= 'Z') || (c[0] >= 'a' && c[0] <= 'z'));
}

// The last named component: trailing separators and "." are passed over; a root or ".." has none.
std::optional<std::string> last_component(std::string_view path) {
  std::optional<std::string> last;
  for (const std::filesystem::path& part : std::filesystem::path(path)) {
    const std::string s = part.string();
    // Iterating "a/b/" yields "a", "b" and an empty part, so skipping empties leaves b.
    if (s.empty() || s == ".") continue;
    last = s;
  }
  if (!last || *last == ".." || *last == "/") return std::nullopt;
  return last;
}

}  // namespace

std::string replace_forbidden_and_trim(std::string_view name) {
  // Byte by byte: the forbidden characters are ASCII, so multi-byte text passes untouched.
  std::string out(name);
  for (char& c : out) {
    if (is_forbidden(static_cast<unsigned char>(c))) c = '_';
  }
  return std::string(text::trim(out));
}

std::string safe_file_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (is_forbidden(static_cast<unsigned char>(c))) c = '_';
  }
  return out;
}

std::string replace_invalid_chars(std::string_view name) {
  const std::string valid = text::to_valid_utf8(name);
  std::string replaced;
  std::size_t pos = 0;
  while (pos < valid.size()) {
    const char32_t cp = text::next_code_point(valid, pos).value_or(U'\uFFFD');
    if (is_forbidden(cp) || is_control(cp)) {
      replaced += '_';
    } else if (text::is_display_control(cp)) {
      // A bidirectional override would make the name read otherwise than it is: dropped.
    } else {
      text::append_utf8(replaced, cp);
    }
  }
  return replaced;
}

std::string sanitize_file_name(std::string_view name) {
  const std::string replaced = replace_invalid_chars(name);
  // Trimming comes before the cut, so leading blanks and full stops do not use up the 60 places.
  // The cut counts code points, not bytes, so no multi-byte character is split. The view points
  // into `replaced`, hence the copy on return.
  const std::string_view cut =
      text::first_code_points(trim_full_stops(text::trim(replaced)), kMaxNameChars);
  if (cut.empty()) return std::string(kDefaultName);
  return std::string(cut);
}

std::string last_name_component(std::string_view proposed) {
  const auto is_separator = [](char c) { return c == '/' || c == '\\'; };
  // "\\server\share" is the root of a network share: its first two parts name no file.
  const bool share = proposed.size() >= 2 && is_separator(proposed[0]) && is_separator(proposed[1]);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last part, which no separator closes, is handled too.
  // For "C:\a\b.txt" the parts are a and b.txt, as the drive leaves nothing behind.
  for (std::size_t i = 0; i <= proposed.size(); ++i) {
    if (i == proposed.size() || is_separator(proposed[i])) {
      std::string_view part = proposed.substr(start, i - start);
      // A drive prefix belongs to the path's root, not to a name ("C:x" names x).
      if (parts.empty() && start == 0 && part.size() >= 2 && is_drive(part.substr(0, 2))) {
        part.remove_prefix(2);
      }
      if (!part.empty() && part != ".") parts.push_back(part);
      start = i + 1;
    }
  }
  // "\\server\share\a.txt" leaves a.txt; the minimum keeps the erase in range for "\\server",
  // which has only one part.
  if (share) parts.erase(parts.begin(), parts.begin() + std::min<std::ptrdiff_t>(2, std::ssize(parts)));
  if (parts.empty() || parts.back() == "..") return std::string(kDefaultName);
  return std::string(parts.back());
}

std::pair<std::string, std::string> split_stem_ending(std::string_view file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(file_name), ""};
  return {std::string(file_name.substr(0, dot)), std::string(file_name.substr(dot))};
}

std::string NameSeries::nth(std::uint64_t n) const {
  // Zero is treated like 1 and gives the unnumbered name.
  if (n <= 1) return stem + ending;
  return fmt::format("{}{}{}{}", stem, suffix == Suffix::kUnderscore ? "_" : "", n, ending);
}

std::vector<std::string> number_duplicates(std::span<const std::string> names, Suffix suffix) {
  std::vector<std::string> out;
  out.reserve(names.size());
  std::set<std::string, std::less<>> given;
  for (const std::string& name : names) {
    // The whole name serves as the stem, so the number follows any extension: a second "a.txt"
    // becomes "a.txt2" with kPlain.
    const NameSeries series{name, "", suffix};
    std::string candidate = name;
    // With kPlain, the list "a", "a2", "a" gives "a", "a2", "a3". Numbered names enter `given` as
    // well, so a later entry cannot repeat one.
    for (std::uint64_t n = 2; given.contains(candidate); ++n) candidate = series.nth(n);
    given.insert(candidate);
    out.push_back(std::move(candidate));
  }
  return out;
}

Result<Placement> create_exclusively(const std::filesystem::path& path) {
  // O_EXCL makes the test and the creation one step in the kernel, and also refuses a symbolic
  // link at `path`, even one whose target is missing.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return Placement::kPlaced;
  }
  const int err = errno;
  if (err == EEXIST) return Placement::kTaken;
  return fail(std::error_code(err, std::generic_category()).message());
}

Result<std::filesystem::path> place_first_free(const std::filesystem::path& folder,
                                               const NameSeries& names, const PlaceFn& place) {
  // The count has no upper limit: the loop ends only when `place` takes a name or fails, so
  // `place` must report a lasting failure as an error, not as kTaken.
  for (std::uint64_t n = 1;; ++n) {
    std::filesystem::path candidate = folder / names.nth(n);
    auto placed = place(candidate);
    if (!placed) return std::move(placed).take_error();
    if (*placed == Placement::kPlaced) return candidate;
  }
}

std::string file_name_or_unknown(std::string_view path) {
  const auto name = last_component(path);
  if (!name || !text::is_valid_utf8(*name)) return "unknown";
  return *name;
}

std::string display_file_name(std::string_view path) {
  const auto name = last_component(path);
  if (!name) return std::string(path);
  return text::to_valid_utf8(*name);
}

}  // namespace velmora::naming
