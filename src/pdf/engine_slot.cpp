// The engine slot, its binding and the password map.
#include <fmt/format.h>

#include "pdf/engine_host.hpp"
#include "pdf/pdf.hpp"
#include "pdf/protocol.hpp"

namespace velmora::pdf {

namespace proto = velmora::pdf::protocol;
namespace fs = std::filesystem;

std::string open_failed_text(std::string_view why) { return fmt::format("PDF 열기 실패: {}", why); }

PdfEngineSlot::PdfEngineSlot() : PdfEngineSlot(detail::default_host_program()) {}

PdfEngineSlot::PdfEngineSlot(fs::path host_program)
    : host_(std::make_unique<detail::EngineHost>(std::move(host_program))) {}

PdfEngineSlot::~PdfEngineSlot() = default;

pid_t PdfEngineGuard::host_pid() const { return slot_->host_->running() ? slot_->host_->pid() : -1; }

PdfEngineGuard lock_pdfium(PdfEngineSlot& slot) { return PdfEngineGuard(slot); }

fs::path pdfium_library_path(const fs::path& models_dir) { return models_dir / "libpdfium.so"; }

Result<void> ensure_pdfium_bound(PdfEngineGuard& guard, const fs::path& models_dir) {
  detail::EngineHost& host = guard.host();
  if (guard.bound() && host.running()) return ok();
  guard.bound() = false;
  // Whatever fails here (no host, no library in either place) leaves the slot unbound and the
  // user the one text that says how to install the engine.
  if (!host.start()) return fail(std::string(kEngineMissing));
  const std::string library = pdfium_library_path(models_dir).string();
  const auto reply = host.call(proto::Writer().op(proto::Op::kBind).text(library).bytes());
  if (!reply) return fail(std::string(kEngineMissing));
  proto::Reader in(*reply);
  if (static_cast<proto::Status>(in.u8()) != proto::Status::kOk) {
    // The host is kept: it binds again on the next try, once the library is in place.
    return fail(std::string(kEngineMissing));
  }
  guard.bound() = true;
  return ok();
}

std::optional<std::string> PdfPasswords::Guard::find(std::string_view path) const {
  const auto it = map_->find(path);
  if (it == map_->end()) return std::nullopt;
  return it->second;
}

void PdfPasswords::Guard::set(std::string_view path, std::string_view password) {
  if (password.empty()) {
    if (const auto it = map_->find(path); it != map_->end()) map_->erase(it);
    return;
  }
  map_->insert_or_assign(std::string(path), std::string(password));
}

PdfPasswords::Guard lock_pdf_passwords(PdfPasswords& passwords) { return PdfPasswords::Guard(passwords); }

}  // namespace velmora::pdf
