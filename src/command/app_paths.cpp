/*
 * Places the data folder under the platform's data home by the edition's identifier; a failed
 * lookup is carried as an error inside the paths until they are asked for.
 */
#include "command/app_paths.hpp"

#include "command/edition.hpp"
#include "platform/user_folders.hpp"

namespace velmora::command {

std::string app_identifier() { return std::string(built_edition().identifier); }

AppPaths AppPaths::from_environment() {
  auto base = platform::data_home();
  Result<std::filesystem::path> data =
      base ? Result<std::filesystem::path>(*base / app_identifier())
           : Result<std::filesystem::path>(std::move(base).take_error());
  return AppPaths(std::move(data), platform::home_folder());
}

}  // namespace velmora::command
