#include "phone/commands.hpp"

#include <fmt/format.h>

#include "command/app_context.hpp"
#include "command/call.hpp"
#include "command/settings.hpp"
#include "db/db.hpp"
#include "engine/engine_state.hpp"
#include "evidence/evidence.hpp"
#include "pdf/pdf.hpp"
#include "phone/phone.hpp"
#include "util/log.hpp"

namespace velmora::phone {

using json::Json;

namespace {

constexpr std::string_view kNeedOcrModel = "OCR 모델을 먼저 로드하세요";
constexpr std::string_view kNeedLedgerDb = "장부 DB 를 먼저 연결하세요";

Json phone_link(const PhoneServer& server) {
  Json out = Json::object();
  out["url"] = server.url();
  out["qr_svg"] = server.qr_svg();
  return out;
}

// The upload handler: each request builds its view of the application afresh, so a model or
// database changed since the server started is the one the upload sees.
UploadHandler upload_handler(command::AppContext& app, PhoneInbox& inbox) {
  return [&app, &inbox](std::span<const std::uint8_t> body, bool is_pdf, std::string_view name) {
    const UploadEnv env{
        [&app] { return engine::loaded_ocr_runner(engine::app_state(app)); },
        app.features.get<db::HistorySlot>(),
        app.paths.app_data(),
        [&app] { return evidence::evidence_root(command::storage_root(app.paths)); },
        pdf::pdf_env(app),
        app.clock,
        app.events,
        inbox.recognitions,
    };
    return process_phone_upload(env, body, is_pdf, name);
  };
}

// Releases the stopped servers whose last upload has finished.
void forget_finished(PhoneInbox& inbox) {
  inbox.stopped.remove_if([](const PhoneServer& server) { return !server.uploads_running(); });
}

}  // namespace

Result<Json> handle_phone_start(command::Call& call) {
  command::AppContext& app = call.app();
  if (!engine::loaded_ocr_runner(engine::app_state(app))) return fail(std::string(kNeedOcrModel));
  if (!db::open_db_path(app.features.get<db::HistorySlot>())) return fail(std::string(kNeedLedgerDb));
  const command::AppSettings settings = command::load_settings(app.paths);
  std::optional<SavedLink> saved;
  if (settings.phone_port != 0 && !settings.phone_token.empty()) saved = SavedLink{settings.phone_port, settings.phone_token};

  PhoneInbox& inbox = app.features.get<PhoneInbox>();
  std::uint16_t port = 0;
  std::string token;
  Json link;
  {
    const std::lock_guard lock(inbox.mutex);
    if (inbox.server) return phone_link(*inbox.server);
    forget_finished(inbox);
    // The failures of finding the address and binding are logged; the token never appears in them.
    auto opened = logging::log_command_error("휴대폰 창구 열기",
                                             open_phone_server(inbox.network, saved, upload_handler(app, inbox)));
    if (!opened) return std::move(opened).take_error();
    inbox.server.emplace(std::move(*opened));
    port = inbox.server->port();
    token = inbox.server->token();
    link = phone_link(*inbox.server);
  }
  if (port != settings.phone_port || token != settings.phone_token) {
    (void)command::update_settings(app.paths, [&](command::AppSettings& s) {
      s.phone_port = port;
      s.phone_token = token;
    });
  }
  return link;
}

// The stop does not wait for uploads being processed: their server is kept until they are done.
Result<Json> handle_phone_stop(command::Call& call) {
  PhoneInbox& inbox = call.app().features.get<PhoneInbox>();
  const std::lock_guard lock(inbox.mutex);
  if (inbox.server) {
    inbox.server->stop();
    inbox.stopped.push_back(std::move(*inbox.server));
    inbox.server.reset();
  }
  forget_finished(inbox);
  return Json(nullptr);
}

}  // namespace velmora::phone
