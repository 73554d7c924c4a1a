// The runner over a fake model: the events of a run and their moments, cancels, failing items and
// PDF pages, the store and the job file.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "batch/batch.hpp"
#include "batch/batch_support.hpp"
#include "batch/export.hpp"
#include "pdf/pdf_support.hpp"
#include "support/page_contract.hpp"
#include "support/temp_dir.hpp"
#include "db/db.hpp"
#include "util/files.hpp"

namespace velmora::batch {
namespace {

namespace fs = std::filesystem;
using testing::Heard;
using testing::RunnerRig;

// Searches from the back, so a run's closing state is found whatever came before it. With no
// progress event the result is an empty string, which equals none of the states expected here.
std::string last_state(const std::vector<Heard>& events) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->event == kProgressEvent) return it->payload.at("state").get<std::string>();
  }
  return "";
}

// Keeps the order of arrival. Tests that do not fix the number of workers sort the list before
// comparing it.
std::vector<std::uint64_t> item_indexes(const std::vector<Heard>& events) {
  std::vector<std::uint64_t> out;
  for (const Heard& h : events) {
    if (h.event == kItemEvent) out.push_back(h.payload.at("index").get<std::uint64_t>());
  }
  return out;
}

// Half open: range(5, 10) gives 5 to 9, and range(3, 3) is empty, as the case with nothing left
// needs.
std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t i = from; i < to; ++i) out.push_back(i);
  return out;
}

// Each expected list is the done count at the start, one value for each item finished in this run,
// and the last count once more for the end. Resumed at 5 of 10, that is 5, then 6 to 10, then 10
// again; with nothing left only the start and the end remain, 3 and 3.
TEST(BatchRunner, SendsProgressAtTheStartAfterEveryItemAndAtTheEnd) {
  struct Case {
    const char* name;
    std::size_t total;
    std::size_t done_before;
    std::vector<std::uint64_t> progress;
  };
  const Case cases[] = {
      {"new job of 10", 10, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}},
      {"resumed at 5 of 10", 10, 5, {5, 6, 7, 8, 9, 10, 10}},
      {"resumed with nothing left", 3, 3, {3, 3}},
      {"new job of 3", 3, 0, {0, 1, 2, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerRig rig;
    JobFile job = testing::new_job("job-a", testing::picture_items(rig.dir.path(), c.total));
    // Marks the leading items as done, so the run has exactly the indexes from done_before up to
    // total left to do.
    std::fill_n(job.done.begin(), c.done_before, true);
    ASSERT_TRUE(write_job_file(rig.folder(), job));
    run_batch_job(rig.inputs(job));

    const auto events = testing::heard(rig.sink);
    EXPECT_EQ(testing::progress_dones(events), c.progress);
    // Reported as they finish, each once.
    std::vector<std::uint64_t> items = item_indexes(events);
    std::ranges::sort(items);
    EXPECT_EQ(items, range(c.done_before, c.total));
    EXPECT_EQ(last_state(events), "completed");
    // The model runs only for items not yet done: 10 - 5 = 5 runs for the job resumed at 5.
    EXPECT_EQ(rig.model->run_count(), c.total - c.done_before);
    EXPECT_FALSE(fs::exists(job_file_path(rig.folder(), "job-a"))) << "a completed job leaves no file";
    // The first and last progress carry a message; those between do not.
    std::vector<bool> has_message;
    // Looks for the key, not for a value: a null message still counts as present.
    for (const Heard& h : events) {
      if (h.event == kProgressEvent) has_message.push_back(h.payload.contains("message"));
    }
    EXPECT_TRUE(has_message.front());
    EXPECT_TRUE(has_message.back());
    // With the first and the last already known to be true, a count of two proves that every
    // progress between them lacks the key.
    EXPECT_EQ(std::count(has_message.begin(), has_message.end(), true), 2);
    EXPECT_TRUE(events.back().payload.at("message").is_null());
  }
}

// A single item makes the order of events certain, so they can be addressed by position. The
// progress at position 2 is left out of the comparison because, coming between the first and the
// last, it carries no message key.
TEST(BatchRunner, EventPayloadsHoldTheContractsKeys) {
  RunnerRig rig;
  const JobFile job = testing::new_job("job-k", testing::picture_items(rig.dir.path(), 1));
  run_batch_job(rig.inputs(job));
  const auto events = testing::heard(rig.sink);
  ASSERT_EQ(events.size(), 4u);  // start, the item, its progress, the end
  EXPECT_EQ(testing::keys_of(events[0].payload), testing::contract_event_keys(kProgressEvent));
  EXPECT_EQ(testing::keys_of(events[1].payload), testing::contract_event_keys(kItemEvent));
  EXPECT_EQ(testing::keys_of(events[3].payload), testing::contract_event_keys(kProgressEvent));
  const json::Json& result = events[1].payload.at("result");
  EXPECT_EQ(result.at("file_name"), "p0.png");
  // Pins the number of keys in a result, so adding or dropping a field shows up here.
  EXPECT_EQ(result.size(), 16u);
}

// With the cancel set before the run, only the start and the end are sent. The earlier counts, one
// done and one failed, must come through into the end event.
TEST(BatchRunner, ACancelBeforeTheFirstChunkEndsAtOnceAndLeavesTheFile) {
  RunnerRig rig;
  JobFile job = testing::new_job("job-c", testing::picture_items(rig.dir.path(), 10));
  job.done[0] = true;
  job.failed = 1;
  ASSERT_TRUE(write_job_file(rig.folder(), job));
  rig.cancel->store(true);
  run_batch_job(rig.inputs(job));
  const auto events = testing::heard(rig.sink);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(json::dump(events[1].payload),
            R"({"job_id":"job-c","done":1,"total":10,"failed":1,"state":"cancelled","message":null})");
  // Compares the whole text, so even a rewrite that changed a single flag or count would be
  // noticed.
  EXPECT_EQ(*files::read_all(job_file_path(rig.folder(), "job-c")), job_file_text(job));
  EXPECT_EQ(rig.model->run_count(), 0u);
}

// The held item is already with the model when the cancel comes, so it finishes and counts.
// Holding item 10 of 20, items 0 to 9 are done before it, and the run ends with 11 done, 11 model
// runs and 11 flags set in the job file.
TEST(BatchRunner, ACancelLetsTheItemInProgressFinishAndBeginsNoOther) {
  struct Case {
    const char* name;
    std::size_t total;
    std::size_t held;  // the item in progress when the cancel comes
  };
  // A job of one chunk has no chunk boundary to stop at.
  const Case cases[] = {{"one chunk", 5, 1}, {"second chunk", 20, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One worker, so the items begin in order and the cancel falls between two of them.
    tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
    RunnerRig rig;
    const JobFile job = testing::new_job("job-d", testing::picture_items(rig.dir.path(), c.total));
    rig.model->block_on(testing::picture_bytes(c.held));
    // The run gets its own thread because this one has to cancel while the model is blocked.
    std::thread runner([&] { run_batch_job(rig.inputs(job)); });
    // The order matters: wait until the item is held, cancel, then release. Released before the
    // cancel, the runner could begin further items and the counts below would no longer be
    // certain.
    ASSERT_TRUE(rig.model->wait_until_blocked());
    rig.cancel->store(true);
    rig.model->release();
    runner.join();
    const auto events = testing::heard(rig.sink);
    EXPECT_EQ(item_indexes(events), range(0, c.held + 1));
    EXPECT_EQ(last_state(events), "cancelled");
    EXPECT_EQ(events.back().payload.at("done"), c.held + 1);
    EXPECT_TRUE(events.back().payload.at("message").is_null());
    EXPECT_EQ(rig.model->run_count(), c.held + 1);
    auto stored = read_job_file(*files::read_all(job_file_path(rig.folder(), "job-d")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(done_count(*stored), c.held + 1) << "the finished items are kept for a resume";
  }
}

TEST(BatchRunner, ACancelWithManyWorkersBeginsNoFurtherItem) {
  // However many threads the pool has, the items begun when the cancel comes are the only ones.
  RunnerRig rig;
  JobFile job = testing::new_job("job-m", testing::picture_items(rig.dir.path(), 20));
  // The cancel comes from the store callback, so the job has to ask for saving; the check on
  // `cancelled` below confirms that the callback was reached.
  job.save_db = true;
  bool cancelled = false;
  rig.store = [&](const records::ProcessResult&, std::string_view, std::string_view) -> Result<void> {
    cancelled = true;
    rig.cancel->store(true);
    return ok();
  };
  run_batch_job(rig.inputs(job));
  const auto events = testing::heard(rig.sink);
  EXPECT_EQ(last_state(events), "cancelled");
  ASSERT_TRUE(cancelled);
  // The cancel came with the first finished item: besides it, at most the one other item in
  // progress, which may still have been reading its picture then and reaches the model later.
  EXPECT_LE(rig.model->run_count(), 2u);
  // Every item that reached the model is also counted as done: a cancel does not throw away work
  // already begun.
  EXPECT_EQ(events.back().payload.at("done"), rig.model->run_count());
  std::vector<std::uint64_t> items = item_indexes(events);
  std::ranges::sort(items);
  // No gaps: with two runs, the items reported must be 0 and 1.
  EXPECT_EQ(items, range(0, rig.model->run_count()));
}

// Two runs of one job. The first stops with 8 of 12 done; then the results file is given the marks
// of a crash, and the second run must repeat the stored eight, do the remaining four and report no
// item twice.
TEST(BatchRunner, AResumedRunSendsTheEarlierResultsFirstAndKeepsItsFileWhole) {
  RunnerRig rig;
  const JobFile job = testing::new_job("job-h", testing::picture_items(rig.dir.path(), 12));
  // Cancelled when the first chunk's last item is stored: the chunk ends whole.
  std::size_t stored = 0;
  rig.store = [&](const records::ProcessResult&, std::string_view, std::string_view) -> Result<void> {
    // The counter goes on past 8 and is not reset, so this condition cannot hold a second time and
    // cancel the resumed run.
    if (++stored == 8) rig.cancel->store(true);
    return ok();
  };
  JobFile saving = job;
  saving.save_db = true;
  run_batch_job(rig.inputs(saving));
  auto stopped = read_job_file(*files::read_all(job_file_path(rig.folder(), "job-h")));
  ASSERT_TRUE(stopped);
  ASSERT_EQ(done_count(*stopped), 8u);
  stopped->save_db = false;
  // A crash that cut a line short, after an item of the next chunk whose count never reached the job file.
  const fs::path results = results_file_path(rig.folder(), "job-h");
  // The forged line reuses the first stored one: the text up to its first colon, then the index 8,
  // then everything from its first comma on, newline included. It is a whole, readable line for an
  // item the job file still calls not done. The piece for item 9 has no newline and stops inside a
  // key.
  std::string text = *files::read_all(results);
  const std::string first_line = text.substr(0, text.find('\n') + 1);
  text += first_line.substr(0, first_line.find(':') + 1) + "8" + first_line.substr(first_line.find(','));
  text += "{\"index\":9,\"result\":{\"result_ty";
  ASSERT_TRUE(files::atomic_write(results, text));

  // Both runs share the rig, so the cancel flag must be lowered again, and the first run's events
  // are still in the sink; their number is noted so that they can be cut from the list.
  rig.cancel->store(false);
  const std::size_t first_run = rig.sink.events().size();
  run_batch_job(rig.inputs(*stopped));
  auto events = testing::heard(rig.sink);
  events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(first_run));
  std::vector<std::uint64_t> items = item_indexes(events);
  // Only the first eight have a certain order, since they are repeated from the file. The other
  // four arrive as they finish, so they are compared after sorting. The forged line for item 8
  // must not be repeated as well, or 8 would appear twice.
  EXPECT_EQ(std::vector(items.begin(), items.begin() + 8), range(0, 8)) << "the eight before, in order";
  std::ranges::sort(items);
  EXPECT_EQ(items, range(0, 12)) << "then the four not done";
  EXPECT_EQ(events[1].payload.at("result").at("file_name"), "p0.png");
  // The repeated results send no progress of their own: the count starts at 8 and moves only with
  // the four new items.
  EXPECT_EQ(testing::progress_dones(events), (std::vector<std::uint64_t>{8, 9, 10, 11, 12, 12}));
  EXPECT_FALSE(fs::exists(results)) << "a completed job leaves no results";
}

TEST(BatchResultsFile, ReadsTheLastWholeLineOfEachItemAndCutsOffAnUnfinishedOne) {
  testing::TempDir dir;
  const auto result_line = [](std::size_t index, const char* file) {
    records::ProcessResult r;
    r.result_type = records::ResultType::Ocr;
    r.file_name = file;
    std::string text;
    records::write_process_result(r, text);
    return fmt::format("{{\"index\":{},\"result\":{}}}\n", index, text);
  };
  // Five whole lines: item 0 twice, one that is not JSON, item 1, and index 7, which lies outside
  // a job of 3 items. Only items 0 and 1 may come out, item 0 with its later result.
  const std::string whole = result_line(0, "a") + "not json\n" + result_line(1, "b") + result_line(0, "a again") +
                            result_line(7, "past the end");
  ASSERT_TRUE(files::atomic_write(results_file_path(dir.path(), "j"), whole + R"({"index":2,"res)"));
  StoredResults stored = read_results_file(dir.path(), "j", 3);
  // The size covers every line that ends in a newline, including the unreadable one and the one
  // past the end. Only the unfinished tail is left out.
  EXPECT_EQ(stored.whole_size, whole.size());
  ASSERT_EQ(stored.results.size(), 2u);
  EXPECT_EQ(stored.results.at(0).file_name, "a again");
  EXPECT_EQ(stored.results.at(1).file_name, "b");

  // Opening with the whole size drops the tail, so the next line starts at a line boundary.
  // Otherwise the new text would be joined to the cut one and neither could be read.
  auto writer = ResultsWriter::open(dir.path(), "j", stored.whole_size);
  ASSERT_TRUE(writer) << writer.error();
  writer->add(2, R"({"x":1})");
  ASSERT_TRUE(writer->flush());
  EXPECT_EQ(*files::read_all(results_file_path(dir.path(), "j")), whole + "{\"index\":2,\"result\":{\"x\":1}}\n");
}

TEST(BatchRunner, FailedItemsCountAsDoneAndAreNeverStored) {
  RunnerRig rig;
  std::vector<BatchItem> items = testing::picture_items(rig.dir.path(), 3);
  // The missing picture goes in at index 1 and pushes p1.png and p2.png on to 2 and 3, so a
  // failure in the middle is shown not to stop the items after it.
  items.insert(items.begin() + 1, BatchItem{(rig.dir / "gone.png").string(), std::nullopt, "없는 사진"});
  JobFile job = testing::new_job("job-e", std::move(items));
  job.save_db = true;
  run_batch_job(rig.inputs(job));
  const auto events = testing::heard(rig.sink);
  const auto item = std::ranges::find_if(events, [](const Heard& h) { return h.event == kItemEvent && h.payload.at("index") == 1; });
  ASSERT_NE(item, events.end());
  const json::Json& missing = item->payload;
  EXPECT_EQ(missing.at("result").at("result_type"), "error");
  // The item's label becomes the file name and its source the file path, also when the file cannot
  // be read.
  EXPECT_EQ(missing.at("result").at("file_name"), "없는 사진");
  EXPECT_EQ(missing.at("result").at("file_path"), (rig.dir / "gone.png").string());
  EXPECT_EQ(events.back().payload.at("failed"), 1);
  EXPECT_EQ(last_state(events), "completed");
  std::ranges::sort(rig.stored);  // stored as they finish
  EXPECT_EQ(rig.stored, (std::vector<std::string>{"p0.png", "p1.png", "p2.png"}));
}

// Twelve items would mean twelve store calls, but after the first failure there must be no second
// one. The failure does not end the job; it is added to the end message, after the job file's own
// error if there is one, with a dot between the two.
TEST(BatchRunner, TheFirstStoreFailureStopsStoringAndIsReportedInEveryEndState) {
  struct Case {
    const char* name;
    bool break_job_file;
    bool cancel_at_first_store;
    const char* state;
    const char* message;
  };
  const Case cases[] = {
      {"completed", false, false, "completed", "DB 저장 일부 실패: DB 가 연결되지 않았습니다. 이력 화면에서 DB 를 열어주세요."},
      {"cancelled", false, true, "cancelled", "DB 저장 일부 실패: DB 가 연결되지 않았습니다. 이력 화면에서 DB 를 열어주세요."},
      {"error", true, false, "error",
       "Is a directory · DB 저장 일부 실패: DB 가 연결되지 않았습니다. 이력 화면에서 DB 를 열어주세요."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerRig rig;
    int attempts = 0;
    rig.store = [&](const records::ProcessResult&, std::string_view json_text, std::string_view) -> Result<void> {
      ++attempts;
      EXPECT_TRUE(json::parse_strict(json_text));
      if (c.cancel_at_first_store) rig.cancel->store(true);
      return fail(std::string(db::kNoDatabase));
    };
    JobFile job = testing::new_job("job-f", testing::picture_items(rig.dir.path(), 12));
    job.save_db = true;
    ASSERT_TRUE(write_job_file(rig.folder(), job));
    if (c.break_job_file) {  // the job file's name is taken by a folder: no later version can replace it
      // The file has to go first, because a folder cannot be created where a file has the name.
      // The entry inside keeps the folder from being empty.
      fs::remove(job_file_path(rig.folder(), "job-f"));
      fs::create_directories(job_file_path(rig.folder(), "job-f") / "taken");
    }
    run_batch_job(rig.inputs(job));
    const auto events = testing::heard(rig.sink);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(last_state(events), c.state);
    EXPECT_EQ(events.back().payload.at("message"), c.message);
    // A cancel at the first stored item lets only the items begun by then finish.
    std::vector<std::uint64_t> items = item_indexes(events);
    std::ranges::sort(items);
    if (c.cancel_at_first_store) {
      EXPECT_LE(items.size(), 2u);
      EXPECT_EQ(items, range(0, items.size()));
    } else {
      // The job file is next written when the first chunk of 8 ends. Where that fails the run
      // stops there, so 8 of the 12 items are reported.
      EXPECT_EQ(items, range(0, c.break_job_file ? 8 : 12));
    }
    // A version that could not be put in place must not leave its temporary file behind.
    EXPECT_TRUE(testing::temporary_files_in(rig.folder()).empty());
  }
}

// A chunk's pages of one PDF succeed or fail together. In the first chunk, indexes 0 to 7, the
// request for page 5 also fails items 0 and 4, whose pages exist. Pages count from 0, so the
// message speaks of page 6. The second chunk asks the same PDF for a page it has and succeeds.
TEST(BatchRunner, APdfPagePastTheEndOrALockedPdfFailsOnlyItsGroupInThatChunk) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << "the PDF engine library is not installed";
  RunnerRig rig;
  const std::string three = testing::pdf_fixture("three_pages.pdf");
  const std::string locked = testing::pdf_fixture("aes256_user.pdf");
  const BatchItem picture = testing::picture_items(rig.dir.path(), 1)[0];
  std::vector<BatchItem> items = {
      {three, 0, "three · 1쪽"}, {three, 5, "three · 6쪽"}, picture,   {locked, 0, "locked · 1쪽"},
      {three, 1, "three · 2쪽"}, picture,                   picture,   picture,
      {three, 1, "three · 2쪽"}, {three, 1, "three · 2쪽"},  // the next chunk: one page twice
  };
  const JobFile job = testing::new_job("job-p", items);
  run_batch_job(rig.inputs(job, testing::repo_models_dir()));
  const auto events = testing::heard(rig.sink);
  std::map<std::uint64_t, json::Json> results;
  for (const Heard& h : events) {
    if (h.event == kItemEvent) results[h.payload.at("index").get<std::uint64_t>()] = h.payload.at("result");
  }
  ASSERT_EQ(results.size(), items.size());
  for (const std::uint64_t i : {0u, 1u, 4u}) EXPECT_EQ(results[i].at("error"), "6쪽이 없습니다.") << i;
  EXPECT_EQ(results[3].at("error"), pdf::kPasswordNeeded);
  EXPECT_EQ(results[3].at("model_id"), "fake-model");
  EXPECT_EQ(results[3].at("file_path"), locked + "#p1");
  for (const std::uint64_t i : {2u, 8u, 9u}) EXPECT_EQ(results[i].at("result_type"), "classification") << i;
  EXPECT_EQ(results[8].at("file_path"), three + "#p2");
  EXPECT_EQ(results[8].at("file_name"), "three · 2쪽");
  // Three items of the three-page PDF and one of the locked PDF.
  EXPECT_EQ(events.back().payload.at("failed"), 4);
  EXPECT_EQ(rig.model->run_count(), 6u);  // the four pictures and the one page, twice
  const auto runs = rig.model->received();
  // The second chunk begins after the first has ended, so the last two runs are items 8 and 9.
  EXPECT_EQ(runs[runs.size() - 1], runs[runs.size() - 2]) << "the same page is one picture";
}

// 0.1f widened to a double is about 0.100000001490116, not 0.1. The single precision fields must
// carry that widened value, while the quantity, a double from the start, must stay exactly 0.1.
TEST(BatchResultJson, WidensSinglePrecisionValuesAndKeepsDoubles) {
  records::ProcessResult r;
  r.result_type = records::ResultType::Ocr;
  r.ocr_confidence = 0.1f;
  r.ocr_lines = std::vector<records::OcrLine>{{"가", 0.9f, 0.25f, 0.1f, 0.5f, 0.3f}};
  records::ExtractedFields fields;
  fields.items.push_back({"품목", 0.1, 1000, 100});
  r.fields = fields;
  const json::Json j = batch_result_json(r);
  EXPECT_EQ(j.at("ocr_confidence").get<double>(), static_cast<double>(0.1f));
  EXPECT_EQ(j.at("ocr_lines")[0].at("confidence").get<double>(), static_cast<double>(0.9f));
  EXPECT_EQ(j.at("ocr_lines")[0].at("y1").get<double>(), static_cast<double>(0.1f));
  EXPECT_EQ(j.at("fields").at("items")[0].at("quantity").get<double>(), 0.1);
  EXPECT_TRUE(j.at("error").is_null());
}

// This float's shortest text, read as a double and narrowed again, rounds twice and lands on its
// neighbour; the event still carries the float itself.
TEST(BatchResultJson, WidensTheFloatItselfWhereItsTextWouldRoundTwice) {
  const float tiny = 7.038531e-26f;
  records::ProcessResult r;
  r.result_type = records::ResultType::Classification;
  r.predictions = std::vector<records::ClassPrediction>{{3, "c", tiny}};
  const double widened = batch_result_json(r).at("predictions")[0].at("confidence").get<double>();
  EXPECT_EQ(widened, static_cast<double>(tiny));
  // Checks the test's own premise: parsing the short text as a double and narrowing it must still
  // give a different float, or the comparison above would prove nothing.
  EXPECT_NE(static_cast<double>(static_cast<float>(std::strtod("7.038531e-26", nullptr))), widened)
      << "the case still rounds twice";
}

}  // namespace
}  // namespace velmora::batch
