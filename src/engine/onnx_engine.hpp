#pragma once
// OnnxEngine: one loaded model with every session, list and label its runners need. It is never
// changed after it is built and is shared by reference counting, so any number of threads run one
// engine at once (each session queues its runs on its own lock).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model_card.hpp"
#include "engine/models_dir.hpp"
#include "engine/model_output.hpp"
#include "engine/session.hpp"

namespace velmora::engine {

class OnnxEngine {
 public:
  ModelMetadata card;
  // The main session, from the card's file; for ocr the recognition model.
  std::unique_ptr<Session> session;
  // More sessions of the card's file for ocr on the CPU; `session` then these are the
  // recognition workers.
  std::vector<std::unique_ptr<Session>> rec_pool;
  // The text-detection session of an ocr card.
  std::unique_ptr<Session> det_session;
  // The line-orientation classifier of an ocr card (line_orientation.hpp), when its file is in the
  // models folder; null otherwise.
  std::unique_ptr<Session> angle_session;
  // ocr only: "" at index 0, the dictionary's lines, then " " last.
  std::vector<std::string> dictionary;
  std::vector<std::string> labels;
  std::string provider;  // "DirectML (GPU)" or "CPU", where `session` runs

  const std::string& model_id() const { return card.model_id; }
  const std::string& provider_label() const { return provider; }
};

// Builds the engine of a card (blocking: run it on a worker), its CPU sessions sized by
// thread_budget. Reads VELMORA_REC_WORKERS once for an ocr card. `session_threads` sets the
// threads of the main session of any other card instead, for a copy that runs beside others.
EngineResult<OnnxEngine> load_engine(ModelMetadata card, bool cpu_only, const ModelsDir& models_dir,
                                     std::optional<unsigned> session_threads = std::nullopt);

// Cores the engine's sessions share: min(physical, logical), the logical count taken as 4 when
// it is 0, the physical count as the logical one when unknown, and 1 when it is 0. Without
// arguments the logical count is the processors this thread may run on (its affinity mask), not
// all the system has.
std::size_t core_count(std::size_t logical, std::optional<std::size_t> physical);
std::size_t core_count();

// How an engine's sessions share `cores`: `workers` recognition sessions of `worker_threads`
// each (workers × worker_threads ≤ cores), and `session_threads` (all the cores) for every
// other session, which runs alone: detection runs before recognition within one read.
struct ThreadBudget {
  std::size_t workers = 1;
  unsigned worker_threads = 1;
  unsigned session_threads = 1;
};

// The budget of `cores` (at least 1) with recognition_worker_count's workers.
ThreadBudget thread_budget(std::size_t cores, std::optional<std::string_view> env_value);

// min(cores, 4), or the value of VELMORA_REC_WORKERS when it is a whole unsigned decimal number
// (an optional "+", digits only); then at least 1 and at most `cores`.
std::size_t recognition_worker_count(std::size_t cores, std::optional<std::string_view> env_value);

// The dictionary of an ocr model from its file's text.
std::vector<std::string> parse_dictionary(std::string_view text);

// The next line from `pos` that is not empty once trimmed, trimmed; nullopt at the end.
std::optional<std::string> next_trimmed_line(std::string_view text, std::size_t& pos);

// Class names: every non-blank line, trimmed.
std::vector<std::string> parse_labels(std::string_view text);

}  // namespace velmora::engine
