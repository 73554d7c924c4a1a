#pragma once
// The PDF engine as a feature's command reaches it: the process's engine slot and passwords with
// the models folder. Features other than pdf/ hold no PDF state of their own.
#include "app/app_context.hpp"
#include "pdf/pdf.hpp"

namespace velmora::app {

pdf::PdfEnv pdf_env(AppContext& app);

}  // namespace velmora::app
