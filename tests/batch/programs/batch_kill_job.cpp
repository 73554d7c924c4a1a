// Starts or resumes a 40-item batch job that stores into a history database. Before each model run,
// before and after each store and after each "batch-item" it prints one line and waits for one byte
// on its input, so the kill test can stop it at any of those moments.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "batch/batch.hpp"
#include "batch/batch_support.hpp"
#include "db/db.hpp"
#include "support/history_db.hpp"

namespace {

std::mutex hook_mutex;

// One line out, then wait for the test's go; the end of the input ends the program.
void hook(const std::string& line) {
  const std::lock_guard lock(hook_mutex);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  char go = 0;
  if (::read(STDIN_FILENO, &go, 1) != 1) std::_Exit(4);
}

class HookedModel final : public velmora::engine::ModelRunner {
  using Reading = velmora::engine::EngineResult<velmora::engine::ModelOutput>;

 public:
  const velmora::engine::ModelMetadata& card() const override { return inner_.card(); }
  using velmora::engine::ModelRunner::run;
  Reading run(const velmora::image::ImageView& picture) const override {
    hook("run");
    return inner_.run(picture);
  }

 private:
  velmora::testing::FakeModel inner_{velmora::engine::ModelCategory::Classification};
};

class HookedSink final : public velmora::events::EventSink {
 public:
  void emit(std::string_view event, velmora::json::Json payload) override {
    if (event != velmora::batch::kItemEvent) return;
    hook("item " + std::to_string(payload.at("index").get<std::uint64_t>()));
  }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  if (argc != 5) {
    std::fprintf(stderr, "usage: batch_kill_job <batch folder> <pictures folder> <database> start|resume\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::filesystem::path pictures = argv[2];
  std::filesystem::create_directories(pictures);
  db::HistorySlot history;
  history.db.emplace(velmora::testing::open_test_db(argv[3]));
  const batch::StoreResult to_db = batch::history_store(history);

  HookedSink sink;
  const velmora::testing::FixedClock clock(velmora::testing::local_noon(2026, 12, 16));
  pdf::PdfEngineSlot engine;
  pdf::PdfPasswords passwords;
  jobs::JobRegistry registry;
  batch::StartContext ctx{registry,
                          Result<std::filesystem::path>(folder),
                          true,
                          sink,
                          pdf::PdfEnv{engine, passwords, "/nonexistent"},
                          clock,
                          [&to_db](const records::ProcessResult& r, std::string_view text, std::string_view key) {
                            hook("store");
                            auto stored = to_db(r, text, key);
                            hook("stored");
                            return stored;
                          }};
  const std::shared_ptr<const engine::ModelRunner> model = std::make_shared<HookedModel>();
  auto started = std::string_view(argv[4]) == "start"
                     ? batch::start_batch_job(ctx, model, "kill-job", velmora::testing::picture_items(pictures, 40), true)
                     : batch::resume_batch_job(ctx, model, "kill-job");
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 3;
  }
  started->work();
  started->last();
  return 0;
}
