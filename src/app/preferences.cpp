/*
 * Applies three preferences: CPU-only and the business number go to the settings file through
 * command::update_settings, while fine detection lives only in an atomic flag. The CPU-only switch
 * changes memory first and disk second, so it holds for this run even when saving fails. The
 * business number is checked and formatted before anything is written, so a refused entry leaves
 * the stored one alone.
 */
#include "app/preferences.hpp"

#include <fmt/format.h>

#include "command/settings.hpp"
#include "engine/engine_state.hpp"
#include "engine/model_loader.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::app {

namespace {

constexpr std::size_t kBizNoDigits = 10;
constexpr std::string_view kBizNoRefused = "사업자번호는 숫자 10자리입니다 (예: 123-45-67891)";

}  // namespace

Result<void> set_cpu_only(engine::EngineSlot& slot, std::atomic<bool>& cpu_only_flag, const command::AppPaths& paths,
                          bool cpu_only) {
  // The flag changes before the slot is emptied, so a load that begins after the unload already
  // finds the new value.
  cpu_only_flag.exchange(cpu_only);
  engine::unload_model(slot);
  auto saved = command::update_settings(paths, [cpu_only](command::AppSettings& s) { s.cpu_only = cpu_only; });
  if (!saved) return std::move(saved).take_error();
  logging::log_line("INFO", logging::format_capped("설정 변경: CPU 만 사용 = {}", cpu_only));
  return ok();
}

void set_detect_fine(std::atomic<bool>& fine_detection, bool on) {
  fine_detection.exchange(on);
  logging::log_line("INFO", logging::format_capped("탐지 정밀 모드 = {}", on));
}

std::string our_biz_no(const command::AppPaths& paths) { return command::load_settings(paths).our_biz_no; }

Result<std::string> set_our_biz_no(const command::AppPaths& paths, std::string_view biz_no) {
  const std::string digits = text::digits_only(biz_no);
  // Only an empty field clears the number; text without digits is a typing slip, not a request to
  // forget it.
  const bool clears = text::trim(biz_no).empty();
  // Counts digits only: "123 45 67891" has ten and passes, "12345" has five and is refused.
  if (digits.size() != kBizNoDigits && !(digits.empty() && clears)) return fail(std::string(kBizNoRefused));
  const std::string value = digits.empty() ? std::string() : text::biz_no_digits(digits);
  auto saved = command::update_settings(paths, [&value](command::AppSettings& s) { s.our_biz_no = value; });
  if (!saved) return std::move(saved).take_error();
  return value;
}

}  // namespace velmora::app
