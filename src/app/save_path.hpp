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

// The hidden file beside `target` that a long save is written to before it takes its name:
// ".{stem}.vlm-tmp{ending}" (the ending kept for programs that choose a format by it).
std::filesystem::path pending_save_path(const std::filesystem::path& target);

// As resolve_save_path, but the name is reserved by creating its pending_save_path exclusively, so
// nothing half-made shows under the name itself: the caller writes the pending file, renames it to
// the name when it is finished and removes it otherwise. A name with a file is not taken.
Result<std::filesystem::path> reserve_pending_save_path(const std::filesystem::path& storage_root,
                                                        std::string_view sub_folder,
                                                        std::string_view proposed_name);

}  // namespace velmora::app
