#include "mask/commands.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "command/app_context.hpp"
#include "command/call.hpp"
#include "command/save_path.hpp"
#include "command/settings.hpp"
#include "engine/engine_state.hpp"
#include "mask/folder_scan.hpp"
#include "mask/mask.hpp"
#include "pdf/pdf.hpp"
#include "pii/pii.hpp"
#include "pii/pii_state.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::mask {

namespace fs = std::filesystem;

// Pages with a text layer need no model: only a page that needs OCR fails when no OCR model is
// loaded (another kind, such as the detector the start-up loads, reads no text), with the words
// that ask for one. The engine handle, when there is one, is held for the whole scan.
Result<json::Json> handle_mask_scan(command::Call& call) {
  const pii::MaskOptions& options = call.args().record<pii::MaskOptions>("options");
  const std::string path = call.args().text("path");
  const std::shared_ptr<const engine::ModelRunner> runner = engine::loaded_ocr_runner(engine::app_state(call.app()));
  const engine::ModelsDir models = engine::ModelsDir::fixed(call.app().models_dir);
  const ScanEnv env{pdf::pdf_env(call.app()), call.app().features.get<pii::PiiState>().ner, models,
                    engine::kEngineNotLoaded};
  auto doc = logging::log_command_error("가릴 것 찾기",
                                        mask_scan_job(path, options, runner.get(), env, pdf::new_pdf_temp_dir()));
  if (!doc) return std::move(doc).take_error();
  logging::log_line("INFO", logging::format_capped("가리기 찾기: {} {}쪽 {}곳", doc->name, doc->pages.size(), findings_on(*doc)));
  return mask_doc_json(*doc);
}

Result<json::Json> handle_mask_save(command::Call& call) {
  const MaskDoc& doc = call.args().record<MaskDoc>("doc");
  if (auto fault = files::path_text_fault(doc.path)) return fail(std::move(*fault));
  const std::optional<std::string> given = call.args().text_or_null("out");
  const bool explicit_out = given && !text::trim(*given).empty();
  std::optional<command::SavePlace> place;
  if (!explicit_out) {
    // A failure to choose the name is answered without a log line.
    auto reserved = command::resolve_save_path(call.app().paths, kSaveFolder, masked_copy_name(doc));
    if (!reserved) return std::move(reserved).take_error();
    place = std::move(*reserved);
  }
  // The default folder is written through the folder held open, never through a link put there.
  const fs::path target = place ? place->reach() : fs::path(*given);
  auto saved = logging::log_command_error("가린 파일 저장", mask_save_job(doc, target, pdf::pdf_env(call.app())));
  if (!saved) {
    if (place) {
      std::error_code ec;
      fs::remove(target, ec);  // the empty file that reserved the name
    }
    return std::move(saved).take_error();
  }
  const std::string shown = place ? place->path().string() : *saved;
  logging::log_line("INFO", logging::format_capped("가린 파일 저장: {}", shown));
  return json::Json(shown);
}

// The OCR model loaded at the start serves the whole scan; without one, pictures and scanned pages
// are skipped with the readers' own words rather than failing for a missing model.
Result<json::Json> handle_pii_scan_folder(command::Call& call) {
  auto& app = call.app();
  const pii::MaskOptions& options = call.args().record<pii::MaskOptions>("options");
  const fs::path root = call.args().text("root");
  const bool ai_ready = call.args().flag("aiReady");
  const bool pseudonym = call.args().flag_or_null("pseudonym").value_or(true);
  const std::optional<std::string> given = call.args().text_or_null("out");
  std::optional<files::FolderAt> out;
  if (given && !text::trim(*given).empty()) {
    out.emplace(*given);
  } else {
    auto storage = command::storage_root(app.paths);
    if (!storage) return std::move(storage).take_error();
    const fs::path scan_dir = default_scan_out_dir(*storage / "폴더_검사", root, app.clock.now());
    out.emplace(*storage, scan_dir.lexically_relative(*storage));
  }
  const fs::path out_dir = out->path();

  read::ReadEnv read{pdf::pdf_env(app), std::nullopt};
  if (auto runner = engine::loaded_ocr_runner(engine::app_state(app))) read.engine = [runner] { return runner; };
  const FolderScanEnv env{std::move(read), app.features.get<pii::PiiState>().ner,
                          engine::ModelsDir::fixed(app.models_dir), app.events, app.clock};

  logging::log_line("INFO", logging::format_capped("폴더 검사 시작: {} → {}", root.string(), out_dir.string()));
  auto report =
      logging::log_command_error("폴더 검사", pii_scan_folder_job(root, *out, options, ai_ready, pseudonym, env));
  if (!report) return std::move(report).take_error();
  logging::log_line("INFO", logging::format_capped("폴더 검사 끝: {}개 · 개인정보 있음 {} · 없음 {} · 못 읽음/건너뜀 {}",
                                        report->scanned, report->with_pii, report->clean, report->failed));
  return pii_scan_report_json(*report);
}

}  // namespace velmora::mask
