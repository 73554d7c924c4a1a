#pragma once
// The photos a run takes from the files and folders it is given, and the names its outputs get.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "photo/preset.hpp"

namespace velmora::photo {

// A file or folder the run could not use, by name, with the reason shown to the user.
using NamedFailure = std::pair<std::string, std::string>;

// Appends the photos at `path` to `list`: a folder is walked at any depth in path order, skipping
// entries whose name begins with "."; anything inside `out_dir` is skipped; a file (or a path that
// does not exist) is taken when its extension is a photo's. A folder whose listing fails is added
// to `unreadable` with the reason (the photos listed before the failure are kept).
void collect_photo_files(const std::filesystem::path& path, const std::filesystem::path& out_dir,
                         std::vector<std::filesystem::path>& list, std::vector<NamedFailure>& unreadable);

// The path in a form two spellings of one file share (symbolic links and ".." resolved where the
// file exists).
std::filesystem::path comparable_path(const std::filesystem::path& path);

// A file's name as the user reads it.
std::string file_name_text(const std::filesystem::path& path);

// The name a photo's outputs take: its stem made fit for a file name, else "사진".
std::string photo_stem(const std::filesystem::path& path);

// The folder of a preset's outputs: its group and label made fit for a folder name, else "_".
std::string preset_folder(const Preset& preset);

}  // namespace velmora::photo
