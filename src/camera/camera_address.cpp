/*
 * Rebuilds a text with the passwords in its addresses replaced by "***". hide_password cuts the
 * text into addresses and what lies between them, hide_in_address masks the part before the '@',
 * and hide_query masks the parameters after the '?'. Each returns a new string and leaves its
 * input alone.
 */
#include "camera/camera_address.hpp"

#include <algorithm>
#include <array>

namespace velmora::camera {

namespace {

constexpr std::string_view kHidden = "***";
constexpr std::array<std::string_view, 4> kSecretParameters = {"password", "passwd", "pwd", "pass"};

// Spelled out instead of using the C library's test, so the locale has no say and bytes of
// non-ASCII letters do not end an address.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The query of one address with the values of secret parameters hidden.
std::string hide_query(std::string_view query) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t amp = query.find('&', pos);
    const std::string_view pair = query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    const std::size_t eq = pair.find('=');
    const bool secret = eq != std::string_view::npos &&
                        std::ranges::any_of(kSecretParameters, [&](std::string_view name) {
                          return equal_ascii_nocase(pair.substr(0, eq), name);
                        });
    // The value runs from the first '=' to the next '&', so "id=1&PWD=a=b" becomes "id=1&PWD=***".
    // A pair without '=' is copied unchanged.
    if (secret) {
      out.append(pair.substr(0, eq + 1)).append(kHidden);
    } else {
      out.append(pair);
    }
    if (amp == std::string_view::npos) break;
    out.push_back('&');
    pos = amp + 1;
  }
  return out;
}

// One address from just after its "://" to its end.
std::string hide_in_address(std::string_view rest) {
  std::string out;
  // "user:p@ss@host/x" has its last '@' before "host", giving "user:***" and the tail "@host/x".
  // Without an '@' no colon is looked for, so the port in "host:554/x" survives.
  const std::size_t at = rest.rfind('@');
  const std::size_t colon = at == std::string_view::npos ? std::string_view::npos : rest.substr(0, at).find(':');
  std::string_view tail = rest;
  if (colon != std::string_view::npos) {
    out.append(rest.substr(0, colon + 1)).append(kHidden);
    tail = rest.substr(at);
  }
  // Only the tail is searched, so a '?' inside a password already hidden does not start a query.
  const std::size_t question = tail.find('?');
  if (question == std::string_view::npos) return out.append(tail);
  out.append(tail.substr(0, question + 1));
  return out.append(hide_query(tail.substr(question + 1)));
}

}  // namespace

std::string hide_password(std::string_view text) {
  constexpr std::string_view kSeparator = "://";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t sep = text.find(kSeparator, pos);
    if (sep == std::string_view::npos) break;
    const std::size_t begin = sep + kSeparator.size();
    const auto end_it = std::find_if(text.begin() + static_cast<std::ptrdiff_t>(begin), text.end(), is_space);
    const auto end = static_cast<std::size_t>(end_it - text.begin());
    out.append(text.substr(pos, begin - pos));
    out.append(hide_in_address(text.substr(begin, end - begin)));
    // Going on from the end of the address keeps a second "://" inside it from being handled as
    // another address. The text after the last address is appended once the loop ends.
    pos = end;
  }
  return out.append(text.substr(pos));
}

}  // namespace velmora::camera
