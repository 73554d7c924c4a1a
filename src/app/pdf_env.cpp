/*
 * Builds a PdfEnv on each call from the registered PDF state and models folder.
 */
#include "app/pdf_env.hpp"

#include "pdf/pdf_state.hpp"

namespace velmora::app {

pdf::PdfEnv pdf_env(AppContext& app) {
  pdf::PdfState& state = app.features.get<pdf::PdfState>();
  return pdf::PdfEnv{state.engine, state.passwords, app.models_dir};
}

}  // namespace velmora::app
