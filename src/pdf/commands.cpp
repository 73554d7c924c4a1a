#include "pdf/commands.hpp"

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "pdf/pdf_state.hpp"

namespace velmora::pdf {

// Stores (or with an empty password removes) the password for the path text; logs nothing.
Result<json::Json> handle_pdf_set_password(app::Call& call) {
  PdfState& state = call.app().features.get<PdfState>();
  lock_pdf_passwords(state.passwords).set(call.args().text("filePath"), call.args().text("password"));
  return json::Json(nullptr);
}

}  // namespace velmora::pdf
