#pragma once
// Output naming in the storage folder: a sub-folder there and a file name that overwrites nothing.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace velmora::app {

// Creates `storage_root`/`sub_folder` and reserves the first free name there for the last
// component of `proposed_name` (naming::last_name_component): the name itself, then
// "{stem}{n}{ending}" for n = 2, 3, ... The name is reserved by creating an empty file
// exclusively, so two saves never share it; the caller writes over it (and removes it on failure).
Result<std::filesystem::path> resolve_save_path(const std::filesystem::path& storage_root,
                                                std::string_view sub_folder,
                                                std::string_view proposed_name);

}  // namespace velmora::app
