/*
 * Answers the document scan and save commands. A scan turns the document into JSON findings and
 * remembers the digest of the bytes it read under the document's path. A save looks that digest up
 * by the same path and hands it to the writer, which refuses a document that differs from the
 * scanned one. Both report a failure by logging it under the command's label and returning the
 * same text.
 */
#include "mask_doc/commands.hpp"

#include <fmt/format.h>

#include <optional>
#include <system_error>

#include "command/app_context.hpp"
#include "command/call.hpp"
#include "command/save_path.hpp"
#include "command/settings.hpp"
#include "mask_doc/mask_doc_state.hpp"
#include "pii/pii.hpp"
#include "pii/pii_state.hpp"
#include "pii/text_mask.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::mask_doc {

namespace {

Result<json::Json> failed(std::string_view label, std::string error) {
  logging::log_line("ERROR", logging::format_capped("{}: {}", label, error));
  return fail(std::move(error));
}

}  // namespace

Result<json::Json> handle_mask_doc_scan(command::Call& call) {
  constexpr std::string_view kLabel = "한글 문서 가릴 것 찾기";
  const fs::path path = call.args().text("path");
  auto& app = call.app();
  auto scan = mask_doc_find(app.features.get<pii::PiiState>().ner, engine::ModelsDir::fixed(app.models_dir), path,
                            call.args().record<pii::MaskOptions>("options"));
  if (!scan) return failed(kLabel, scan.error());
  // Reached only by a successful scan, so a failed rescan leaves the earlier digest in place.
  app.features.get<MaskDocState>().scan_digests.remember(path, scan->digest);
  logging::log_line("INFO", logging::format_capped("한글 문서 찾기: {} 문단 {} · {}곳 · 그림 {}", scan->name, scan->paras.size(),
                                        scan->findings.size(), scan->images));
  return doc_scan_json(*scan);
}

Result<json::Json> handle_mask_doc_save(command::Call& call) {
  constexpr std::string_view kLabel = "가린 한글 문서 저장";
  const fs::path path = call.args().text("path");
  const std::vector<pii::DocSpan>& spans = call.args().records<pii::DocSpan>("spans");
  auto& app = call.app();
  const auto out = call.args().text_or_null("out");
  fs::path target;
  std::optional<command::SavePlace> reserved;
  // A missing or blank "out" means the command picks the folder and name itself.
  if (out && !text::trim(*out).empty()) {
    target = *out;
  } else {
    // The name is reserved only for a document this command can write.
    if (!doc_format_of(path)) return failed(kLabel, kNotWordDocument);
    const std::string stem = path.has_stem() ? path.stem().string() : "";
    const std::string ext = path.has_extension() ? path.extension().string().substr(1) : "";
    // "report.hwpx" becomes "report_가림.hwpx"; extension() includes the dot, which substr(1) above
    // drops.
    const std::string name = fmt::format("{}_가림.{}", stem.empty() ? "문서" : stem, ext.empty() ? "hwp" : ext);
    auto resolved = command::resolve_save_path(app.paths, "개인정보_가림", name);
    if (!resolved) return failed(kLabel, resolved.error());
    // Written through the folder held open, never through a link put in its place.
    target = resolved->reach();
    // Moved out of the block so the reservation lasts through the write and the cleanup below.
    reserved = std::move(*resolved);
  }
  auto saved = mask_doc_write(path, spans, target, app.features.get<MaskDocState>().scan_digests.known(path));
  if (!saved) {
    // Only a name reserved here is removed. A target the caller named may be a file that was there
    // before. The removal's own error is dropped so that the save error is the one reported.
    if (reserved) {
      std::error_code ec;
      fs::remove(target, ec);
    }
    return failed(kLabel, saved.error());
  }
  const std::string shown = reserved ? reserved->path().string() : saved->string();
  logging::log_line("INFO", logging::format_capped("가린 한글 문서 저장: {}", shown));
  return json::Json(shown);
}

}  // namespace velmora::mask_doc
