// Batch items, job files and their place on disk.

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "batch/batch.hpp"
#include "util/files.hpp"
#include "util/folder.hpp"
#include "util/json_read.hpp"
#include "util/json_writer.hpp"

namespace velmora::batch {

namespace {

// Converts batch items and job files between JSON and their structs, and keeps job files on disk.
// Loading runs from text through a strict parse to the seven values, and checks only their form;
// whether those values fit together and belong to the file they came from is a separate question
// for job_file_fault. Saving builds the whole text in memory and replaces the old file in one
// step, so a reader meets either the previous version or the new one.
constexpr std::string_view kBatchFolder = "batch";
// The length the array form must have; it changes together with the indexes in read_job_values.
constexpr std::size_t kJobFields = 7;

Result<std::uint64_t> read_u64(const json::Json& v) { return json::read_unsigned<std::uint64_t>(v, "u64"); }

// Null gives an empty page, the mark of a picture. A number counts from zero, so a PDF's third
// page is stored as 2.
Result<std::optional<std::uint64_t>> read_page(const json::Json& v) {
  if (v.is_null()) return std::optional<std::uint64_t>{};
  auto page = read_u64(v);
  if (!page) return std::move(page).take_error();
  return std::optional<std::uint64_t>(*page);
}

Result<std::vector<bool>> read_done(const json::Json& v) { return json::read_list<bool>(v, json::read_bool); }

// The seven values in declaration order, from either form.
Result<JobFile> read_job_values(const json::Json& v) {
  JobFile job;
  if (v.is_array()) {
    // Checked before any element is touched, since the reads below index v[0] to v[6] directly.
    if (v.size() != kJobFields) {
      return fail(fmt::format("invalid length {}, expected struct JobFile with 7 elements", v.size()));
    }
    auto id = json::read_string(v[0]);
    if (!id) return std::move(id).take_error();
    auto model = json::read_string(v[1]);
    if (!model) return std::move(model).take_error();
    auto created = json::read_string(v[2]);
    if (!created) return std::move(created).take_error();
    auto save = json::read_bool(v[3]);
    if (!save) return std::move(save).take_error();
    auto items = read_batch_items(v[4]);
    if (!items) return std::move(items).take_error();
    auto done = read_done(v[5]);
    if (!done) return std::move(done).take_error();
    auto failed = read_u64(v[6]);
    if (!failed) return std::move(failed).take_error();
    return JobFile{std::move(*id), std::move(*model), std::move(*created), *save, std::move(*items), std::move(*done),
                   *failed};
  }
  // The reader holds on to a fault, so a single check after the last field covers all seven. Until
  // that check the job may be only partly filled.
  json::ObjectReader r(v, "JobFile");
  r.required("id", job.id, json::read_string);
  r.required("model_id", job.model_id, json::read_string);
  r.required("created_at", job.created_at, json::read_string);
  r.required("save_db", job.save_db, json::read_bool);
  r.required("items", job.items, [](const json::Json& m) { return read_batch_items(m); });
  r.required("done", job.done, read_done);
  r.required("failed", job.failed, read_u64);
  if (!r.ok()) return fail(r.error());
  return job;
}

void write_item(json::Writer& w, const BatchItem& item) {
  w.begin_object();
  w.key("source");
  w.string(item.source);
  w.key("page");
  // A picture's page is written as null, not left out, and read_page turns it back into an empty
  // page.
  if (item.page) {
    w.unsigned_integer(*item.page);
  } else {
    w.null();
  }
  w.key("label");
  w.string(item.label);
  w.end_object();
}

}  // namespace

void write_batch_items(json::Writer& w, const std::vector<BatchItem>& items) {
  w.begin_array();
  for (const BatchItem& item : items) write_item(w, item);
  w.end_array();
}

// The same three keys as write_item, built as a JSON value for answers instead of text. A key
// changed in one place has to change in the other and in read_batch_item.
json::Json batch_items_json(const std::vector<BatchItem>& items) {
  json::Json out = json::Json::array();
  for (const BatchItem& item : items) {
    json::Json o = json::Json::object();
    o["source"] = item.source;
    o["page"] = item.page ? json::Json(*item.page) : json::Json(nullptr);
    o["label"] = item.label;
    out.push_back(std::move(o));
  }
  return out;
}

// Only the page may be missing; an item without a source or a label is refused.
Result<BatchItem> read_batch_item(const json::Json& v) {
  BatchItem item;
  json::ObjectReader r(v, "BatchItem");
  r.required("source", item.source, json::read_string);
  r.optional("page", item.page, read_page);
  r.required("label", item.label, json::read_string);
  if (!r.ok()) return fail(r.error());
  return item;
}

Result<std::vector<BatchItem>> read_batch_items(const json::Json& v) {
  return json::read_list<BatchItem>(v, read_batch_item);
}

// Writes the object form that read_job_values reads back; `done` becomes one boolean per item, in
// item order.
std::string job_file_text(const JobFile& job) {
  std::string out;
  // A rough size: one item's keys and path plus a boolean each.
  out.reserve(96 + job.items.size() * 96);
  json::Writer w(out);
  w.begin_object();
  w.key("id");
  w.string(job.id);
  w.key("model_id");
  w.string(job.model_id);
  w.key("created_at");
  w.string(job.created_at);
  w.key("save_db");
  w.boolean(job.save_db);
  w.key("items");
  write_batch_items(w, job.items);
  w.key("done");
  w.begin_array();
  for (const bool d : job.done) w.boolean(d);
  w.end_array();
  w.key("failed");
  w.unsigned_integer(job.failed);
  w.end_object();
  return out;
}

// Success means the text has the right form, no more. Callers still need job_file_fault before
// they index `done` by item.
Result<JobFile> read_job_file(std::string_view text) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::move(parsed).take_error();
  return read_job_values(*parsed);
}

// Gives the reason a job that reads well still can't be used, or nullopt when it can. Entry i of
// `done` belongs to item i, so the lengths must match: two entries for three items are a fault.
std::optional<std::string> job_file_fault(const JobFile& job, std::string_view file_id) {
  if (job.id != file_id) return fmt::format("stored id `{}` is not the file's id `{}`", job.id, file_id);
  // The id becomes part of file names, so one that could form another path is refused even when it
  // equals the file's stem.
  if (!valid_job_id(job.id)) return fmt::format("invalid job id `{}`", job.id);
  if (job.done.size() != job.items.size()) {
    return fmt::format("`done` has {} entries for {} items", job.done.size(), job.items.size());
  }
  return std::nullopt;
}

// Counts failed items too, as the runner marks those done as well: [true, false, true] gives 2,
// whether or not one of them failed.
std::uint64_t done_count(const JobFile& job) {
  return static_cast<std::uint64_t>(std::ranges::count(job.done, true));
}

// Allows ASCII letters, digits and hyphens. With no dot or slash, an id such as "../x" is refused
// and an accepted one stays a single name inside the folder.
bool valid_job_id(std::string_view id) {
  if (id.empty()) return false;
  return std::ranges::all_of(id, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

Result<fs::path> batch_dir(const Result<fs::path>& app_data) {
  if (!app_data) return fail(app_data.error());
  // Job files name the user's documents: never written where a link put in its place points.
  return files::held_folder(*app_data, std::string(kBatchFolder));
}

fs::path job_file_path(const fs::path& folder, std::string_view id) { return folder / fmt::format("{}.json", id); }

// Creates the folder on the first write; one that already exists is no error.
Result<void> write_job_file(const fs::path& folder, const JobFile& job) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  // The folder is not flushed: after a power loss the rename may be undone, which leaves the
  // previous whole version, whose items are simply run again.
  return files::atomic_write(job_file_path(folder, job.id), job_file_text(job));
}

void delete_job_file(const fs::path& folder, std::string_view id) {
  // The results first: a stop in between leaves a job file, never results nobody removes.
  delete_results_file(folder, id);
  // A failed removal is dropped without a report, and a file that is already gone counts as
  // removed.
  std::error_code ec;
  fs::remove(job_file_path(folder, id), ec);
}

}  // namespace velmora::batch
