#pragma once
// Camera addresses in texts we log or show: every secret is hidden. ffmpeg's error lines repeat the
// address it was given, so whole texts go through here, not only the address we start.
//
// The secrets of an address are its whole userinfo (everything between "://" and the last '@' that
// follows it: a user name can be a token, and a password may hold '@', '/', ':' or white space) and
// the value of every query parameter whose name holds "pas", "pw", "key", "token", "auth" or
// "secret" (any letter case: password, passwd, loginpas, pwd, api_key, access_token, ...). Each
// becomes "***". Hiding a little too much (an '@' in a path) is preferred to showing a password.
#include <string>
#include <string_view>

namespace velmora::camera {

// `url` is one whole address, as the user gave it: a query value runs to the next '&' or '#',
// white space included.
std::string hide_address(std::string_view url);

// Every address in free `text` (ffmpeg's standard error, say). The userinfo runs to the last '@' of
// its line; the rest of an address ends at white space. When the address the text is about is
// known, its secrets are hidden wherever they appear first, whatever ffmpeg made of the text
// around them.
std::string hide_password(std::string_view text, std::string_view known_url = {});

}  // namespace velmora::camera
