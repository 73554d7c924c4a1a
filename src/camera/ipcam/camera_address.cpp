#include "camera/ipcam/camera_address.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "util/ascii.hpp"

namespace velmora::camera {

namespace {

constexpr std::string_view kHidden = "***";
constexpr std::string_view kSeparator = "://";
constexpr std::array<std::string_view, 6> kSecretNameParts = {"pas", "pw", "key", "token", "auth", "secret"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool is_secret_name(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  return std::ranges::any_of(kSecretNameParts,
                             [&](std::string_view part) { return lower.find(part) != std::string::npos; });
}

// One secret of an address, as offsets into the text after its "://".
struct Secret {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// `address` is the text after "://" up to the address's end: the userinfo runs to its last '@', a
// query value to the next '&' or '#' or the end.
std::vector<Secret> find_secrets(std::string_view address) {
  std::vector<Secret> found;
  std::size_t pos = 0;
  if (const std::size_t at = address.rfind('@'); at != std::string_view::npos) {
    if (at > 0) found.push_back({0, at});
    pos = at + 1;
  }
  const std::size_t question = address.find('?', pos);
  if (question == std::string_view::npos) return found;
  const std::string_view query = address.substr(0, std::min(address.find('#', question), address.size()));
  std::size_t pair = question + 1;
  while (pair < query.size()) {
    const std::size_t amp = std::min(query.find('&', pair), query.size());
    const std::size_t eq = query.substr(0, amp).find('=', pair);
    if (eq != std::string_view::npos && eq + 1 < amp && is_secret_name(query.substr(pair, eq - pair))) {
      found.push_back({eq + 1, amp});
    }
    pair = amp + 1;
  }
  return found;
}

std::string replace_secrets(std::string_view rest, const std::vector<Secret>& secrets) {
  std::string out;
  std::size_t pos = 0;
  for (const Secret& s : secrets) {
    out.append(rest.substr(pos, s.begin - pos)).append(kHidden);
    pos = s.end;
  }
  return out.append(rest.substr(pos));
}

// The secret texts of one known address, longest first, so a value holding another is hidden whole.
std::vector<std::string> secret_texts(std::string_view url) {
  std::vector<std::string> texts;
  const std::size_t sep = url.find(kSeparator);
  if (sep == std::string_view::npos) return texts;
  const std::string_view rest = url.substr(sep + kSeparator.size());
  for (const Secret& s : find_secrets(rest)) {
    texts.emplace_back(rest.substr(s.begin, s.end - s.begin));
  }
  std::ranges::sort(texts, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return texts;
}

std::string replace_all(std::string text, std::string_view what) {
  std::size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), kHidden);
    pos += kHidden.size();
  }
  return text;
}

}  // namespace

std::string hide_address(std::string_view url) {
  const std::size_t sep = url.find(kSeparator);
  if (sep == std::string_view::npos) return std::string(url);
  const std::size_t begin = sep + kSeparator.size();
  const std::string_view rest = url.substr(begin);
  return std::string(url.substr(0, begin)) + replace_secrets(rest, find_secrets(rest));
}

std::string hide_password(std::string_view text, std::string_view known_url) {
  std::string known_hidden(text);
  for (const std::string& secret : secret_texts(known_url)) known_hidden = replace_all(std::move(known_hidden), secret);
  const std::string_view in = known_hidden;
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t sep = in.find(kSeparator, pos);
    if (sep == std::string_view::npos) break;
    const std::size_t begin = sep + kSeparator.size();
    const std::string_view rest = in.substr(begin);
    // A userinfo may hold white space, so it runs to the last '@' of the line (before the line's next
    // address); the rest of the address ends at white space.
    const std::size_t line_end = std::min({rest.find('\n'), rest.find(kSeparator), rest.size()});
    const std::size_t at = rest.substr(0, line_end).rfind('@');
    const std::size_t from = at == std::string_view::npos ? 0 : at + 1;
    const auto space = std::find_if(rest.begin() + static_cast<std::ptrdiff_t>(from), rest.end(), is_space);
    const std::string_view address = rest.substr(0, static_cast<std::size_t>(space - rest.begin()));
    out.append(in.substr(pos, begin - pos));
    out.append(replace_secrets(address, find_secrets(address)));
    pos = begin + address.size();
  }
  return out.append(in.substr(pos));
}

}  // namespace velmora::camera
