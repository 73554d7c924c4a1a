#pragma once
// Where the user's folders are on this system.
#include <filesystem>

#include "util/result.hpp"

namespace velmora::platform {

// The user's home folder: $HOME when set and absolute, else the password database's entry.
Result<std::filesystem::path> home_folder();

// The base folder for application data: $XDG_DATA_HOME when it is an absolute path, else
// "~/.local/share".
Result<std::filesystem::path> data_home();

}  // namespace velmora::platform
