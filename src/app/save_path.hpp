#pragma once
// Output naming: a folder inside the storage folder and a file name that overwrites nothing.
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace velmora::app {

// The last component of `proposed` read as a Windows or POSIX path ("\\" and "/" both separate);
// "결과" when that is no plain file name (empty, a drive or root alone, "." or "..").
std::string last_name_component(std::string_view proposed);

// Creates `storage_root`/`sub_folder` and reserves the first free name there: the proposed name,
// then "{stem}{n}{ending}" for n = 2, 3, ... The name is reserved by creating an empty file
// exclusively, so two saves never share it; the caller writes over it (and removes it on failure).
Result<std::filesystem::path> resolve_save_path(const std::filesystem::path& storage_root,
                                                std::string_view sub_folder,
                                                std::string_view proposed_name);

// The stem and the ending (full stop and extension) used for the numbered alternatives.
// A name whose only full stop is its first character has no extension.
std::pair<std::string, std::string> split_stem_ending(std::string_view file_name);

}  // namespace velmora::app
