// The listing of resumable jobs.
#include <algorithm>
#include <system_error>

#include "batch/batch.hpp"
#include "util/files.hpp"

namespace velmora::batch {

// Finds the jobs that can be resumed and describes them as JSON. Each file in the folder is read,
// checked and reduced to a summary, and files that fail a step are passed over without an error.
json::Json pending_job_json(const PendingJob& job) {
  json::Json o = json::Json::object();
  o["id"] = job.id;
  o["model_id"] = job.model_id;
  o["created_at"] = job.created_at;
  o["total"] = job.total;
  o["done"] = job.done;
  o["failed"] = job.failed;
  o["save_db"] = job.save_db;
  o["items"] = batch_items_json(job.items);
  return o;
}

std::optional<PendingJob> next_pending_job(const fs::path& entry) {
  // Also passes over the results files, whose extension is ".jsonl".
  if (entry.extension() != ".json") return std::nullopt;
  auto text = files::read_all(entry);
  if (!text) return std::nullopt;
  auto job = read_job_file(*text);
  if (!job || job_file_fault(*job, entry.stem().string())) return std::nullopt;
  const std::uint64_t done = done_count(*job);
  // Drops finished jobs, and jobs without items too, since 0 >= 0.
  if (done >= job->items.size()) return std::nullopt;
  return PendingJob{job->id, job->model_id, job->created_at, job->items.size(), done, job->failed, job->save_db,
                    std::move(job->items)};
}

std::vector<PendingJob> list_pending_jobs(const fs::path& folder, const std::function<bool(std::string_view)>& running) {
  std::vector<fs::path> entries;
  std::error_code ec;
  // A missing or unreadable folder ends the loop at once and gives an empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  // Directory order is not stable here; file-name order keeps same-minute jobs in one order.
  std::ranges::sort(entries);
  std::vector<PendingJob> jobs;
  for (const fs::path& entry : entries) {
    auto job = next_pending_job(entry);
    if (job) jobs.push_back(std::move(*job));
  }
  // Newest first, by comparing the text of created_at; being stable, it keeps the name order among
  // equal times.
  std::ranges::stable_sort(jobs, [](const PendingJob& a, const PendingJob& b) { return a.created_at > b.created_at; });
  std::erase_if(jobs, [&running](const PendingJob& j) { return running(j.id); });
  return jobs;
}

}  // namespace velmora::batch
