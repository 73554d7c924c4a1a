#pragma once
// Where the models folder is: "models" beside the program, in one of its six nearest ancestors,
// in the project folder of the build, or in the working folder. Never cached: a folder created
// while the program runs is found by the next look-up.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace velmora::engine {

// The first candidate that is a folder (links followed), else the first candidate.
std::filesystem::path resolve_models_dir();

// The same search from given places; `program` is the running executable's path, when known.
std::filesystem::path resolve_models_dir_from(const std::optional<std::filesystem::path>& program,
                                              const std::filesystem::path& build_dir,
                                              const std::filesystem::path& working_dir);

// How code reaches the models folder: the real search, or a fixed folder in tests.
class ModelsDir {
 public:
  static ModelsDir system() { return ModelsDir(resolve_models_dir); }
  static ModelsDir fixed(std::filesystem::path dir) {
    return ModelsDir([dir = std::move(dir)] { return dir; });
  }

  std::filesystem::path operator()() const { return resolve_(); }

  // The folder joined with a file name from a card (an absolute name replaces the folder).
  std::filesystem::path file_path(std::string_view name) const { return resolve_() / name; }

 private:
  explicit ModelsDir(std::function<std::filesystem::path()> resolve) : resolve_(std::move(resolve)) {}
  std::function<std::filesystem::path()> resolve_;
};

}  // namespace velmora::engine
