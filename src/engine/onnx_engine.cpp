/*
 * Builds a ready-to-run engine from a model card, with the core arithmetic and text parsing that
 * this needs. load_engine first turns the core count and an optional worker setting into a
 * ThreadBudget, then opens the main session, since the provider that session reports decides
 * whether a recognition pool is built beside it. Detection, the optional line classifier and the
 * dictionary follow for OCR cards, and labels for any card that names them. Everything gathers in
 * one local OnnxEngine, so an error return drops whatever was already opened.
 */
#include "engine/onnx_engine.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "util/log.hpp"
#include "engine/line_orientation.hpp"
#include "engine/session_builder.hpp"
#include "platform/system_facts.hpp"
#include "util/text.hpp"

namespace velmora::engine {

namespace {

constexpr std::size_t kDefaultLogicalCount = 4;
constexpr std::size_t kMaxDefaultWorkers = 4;
constexpr const char* kWorkersVariable = "VELMORA_REC_WORKERS";

// The recognition pool of an ocr engine on the CPU: the sessions beside the main one, each on its
// share of the cores.
std::optional<EngineError> build_recognition_pool(OnnxEngine& engine, const std::filesystem::path& path,
                                                  const ThreadBudget& budget, std::size_t cores) {
  // The count includes the main session, so one worker needs no pool and the model file is not
  // read again.
  if (budget.workers < 2) return std::nullopt;
  // Read once; every extra session is built from these same bytes.
  auto bytes = read_model_bytes(path);
  if (!bytes) return std::move(bytes).error();
  // Starts at 1 because engine.session, already built, is the first worker: a budget of 4 adds
  // three sessions.
  for (std::size_t i = 1; i < budget.workers; ++i) {
    auto extra = build_cpu_session(*bytes, path, budget.worker_threads, InputShapes::Varying);
    if (!extra) return std::move(extra).error();
    engine.rec_pool.push_back(std::move(*extra));
  }
  logging::log_line("INFO", logging::format_capped("OCR 인식 일꾼 {}명 × 코어 {}개 (물리 코어 {})", budget.workers,
                                        budget.worker_threads, cores));
  return std::nullopt;
}

}  // namespace

// For example, (16, 8) gives 8, (4, 8) gives 4 and (0, unknown) gives 4.
std::size_t core_count(std::size_t logical, std::optional<std::size_t> physical) {
  if (logical == 0) logical = kDefaultLogicalCount;
  const std::size_t phys = physical.value_or(logical);
  if (phys == 0) return 1;
  return std::min(phys, logical);
}

std::size_t core_count() {
  return core_count(platform::usable_processor_count(), platform::physical_core_count());
}

// The setting replaces the default limit of 4 but not the limit of `cores`: on 16 cores "12" gives
// 12, "40" gives 16, "0" gives 1, and text that does not parse leaves 4.
std::size_t recognition_worker_count(std::size_t cores, std::optional<std::string_view> env_value) {
  std::size_t count = std::min(cores, kMaxDefaultWorkers);
  if (env_value) {
    if (const auto parsed = text::parse_unsigned_decimal(*env_value)) count = *parsed;
  }
  if (count == 0) return 1;
  return std::min(count, cores);
}

ThreadBudget thread_budget(std::size_t cores, std::optional<std::string_view> env_value) {
  // Must come before the worker count: with zero cores a numeric setting would be cut to 0
  // workers, and the division below would divide by zero.
  cores = std::max<std::size_t>(cores, 1);
  ThreadBudget budget;
  budget.workers = recognition_worker_count(cores, env_value);
  // Rounds down, so cores may be left over: 10 cores with 4 workers give 2 threads each. It is at
  // least 1 because workers never exceed cores.
  budget.worker_threads = static_cast<unsigned>(cores / budget.workers);
  budget.session_threads = static_cast<unsigned>(cores);
  return budget;
}

// An entry's position is the class index the decoder looks up, so the order must match the model.
// "a\r\nb\n" becomes "", "a", "b", " ". Empty lines take no index, and lines are not trimmed, so
// an entry made of spaces survives.
std::vector<std::string> parse_dictionary(std::string_view text) {
  std::vector<std::string> dictionary{""};
  std::size_t start = 0;
  // Start may equal the size after a final line feed; the piece is then empty and the loop breaks.
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    if (!piece.empty()) dictionary.emplace_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  dictionary.emplace_back(" ");
  return dictionary;
}

std::optional<std::string> next_trimmed_line(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    // Moved past the line before returning, so the next call resumes there; a last line without a
    // line feed moves it to the end.
    pos = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view trimmed = text::trim(line);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// A label's index counts non-blank lines only, so a blank line in the file shifts nothing.
std::vector<std::string> parse_labels(std::string_view text) {
  std::vector<std::string> labels;
  std::size_t pos = 0;
  while (auto line = next_trimmed_line(text, pos)) labels.push_back(std::move(*line));
  return labels;
}

EngineResult<OnnxEngine> load_engine(ModelMetadata card, bool cpu_only, const ModelsDir& models_dir,
                                     std::optional<unsigned> session_threads) {
  OnnxEngine engine;
  const bool ocr = card.category == ModelCategory::Ocr;
  const std::size_t cores = core_count();
  const char* env = ocr ? std::getenv(kWorkersVariable) : nullptr;
  const ThreadBudget budget = thread_budget(cores, env ? std::optional<std::string_view>(env) : std::nullopt);
  const std::filesystem::path main_path = models_dir.file_path(card.file);
  // An OCR main session is one of the recognition workers and takes a worker's share, ignoring
  // `session_threads`. For other cards a requested 0 becomes 1.
  const unsigned main_threads =
      ocr ? budget.worker_threads : std::max(1u, session_threads.value_or(budget.session_threads));
  // The OCR sessions see pages and lines of every size.
  const InputShapes shapes = ocr ? InputShapes::Varying : InputShapes::Fixed;
  auto main = build_session(main_path, cpu_only, main_threads, shapes);
  if (!main) return std::move(main).error();
  engine.session = std::move(main->session);
  engine.provider = std::move(main->provider);

  if (ocr) {
    // Tests the provider actually obtained, not `cpu_only`, so a session that ended up on the CPU
    // also gets its pool.
    if (engine.provider == kProviderCpu) {
      if (auto e = build_recognition_pool(engine, main_path, budget, cores)) return std::move(*e);
    }
    if (!card.det_file) return config_error("OCR 모델에는 det_file(텍스트 검출 모델)이 필요합니다");
    auto det = build_session(models_dir.file_path(*card.det_file), cpu_only, budget.session_threads, shapes);
    if (!det) return std::move(det).error();
    engine.det_session = std::move(det->session);
    // One thread: the classifier sees a handful of small line crops per page. It only saves time,
    // so the engine reads without it when it cannot be loaded.
    const std::filesystem::path angle_path = models_dir.file_path(kLineOrientationFile);
    // With an error code the check does not throw; a path that cannot be examined counts as
    // absent.
    std::error_code ec;
    if (std::filesystem::is_regular_file(angle_path, ec)) {
      auto angle = build_session(angle_path, cpu_only, 1);
      if (angle) {
        engine.angle_session = std::move(angle->session);
      } else {
        logging::log_line("WARN", logging::format_capped("글줄 방향 분류기를 열지 못했습니다: {}", angle.error().message));
      }
    }
    if (!card.dict_file) return config_error("OCR 모델에는 dict_file(문자 사전)이 필요합니다");
    auto dict = read_text_file(models_dir.file_path(*card.dict_file));
    if (!dict) return std::move(dict).error();
    engine.dictionary = parse_dictionary(*dict);
  }
  if (card.labels_file) {
    auto labels = read_text_file(models_dir.file_path(*card.labels_file));
    if (!labels) return std::move(labels).error();
    engine.labels = parse_labels(*labels);
  }
  logging::log_line("INFO", logging::format_capped("모델 {} 로드: {}", card.model_id, engine.provider));
  // Moved last, because the file names and the model id are read from the card up to here.
  engine.card = std::move(card);
  return engine;
}

}  // namespace velmora::engine
