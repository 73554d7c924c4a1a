#pragma once
// What an AI-ready run reads: the documents of the files and folders the user gave, each with the
// name it is listed under.
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::ready {

struct ReadyInput {
  std::filesystem::path path;
  std::string rel;    // '/' between folder names
  bool link = false;  // a link inside a given folder: listed as passed over, never read
};

// Folders give their documents (pictures left out) as "{folder}/{relative path}", files with a kind
// (pictures included) their file name; anything inside `out_dir` and paths that do not exist are
// passed over, and a file reached more than once (same device and inode) is kept the first time.
// A folder's links (to folders, or to documents) are given as links, in path order with its files.
std::vector<ReadyInput> collect_ready_inputs(const std::vector<std::string>& paths,
                                             const std::filesystem::path& out_dir);

}  // namespace velmora::ready
