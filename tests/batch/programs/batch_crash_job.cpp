// Runs a 40-item batch job whose model blocks for good on item 20, printing "item {index}" for
// every item reported; the crash test kills it while it waits.
#include <cstdio>
#include <filesystem>
#include <string>

#include "batch/batch.hpp"
#include "batch/batch_support.hpp"

namespace {

class PrintingSink final : public velmora::events::EventSink {
 public:
  void emit(std::string_view event, velmora::json::Json payload) override {
    if (event != velmora::batch::kItemEvent) return;
    std::printf("item %llu\n", static_cast<unsigned long long>(payload.at("index").get<std::uint64_t>()));
    // When standard output is a pipe the C library buffers it fully, so without this flush the
    // lines already printed would die with the killed process.
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc != 3) {
    std::fprintf(stderr, "usage: batch_crash_job <batch folder> <pictures folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::filesystem::path pictures = argv[2];
  std::filesystem::create_directories(pictures);
  // The runner is called directly here, not through start_batch_job, so the program has to put the
  // job file in place itself before the run.
  batch::JobFile job = testing::new_job("crash-job", testing::picture_items(pictures, 40));
  if (!batch::write_job_file(folder, job)) return 3;

  PrintingSink sink;
  const testing::FixedClock clock(testing::local_noon(2026, 12, 16));
  pdf::PdfEngineSlot engine;
  pdf::PdfPasswords passwords;
  auto model = std::make_shared<testing::FakeModel>(engine::ModelCategory::Classification);
  // Nothing in this program releases the model, so once it is given these bytes the run cannot
  // complete and the process stays alive until it is killed. The model knows the item by its
  // picture's bytes, not by its index.
  model->block_on(testing::picture_bytes(20));
  batch::run_batch_job(batch::RunnerInputs{std::move(job), folder, model, std::make_shared<std::atomic<bool>>(false),
                                           sink, pdf::PdfEnv{engine, passwords, "/nonexistent"}, clock,
                                           [](const records::ProcessResult&, std::string_view, std::string_view) -> Result<void> { return ok(); }});
  return 0;
}
