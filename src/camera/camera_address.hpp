#pragma once
// Camera addresses in texts we log or show: every password is hidden. ffmpeg's error lines begin
// with the address it was given, so whole texts go through here, not only the address we start.
#include <string>
#include <string_view>

namespace velmora::camera {

// Each address in `text` (a scheme's "://" up to the next white space) loses its password: the
// part between the ':' after the user name and the LAST '@' of the address becomes "***" (a
// password may hold '@' or '/'; at worst part of a path is hidden too), and so do the values of the
// query parameters password, passwd, pwd and pass (any letter case). Other text stays as it is.
std::string hide_password(std::string_view text);

}  // namespace velmora::camera
