#pragma once
// Handlers of the PDF commands (the command table maps names to them).
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::command {
class Call;
}

namespace velmora::pdf {

Result<json::Json> handle_pdf_set_password(command::Call& call);
Result<json::Json> handle_pdf_open(command::Call& call);
Result<json::Json> handle_pdf_render_page(command::Call& call);
Result<json::Json> handle_pdf_to_images(command::Call& call);

}  // namespace velmora::pdf
