// The runner thread of one batch job. Each item is flushed to the results file, stored and reported
// (with the progress) as it finishes; the job file on disk always holds whole chunks, so a stop at
// any moment loses at most the chunk in progress, which a resume runs again. Storing goes by item
// key, so an item run again is not stored twice.
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <mutex>
#include <span>
#include <system_error>
#include <variant>

#include <fmt/format.h>

#include "batch/batch.hpp"
#include "db/db.hpp"
#include "recognize/recognize.hpp"
#include "util/log.hpp"

namespace velmora::batch {

namespace {

constexpr std::size_t kChunk = 8;
// Items of a chunk read at the same time. The engine runs one model call at a time, so more
// readings at once only make each take longer: two let one item's picture work overlap another's
// model calls, and a cancel waits for at most two items.
constexpr std::size_t kInFlight = 2;
constexpr std::uint64_t kLastPage = INT32_MAX;

struct Failure {
  std::string text;
};

struct WorkUnit {
  std::size_t index;
  std::variant<std::string, Failure> input;  // the file to process, or why the item fails
};

struct PageGroup {
  std::string source;
  std::vector<std::size_t> indexes;
};

void emit_batch_progress(events::EventSink& sink, const JobFile& job, std::string_view state,
                         const std::optional<std::string>& message) {
  json::Json p = json::Json::object();
  p["job_id"] = job.id;
  p["done"] = done_count(job);
  p["total"] = job.items.size();
  p["failed"] = job.failed;
  p["state"] = state;
  p["message"] = message ? json::Json(*message) : json::Json(nullptr);
  sink.emit(kProgressEvent, std::move(p));
}

void emit_running(events::EventSink& sink, const JobFile& job, std::uint64_t done) {
  json::Json p = json::Json::object();
  p["job_id"] = job.id;
  p["done"] = done;
  p["total"] = job.items.size();
  p["failed"] = job.failed;
  p["state"] = "running";
  sink.emit(kProgressEvent, std::move(p));
}

// Renders the group's pages into its subfolder under the engine lock; the first error fails the
// whole group. `pictures` gets one path per index.
Result<std::vector<std::string>> render_batch_pdf_pages(const RunnerInputs& in, const fs::path& work_dir,
                                                       const PageGroup& group) {
  std::error_code ec;
  if (!fs::is_directory(work_dir, ec)) {
    if (auto made = pdf::create_pdf_work_dir(work_dir); !made) return fail(made.error());
  }
  const fs::path folder = work_dir / page_folder_name(group.source);
  fs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("임시 폴더 생성 실패: {}", ec.message()));

  pdf::PdfEngineGuard guard = pdf::lock_pdfium(in.pdf.engine);
  if (auto bound = pdf::ensure_pdfium_bound(guard, in.pdf.models_dir); !bound) return fail(bound.error());
  auto doc = pdf::open_pdf(guard, in.pdf.passwords, group.source);
  if (!doc) return fail(doc.error());
  auto count = pdf::pdf_page_count(*doc);
  if (!count) return fail(pdf::open_failed_text(count.error()));
  std::vector<std::string> pictures;
  for (const std::size_t index : group.indexes) {
    const std::uint64_t p = *in.job.items[index].page;
    if (p > kLastPage || p >= static_cast<std::uint64_t>(*count)) return fail(fmt::format("{}쪽이 없습니다.", p + 1));
    const auto page_index = static_cast<std::int32_t>(p);
    auto page = pdf::load_pdf_page(*doc, page_index);
    if (!page) return fail(fmt::format("{}페이지 렌더링 실패: {}", p + 1, page.error()));
    auto picture = pdf::render_pdf_page(*page, page_index, folder);
    if (!picture) return fail(picture.error());
    pictures.push_back(std::move(*picture));
  }
  pdf::close_pdf(*doc);
  return pictures;
}

void sort_work_units(std::vector<WorkUnit>& units) {
  std::ranges::stable_sort(units, {}, &WorkUnit::index);
}

// Runs the chunk's units, at most kInFlight at a time and in index order, handing each result to
// `finished` as soon as it is ready, one at a time. A unit begins only while neither the cancel flag
// nor `stop` is set: a cancel lets the units in progress finish and begins no other, wherever in
// the chunk it comes.
void run_batch_chunk(const RunnerInputs& in, const std::vector<WorkUnit>& units, const std::atomic<bool>& stop,
                     const std::function<void(std::size_t, records::ProcessResult)>& finished) {
  std::atomic<std::size_t> next{0};
  std::mutex reporting;
  tbb::task_group group;
  for (std::size_t w = 0; w < std::min(kInFlight, units.size()); ++w) {
    group.run([&] {
      for (std::size_t k = next++; k < units.size(); k = next++) {
        if (in.cancel->load() || stop.load()) return;
        const WorkUnit& unit = units[k];
        records::ProcessResult r;
        if (const auto* path = std::get_if<std::string>(&unit.input)) {
          r = recognize::process_file_timed(*in.model, *path, in.clock);
        } else {
          r = recognize::new_error_result(*in.model, "");
          r.error = std::get<Failure>(unit.input).text;
        }
        const BatchItem& item = in.job.items[unit.index];
        r.file_name = item.label;
        r.file_path = item.page ? fmt::format("{}#p{}", item.source, *item.page + 1) : item.source;
        const std::lock_guard lock(reporting);
        finished(unit.index, std::move(r));
      }
    });
  }
  group.wait();
}

// The units of one chunk, its PDF pages rendered.
std::vector<WorkUnit> chunk_units(const RunnerInputs& in, const fs::path& work_dir, std::span<const std::size_t> chunk) {
  std::vector<WorkUnit> units;
  std::vector<PageGroup> groups;
  for (const std::size_t index : chunk) {
    const BatchItem& item = in.job.items[index];
    if (!item.page) {
      units.push_back({index, item.source});
      continue;
    }
    auto group = std::ranges::find(groups, item.source, &PageGroup::source);
    if (group == groups.end()) group = groups.insert(groups.end(), PageGroup{item.source, {}});
    group->indexes.push_back(index);
  }
  for (const PageGroup& group : groups) {
    auto pictures = render_batch_pdf_pages(in, work_dir, group);
    for (std::size_t k = 0; k < group.indexes.size(); ++k) {
      if (pictures) {
        units.push_back({group.indexes[k], (*pictures)[k]});
      } else {
        units.push_back({group.indexes[k], Failure{pictures.error()}});
      }
    }
  }
  sort_work_units(units);
  return units;
}

void remove_page_pictures(const RunnerInputs& in, const std::vector<WorkUnit>& units) {
  for (const WorkUnit& unit : units) {
    const auto* path = std::get_if<std::string>(&unit.input);
    if (path == nullptr || !in.job.items[unit.index].page) continue;
    std::error_code ec;
    fs::remove(pdf::text_layer_path(*path), ec);
    fs::remove(*path, ec);
  }
}

void emit_item(events::EventSink& sink, const JobFile& job, std::size_t index, const records::ProcessResult& result) {
  json::Json item = json::Json::object();
  item["job_id"] = job.id;
  item["index"] = index;
  item["result"] = batch_result_json(result);
  sink.emit(kItemEvent, std::move(item));
}

}  // namespace

StoreResult history_store(db::HistorySlot& slot) {
  return [&slot](const records::ProcessResult& result, std::string_view json_text, std::string_view item_key) -> Result<void> {
    auto guard = db::lock_history(slot);
    if (!guard) return fail(guard.error());
    auto stored = db::insert_batch_document(guard->db(), item_key, result.file_name, records::result_type_name(result.result_type), result.model_id,
                                            json_text);
    if (!stored) return fail(stored.error());
    return ok();
  };
}

json::Json batch_result_json(const records::ProcessResult& result) {
  // The event carries each single-precision value widened, as every other double-precision reader
  // sees it.
  return records::to_json(result, json::Builder::Floats::widened);
}

void run_batch_job(RunnerInputs in) { run_batch_job_until_end(std::move(in))(); }

std::function<void()> run_batch_job_until_end(RunnerInputs in) {
  JobFile& job = in.job;
  const std::size_t total = job.items.size();
  emit_batch_progress(in.events, job, "running", std::nullopt);
  const fs::path work_dir = pdf::new_pdf_temp_dir();
  std::uint64_t done = done_count(job);
  std::vector<std::size_t> pending;
  // An item without a done entry is never processed (the start and resume checks keep lists even).
  for (std::size_t i = 0; i < total && i < job.done.size(); ++i) {
    if (!job.done[i]) pending.push_back(i);
  }
  std::optional<std::string> db_error;
  std::optional<std::string> job_error;
  bool cancelled = false;

  // The results of the runs before, for the page to show and export with the new ones.
  StoredResults earlier = read_results_file(in.folder, job.id, total);
  for (const auto& [index, result] : earlier.results) {
    if (index < job.done.size() && job.done[index]) emit_item(in.events, job, index, result);
  }
  auto results_file = ResultsWriter::open(in.folder, job.id, earlier.whole_size);
  earlier.results.clear();
  if (!results_file) job_error = results_file.error();

  for (std::size_t next = 0; !job_error && next < pending.size();) {
    if (in.cancel->load()) {
      cancelled = true;
      break;
    }
    const std::size_t n = std::min(kChunk, pending.size() - next);
    const std::span<const std::size_t> chunk(pending.data() + next, n);
    next += n;
    const std::vector<WorkUnit> units = chunk_units(in, work_dir, chunk);
    // Each item counts, is stored and is reported as it finishes; its result is on disk first, so
    // a stop from then on keeps it.
    std::atomic<bool> stop{false};
    run_batch_chunk(in, units, stop, [&](std::size_t index, records::ProcessResult result) {
      // After a failed flush nothing more counts: the job ends in error with its file as it was.
      if (job_error) return;
      std::string text;
      records::write_process_result(result, text);
      results_file->add(index, text);
      if (auto flushed = results_file->flush(); !flushed) {
        job_error = flushed.error();
        stop = true;
        return;
      }
      const bool is_error = result.result_type == records::ResultType::Error;
      if (is_error) ++job.failed;
      job.done[index] = true;
      if (job.save_db && !is_error && !db_error) {
        if (auto stored = in.store(result, text, fmt::format("{}:{}", job.id, index)); !stored) {
          db_error = stored.error();
        }
      }
      emit_item(in.events, job, index, result);
      emit_running(in.events, job, ++done);
    });
    remove_page_pictures(in, units);
    if (job_error) break;
    if (auto written = write_job_file(in.folder, job); !written) {
      job_error = written.error();
      break;
    }
  }

  // A cancel during the last chunk leaves the items it never began.
  if (!job_error && in.cancel->load() && done_count(job) < total) cancelled = true;
  std::error_code ec;
  fs::remove_all(work_dir, ec);
  if (!job_error && !cancelled) delete_job_file(in.folder, job.id);
  std::string_view state = "completed";
  std::optional<std::string> message;
  // A database failure is reported in every end state.
  const std::optional<std::string> db_text =
      db_error ? std::optional<std::string>(fmt::format("DB 저장 일부 실패: {}", *db_error)) : std::nullopt;
  if (job_error) {
    state = "error";
    message = db_text ? fmt::format("{} · {}", *job_error, *db_text) : *job_error;
  } else if (cancelled) {
    state = "cancelled";
    message = db_text;
  } else {
    message = db_text;
  }
  logging::log_line("INFO", logging::format_capped("배치 {}: {} ({}/{}건, 실패 {})", state, job.id, done_count(job), total, job.failed));
  return [&events = in.events, end = std::move(job), state, message = std::move(message)] {
    emit_batch_progress(events, end, state, message);
  };
}

}  // namespace velmora::batch
