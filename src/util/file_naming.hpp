#pragma once
// Naming output files: making a name safe to use in a folder, numbering names that repeat in a
// list, and finding the first free name in a folder without ever taking one that is in use.
//
// Names are UTF-8. The rules are those of Windows names, so that a folder written here can be
// copied there unchanged: "\\" and "/" both separate path components, and the nine characters
// "\\/:*?\"<>|" never appear in a name.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace velmora::naming {

// What a name becomes when nothing usable is left of it.
inline constexpr std::string_view kDefaultName = "결과";

// ---- Sanitising ---------------------------------------------------------------------------------

// The nine forbidden characters become "_" and white space at both ends is trimmed; nothing else
// changes. The result may be empty, "." or "..": the caller picks its own fallback.
std::string replace_forbidden_and_trim(std::string_view name);

// The nine forbidden characters become "_"; everything else, control characters included, stays.
std::string safe_file_name(std::string_view name);

// Only the character replacement of sanitize_file_name: invalid UTF-8 becomes U+FFFD, the forbidden
// and control characters become "_", the other display controls (bidirectional marks and
// overrides, line and paragraph separators) are dropped; nothing is trimmed or cut.
std::string replace_invalid_chars(std::string_view name);

// A name that can be used as it is: invalid UTF-8 becomes U+FFFD; the forbidden characters and the
// control characters (U+0000–U+001F, U+007F–U+009F) become "_"; the other display controls are
// dropped (see replace_invalid_chars); white space and then full stops
// are trimmed at both ends; the first 60 characters are kept; kDefaultName when nothing is left.
std::string sanitize_file_name(std::string_view name);

// ---- Parts of a name ----------------------------------------------------------------------------

// The last component of `proposed` read as a Windows or POSIX path ("C:x" names "x");
// kDefaultName when that is no plain file name (empty, a drive, a root or a network share root
// "\\server\share" alone, "." or "..").
std::string last_name_component(std::string_view proposed);

// The path's last component; "unknown" when it has none or it is not valid UTF-8.
std::string file_name_or_unknown(std::string_view path);
// The path's last component (invalid UTF-8 replaced); the whole path when it has none.
std::string display_file_name(std::string_view path);

// The stem and the ending (full stop and extension) a number goes between: "x.tar.gz" gives
// "x.tar" and ".gz". A name whose only full stop is its first character has no ending.
std::pair<std::string, std::string> split_stem_ending(std::string_view file_name);

// ---- Numbering ----------------------------------------------------------------------------------

// How the number joins the stem of a repeated name.
enum class Suffix : std::uint8_t {
  kPlain,       // "photo2.jpg"
  kUnderscore,  // "photo_2.jpg"
};

// The names tried in turn for one wanted name: the first is stem + ending, the n-th (n >= 2) has
// the number between them.
struct NameSeries {
  std::string stem;
  std::string ending;  // may be empty
  Suffix suffix = Suffix::kPlain;

  std::string nth(std::uint64_t n) const;
};

// One name per entry, in list order: a name already given to an earlier entry becomes the first
// of "{name}2", "{name}3", ... (or "{name}_2", ...) not given yet.
std::vector<std::string> number_duplicates(std::span<const std::string> names, Suffix suffix);

// ---- First free name on disk --------------------------------------------------------------------

enum class Placement : std::uint8_t { kPlaced, kTaken };

// Tries to take one path: kPlaced ends the search there, kTaken moves on to the next name, an error
// ends the search with that error. Checking and taking must be one step (exclusive creation, a
// hard link), so that two callers at the same time never end on the same name.
using PlaceFn = std::function<Result<Placement>(const std::filesystem::path&)>;

// Creates an empty file at `path` exclusively: kTaken when something is there already; any other
// failure is the system's text.
Result<Placement> create_exclusively(const std::filesystem::path& path);

// Offers `folder` / names.nth(1), nth(2), ... to `place` and returns the first path it took.
Result<std::filesystem::path> place_first_free(const std::filesystem::path& folder,
                                               const NameSeries& names, const PlaceFn& place);

}  // namespace velmora::naming
