#pragma once
// Handlers of the PDF commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::app {
class Call;
}

namespace velmora::pdf {

Result<json::Json> handle_pdf_set_password(app::Call& call);
Result<json::Json> handle_pdf_open(app::Call& call);
Result<json::Json> handle_pdf_render_page(app::Call& call);
Result<json::Json> handle_pdf_to_images(app::Call& call);

}  // namespace velmora::pdf
