#pragma once
// The PDF engine's process-wide state (engine slot, passwords, models folder) for the commands of
// features that use the engine without owning it.
#include "pdf/pdf.hpp"

namespace velmora::app {

struct AppContext;

pdf::PdfEnv pdf_env(AppContext& app);

}  // namespace velmora::app
