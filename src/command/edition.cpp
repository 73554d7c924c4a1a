/*
 * Gathers the generated edition constants and the version macro into one static compile-time
 * object, whose reference stays valid for callers.
 */
#include "command/edition.hpp"

#include "edition_config.hpp"

namespace velmora::command {

const EditionIdentity& built_edition() {
  static constexpr EditionIdentity kBuilt{generated::kEditionId, generated::kProductName,
                                          generated::kIdentifier, generated::kWindowTitle,
                                          VELMORA_VERSION};
  return kBuilt;
}

}  // namespace velmora::command
