/*
 * Tests the path from model cards on disk to a running engine: parsing label and dictionary files,
 * sharing cores between recognition workers, loading sessions, and putting the finished engine
 * into a shared slot. A fixture writes small models and cards to a temporary folder and scans them
 * into a registry, from which tests load by card or by id. Log lines are compared word for word,
 * so their text and order are part of what is checked. Worker counts depend on an environment
 * variable and on the calling thread's CPU mask, both of which tests change and must keep from
 * leaking into one another.
 */
#include <sched.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/model_loader.hpp"
#include "engine/onnx_engine.hpp"
#include "support/cpu_mask.hpp"
#include "support/log_watch.hpp"
#include "support/temp_dir.hpp"

namespace velmora::engine {
namespace {

using testing::write_text;

namespace fs = std::filesystem;

fs::path fixture(const char* name) { return fs::path(VELMORA_FIXTURES_DIR) / "models" / name; }

// Sets VELMORA_REC_WORKERS for one test and puts the old value back.
class WorkersVariable {
 public:
  // A null value unsets the variable for the test. The old value is copied into a string first,
  // because the pointer from getenv may no longer hold it after setenv.
  explicit WorkersVariable(const char* value) {
    if (const char* old = std::getenv("VELMORA_REC_WORKERS")) old_ = old;
    if (value) ::setenv("VELMORA_REC_WORKERS", value, 1);
    else ::unsetenv("VELMORA_REC_WORKERS");
  }
  // An empty old_ means the variable did not exist, so it is removed again instead of being left
  // as an empty string. The environment belongs to the whole process: declare this object before
  // starting threads that read it.
  ~WorkersVariable() {
    if (old_) ::setenv("VELMORA_REC_WORKERS", old_->c_str(), 1);
    else ::unsetenv("VELMORA_REC_WORKERS");
  }

 private:
  std::optional<std::string> old_;
};

// `files` is spliced in as whole YAML lines, so it must end with a newline or its last entry would
// run into "input:".
std::string card(const std::string& id, const std::string& category, const std::string& files) {
  return "model_id: " + id + "\ncategory: " + category + "\n" + files +
         "input:\n  width: 64\n  height: 64\n  channels: 3\noutput:\n  type: x\npostprocess:\n  type: x\n";
}

// A models folder with synthetic models and cards for every load path.
class ModelsFolder : public ::testing::Test {
 protected:
  // The files and cards must be on disk before the scan at the end. The card "absent" names
  // det.onnx and keys.txt, which are not written here, while junk.onnx exists but cannot be
  // parsed; the two reach different errors.
  void SetUp() override {
    fs::copy_file(fixture("constant.onnx"), dir / "constant.onnx");
    fs::copy_file(fixture("yolox_stub.onnx"), dir / "yolox_s.onnx");
    write_text(dir / "junk.onnx", "not a model");
    write_text(dir / "labels.txt", " person \n\n  \ncar");
    write_text(dir / "dict.txt", "a\r\nb\r\n\r\n c\n");
    add("cls", "classification", "file: constant.onnx\nlabels_file: labels.txt\n");
    add("yolox_s", "object_detection", "file: yolox_s.onnx\n");
    add("ocr", "ocr", "file: constant.onnx\ndet_file: constant.onnx\ndict_file: dict.txt\n");
    add("ocr_no_dict", "ocr", "file: constant.onnx\ndet_file: constant.onnx\n");
    add("ocr_no_det", "ocr", "file: constant.onnx\ndict_file: dict.txt\n");
    add("ocr_broken", "ocr", "file: junk.onnx\n");
    add("broken", "classification", "file: junk.onnx\n");
    add("absent", "ocr", "file: constant.onnx\ndet_file: det.onnx\ndict_file: keys.txt\n");
    registry.models_dir = ModelsDir::fixed(dir.path());
    registry.registry = scan_model_registry(registry.models_dir);
  }

  void add(const std::string& id, const std::string& category, const std::string& files) {
    write_text(dir / (id + ".yaml"), card(id, category, files));
  }

  // The lookup result is dereferenced unchecked: `id` must be one of the cards added in SetUp.
  const ModelMetadata& card_of(const std::string& id) { return *find_model(registry.registry, id); }

  // Declared first and so destroyed last: the folder outlives the registry and any engine still in
  // the slot.
  testing::TempDir dir;
  RegistrySlot registry;
  EngineSlot slot;
  // True by default, so loads by id make no DirectML attempt and log no fallback line unless a
  // test clears it.
  std::atomic<bool> cpu_only{true};
};

TEST(EngineFiles, DictionaryKeepsBlanksAndEndsWithASpace) {
  // The parser adds the empty first entry and the final space itself. The empty line between "b"
  // and " c" gives no entry, and " c" keeps its leading space; only line endings are removed.
  EXPECT_EQ(parse_dictionary("a\r\nb\r\n\r\n c\n"), (std::vector<std::string>{"", "a", "b", " c", " "}));
  EXPECT_EQ(parse_dictionary(""), (std::vector<std::string>{"", " "}));
  // A line holding one space is a real entry, so the space appears twice: once from the file, once
  // added at the end.
  EXPECT_EQ(parse_dictionary(" \n"), (std::vector<std::string>{"", " ", " "}));
}

TEST(EngineFiles, LabelsAreTrimmedNonBlankLines) {
  EXPECT_EQ(parse_labels(" person \n\n  \ncar"), (std::vector<std::string>{"person", "car"}));
  EXPECT_EQ(parse_labels("dog\r\n\tcat\t\r\n"), (std::vector<std::string>{"dog", "cat"}));
  EXPECT_TRUE(parse_labels("").empty());
}

TEST(EngineWorkers, CoreCountAndWorkerCount) {
  // The first argument is a count where 0 means unknown and gives 4. The optional second one caps
  // it: (8, 4) gives 4 and (2, 8) stays 2. The result does not drop below 1, as (4, 0) shows.
  EXPECT_EQ(core_count(0, std::nullopt), 4u);
  EXPECT_EQ(core_count(8, 4), 4u);
  EXPECT_EQ(core_count(2, 8), 2u);
  EXPECT_EQ(core_count(4, 0), 1u);
  EXPECT_EQ(core_count(6, std::nullopt), 6u);

  struct Case {
    std::size_t cores;
    std::optional<std::string_view> env;
    std::size_t expected;
  };
  // Unset or unreadable text gives the default, the smaller of 4 and the core count. Spaces, a
  // minus sign, trailing letters, a lone "+" and an overflowing number all count as unreadable. A
  // readable number is held between 1 and the core count: "0" gives 1, "64" on 4 cores gives 4,
  // and "6" on 8 cores gives 6, above the default.
  const Case cases[] = {
      {8, std::nullopt, 4}, {2, std::nullopt, 2}, {1, std::nullopt, 1}, {8, "0", 1},  {8, "+3", 3},
      {8, " 3", 4},         {8, "3 ", 4},         {8, "-1", 4},         {4, "64", 4}, {8, "", 4},
      {8, "3x", 4},         {8, "+", 4},          {8, "99999999999999999999999", 4},  {8, "6", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env.value_or("(unset)")) + " on " + std::to_string(c.cores));
    EXPECT_EQ(recognition_worker_count(c.cores, c.env), c.expected);
  }
}

TEST(EngineWorkers, BudgetSplitsTheCoresTheProcessMayUse) {
  struct Case {
    std::size_t cores;
    std::optional<std::string_view> env;
    std::size_t workers;
    unsigned worker_threads;
    unsigned session_threads;
  };
  // Threads per worker are cores divided by workers, rounded down: 6 cores with 4 workers give 1
  // each, 8 with 3 give 2, 12 with 4 give 3. session_threads is the full core count, and 0 cores
  // are treated as 1.
  const Case cases[] = {
      {0, std::nullopt, 1, 1, 1},  {1, std::nullopt, 1, 1, 1}, {2, std::nullopt, 2, 1, 2},
      {3, std::nullopt, 3, 1, 3},  {4, std::nullopt, 4, 1, 4}, {6, std::nullopt, 4, 1, 6},
      {8, std::nullopt, 4, 2, 8},  {12, std::nullopt, 4, 3, 12}, {1, "4", 1, 1, 1},
      {8, "3", 3, 2, 8},           {8, "8", 8, 1, 8},          {8, "0", 1, 8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.env.value_or("(unset)")) + " on " + std::to_string(c.cores));
    const ThreadBudget b = thread_budget(c.cores, c.env);
    EXPECT_EQ(b.workers, c.workers);
    EXPECT_EQ(b.worker_threads, c.worker_threads);
    EXPECT_EQ(b.session_threads, c.session_threads);
  }
  // Rounding down must keep workers times threads within the cores, and capping workers at the
  // core count must keep the quotient at 1 or more, even for "100" on one core.
  for (std::size_t cores = 1; cores <= 64; ++cores) {
    for (const char* env : {"1", "2", "5", "7", "100"}) {
      const ThreadBudget b = thread_budget(cores, env);
      EXPECT_LE(b.workers * b.worker_threads, cores) << cores << " cores, " << env;
      EXPECT_GE(b.worker_threads, 1u);
    }
  }
}

// Pid 0 means the calling thread, not the whole process. Threads started from it later inherit the
// mask, so callers run this on a short-lived thread to leave the test thread's own mask alone.
bool narrow_this_thread(std::span<const int> cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int c : cpus) CPU_SET(c, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

// Linux lists each thread of the process as a directory named by its id. The result is a snapshot;
// comparing two of them shows which threads started in between.
std::set<pid_t> thread_ids() {
  std::set<pid_t> ids;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) ids.insert(std::stoi(task.path().filename()));
  return ids;
}

TEST(EngineWorkers, CoresAreThoseOfTheAffinityMask) {
  const std::vector<int> cpus = testing::allowed_cpus();
  ASSERT_FALSE(cpus.empty());
  std::size_t seen = 0;
  // If narrowing fails, `seen` stays 0 and the check below fails. The join also makes it fine to
  // read `seen` from the test thread.
  std::thread([&] {
    if (narrow_this_thread(std::span(cpus).first(1))) seen = core_count();
  }).join();
  EXPECT_EQ(seen, 1u);
}

// Loaded on a thread given two cores, an ocr engine plans for two, and no thread its sessions start
// runs anywhere else (the runtime's own default would pin its pools across the whole machine).
TEST_F(ModelsFolder, SessionThreadsStayOnTheCoresGiven) {
  const std::vector<int> cpus = testing::allowed_cpus();
  if (cpus.size() < 2) GTEST_SKIP() << "needs two cores";
  const WorkersVariable workers(nullptr);
  // Taken before the load, so that ids found later and not in this set belong to threads started
  // since.
  const std::set<pid_t> before = thread_ids();
  // Kept outside the narrowed thread so the engine, and with it the session threads, is still
  // alive when they are inspected. An empty optional means the mask could not be set.
  std::optional<EngineResult<OnnxEngine>> engine;
  std::thread([&] {
    if (narrow_this_thread(std::span(cpus).first(2))) engine = load_engine(card_of("ocr"), true, registry.models_dir);
  }).join();
  ASSERT_TRUE(engine && *engine) << (engine ? engine->error().display() : "could not narrow the thread");
  // Two cores give two workers, and the main session is one of them, so the pool holds just the
  // other.
  EXPECT_EQ((*engine)->rec_pool.size(), 1u);
  std::size_t started = 0;
  for (const pid_t id : thread_ids()) {
    if (before.contains(id)) continue;
    ++started;
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(id, sizeof set, &set), 0);
    EXPECT_EQ(CPU_COUNT(&set), 2) << "thread " << id;
    EXPECT_TRUE(CPU_ISSET(cpus[0], &set) && CPU_ISSET(cpus[1], &set)) << "thread " << id;
  }
  EXPECT_GE(started, 1u);  // detection runs on both cores: its pool has a thread beside the caller
}

// With the CPU-only flag false, DirectML is tried first. The test expects that attempt to fall
// back, leaving one fallback line before the load line.
TEST_F(ModelsFolder, LoadsAClassifierWithItsLabels) {
  testing::LogWatch log;
  auto engine = load_engine(card_of("cls"), false, registry.models_dir);
  ASSERT_TRUE(engine) << engine.error().display();
  EXPECT_EQ(engine->provider, "CPU");
  EXPECT_EQ(engine->labels, (std::vector<std::string>{"person", "car"}));
  EXPECT_TRUE(engine->dictionary.empty());
  EXPECT_TRUE(engine->rec_pool.empty());
  EXPECT_EQ(engine->det_session, nullptr);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("[INFO] DirectML 사용 불가 → CPU (" + (dir / "constant.onnx").string()));
  EXPECT_EQ(lines[1], "[INFO] 모델 cls 로드: CPU");
}

TEST_F(ModelsFolder, LoadsAnOcrModelWithItsWorkers) {
  const WorkersVariable workers("2");
  // Worked out with the same functions as the loader, so the test fits any machine: on a single
  // core the requested 2 becomes 1, and the pool is empty.
  const std::size_t expected = recognition_worker_count(core_count(), "2");
  testing::LogWatch log;
  auto engine = load_engine(card_of("ocr"), false, registry.models_dir);
  ASSERT_TRUE(engine) << engine.error().display();
  EXPECT_NE(engine->det_session, nullptr);
  EXPECT_EQ(engine->rec_pool.size(), expected - 1);
  EXPECT_EQ(engine->dictionary, (std::vector<std::string>{"", "a", "b", " c", " "}));
  std::vector<std::string> lines = log.lines();
  const auto fallbacks = std::count_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.starts_with("[INFO] DirectML 사용 불가"); });
  EXPECT_EQ(fallbacks, 2);  // the recognition session and the detection session
  const auto workers_line = std::find_if(lines.begin(), lines.end(),
                                         [](const std::string& l) { return l.starts_with("[INFO] OCR 인식 일꾼"); });
  // The worker line is logged only when there are at least two workers. With 8 cores it reads 2
  // workers times 4 cores; an odd count is rounded down.
  if (expected >= 2) {
    ASSERT_NE(workers_line, lines.end());
    const std::size_t cores = core_count();
    EXPECT_EQ(*workers_line, "[INFO] OCR 인식 일꾼 2명 × 코어 " + std::to_string(cores / 2) + "개 (물리 코어 " +
                                 std::to_string(cores) + ")");
  } else {
    EXPECT_EQ(workers_line, lines.end());
  }
  EXPECT_EQ(lines.back(), "[INFO] 모델 ocr 로드: CPU");

  // Every recognition worker runs.
  std::vector<Session*> recognisers{engine->session.get()};
  for (auto& s : engine->rec_pool) recognisers.push_back(s.get());
  for (Session* s : recognisers) EXPECT_TRUE(run_session(*s, {1, 3, 2, 2}, std::vector<float>(12, 1.0f)));
}

TEST_F(ModelsFolder, OneWorkerMeansNoPool) {
  const WorkersVariable workers("0");
  testing::LogWatch log;
  auto engine = load_engine(card_of("ocr"), true, registry.models_dir);
  ASSERT_TRUE(engine) << engine.error().display();
  EXPECT_TRUE(engine->rec_pool.empty());
  // "0" means one worker, so neither a pool nor the line announcing workers may appear.
  for (const std::string& line : log.lines()) EXPECT_FALSE(line.starts_with("[INFO] OCR 인식 일꾼")) << line;
}

TEST_F(ModelsFolder, OcrLoadErrorsComeInStepOrder) {
  // One worker keeps extra recognition sessions out of the load, leaving the main model, detection
  // model and dictionary as the steps that can fail.
  const WorkersVariable workers("1");
  struct Case {
    const char* id;
    EngineErrorKind kind;
    // Only the beginning is compared, since the text after a broken model's path is not fixed by
    // this test.
    std::string display_prefix;
  };
  const Case cases[] = {
      {"ocr_no_det", EngineErrorKind::Config, "설정 오류: OCR 모델에는 det_file(텍스트 검출 모델)이 필요합니다"},
      {"ocr_no_dict", EngineErrorKind::Config, "설정 오류: OCR 모델에는 dict_file(문자 사전)이 필요합니다"},
      // A broken main model is reported before the missing detection and dictionary files.
      {"ocr_broken", EngineErrorKind::ModelLoad, "모델 로드 실패: " + (dir / "junk.onnx").string() + ": "},
      {"absent", EngineErrorKind::ModelLoad, "모델 로드 실패: 모델 파일이 없습니다: " + (dir / "det.onnx").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto engine = load_engine(card_of(c.id), true, registry.models_dir);
    ASSERT_FALSE(engine);
    EXPECT_EQ(engine.error().kind, c.kind);
    EXPECT_TRUE(engine.error().display().starts_with(c.display_prefix)) << engine.error().display();
  }
}

TEST_F(ModelsFolder, LoadModelByIdFillsTheSlot) {
  testing::LogWatch log;
  // Loading by id logs the request first and the result second; loading a card directly logs no
  // request line.
  auto info = load_model_by_id(registry, slot, cpu_only, "yolox_s");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->model_id, "yolox_s");
  EXPECT_TRUE(info->files_ready);
  ASSERT_NE(slot.engine, nullptr);
  EXPECT_EQ(slot.engine->model_id(), "yolox_s");
  EXPECT_EQ(slot.engine->provider_label(), "CPU");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO] 모델 로드: yolox_s", "[INFO] 모델 yolox_s 로드: CPU"}));

  // A feature that still holds the old engine keeps running it after the slot is replaced.
  const std::shared_ptr<const OnnxEngine> held = slot.engine;
  // Replacing the slot's pointer drops only the slot's share of the engine. `held` keeps the old
  // sessions alive, which the run below proves.
  ASSERT_TRUE(load_model_by_id(registry, slot, cpu_only, "cls"));
  EXPECT_EQ(slot.engine->model_id(), "cls");
  EXPECT_EQ(held->model_id(), "yolox_s");
  EXPECT_TRUE(run_session(*held->session, {1, 3, 64, 64}, std::vector<float>(3 * 64 * 64, 0.5f)));
}

TEST_F(ModelsFolder, LoadModelByIdErrors) {
  // Fills the slot first, so the end of the test can show that failed loads did not disturb it.
  ASSERT_TRUE(load_model_by_id(registry, slot, cpu_only, "cls"));
  struct Case {
    const char* id;
    std::string error;
    std::vector<std::string> log;
  };
  // Ids are case-sensitive, so "Yolox_s" is unknown. For "absent" both missing files are listed at
  // once, unlike load_engine, which stops at the first. These checks come before the request is
  // logged, hence the empty logs.
  const Case cases[] = {
      {"nope", "모델 메타데이터를 찾을 수 없습니다: nope", {}},
      {"Yolox_s", "모델 메타데이터를 찾을 수 없습니다: Yolox_s", {}},
      {"absent",
       "모델 파일이 없습니다: det.onnx, keys.txt\n폴더: " + dir.path().string() +
           "\n→ 프로젝트 루트에서 scripts/download_models.sh 을 실행하세요.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    testing::LogWatch log;
    auto info = load_model_by_id(registry, slot, cpu_only, c.id);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), c.error);
    EXPECT_EQ(log.lines(), c.log);
  }
  testing::LogWatch log;
  // junk.onnx exists, so this load passes the missing-file check and fails only while the model is
  // being read. That is why the request line appears here, followed by an error line repeating the
  // returned message.
  auto broken = load_model_by_id(registry, slot, cpu_only, "broken");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("모델 로드 실패: " + (dir / "junk.onnx").string() + ": ")) << broken.error();
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[INFO] 모델 로드: broken");
  EXPECT_EQ(lines[1], "[ERROR] 모델 로드: " + broken.error());
  // A failed load leaves the slot as it was.
  ASSERT_NE(slot.engine, nullptr);
  EXPECT_EQ(slot.engine->model_id(), "cls");
}

TEST_F(ModelsFolder, CpuOnlyLoadsSkipTheGpuAttempt) {
  cpu_only = false;
  testing::LogWatch gpu_first;
  ASSERT_TRUE(load_model_by_id(registry, slot, cpu_only, "cls"));
  EXPECT_EQ(gpu_first.lines().size(), 3u);  // the request, the fallback, the load
  cpu_only = true;
  testing::LogWatch cpu;
  ASSERT_TRUE(load_model_by_id(registry, slot, cpu_only, "cls"));
  EXPECT_EQ(cpu.lines().size(), 2u);
}

TEST(EngineSlotOrder, TheLoadAskedForLastStays) {
  EngineSlot slot;
  // Only the id is filled in: the ordering rules can be tested without model files or sessions.
  auto engine = [](const char* id) {
    auto e = std::make_shared<OnnxEngine>();
    e->card.model_id = id;
    return std::shared_ptr<const OnnxEngine>(std::move(e));
  };
  // Asked A then B; B finishes first; A must not replace it.
  const auto a = detail::begin_load(slot);
  const auto b = detail::begin_load(slot);
  EXPECT_TRUE(detail::finish_load(slot, b, engine("B")));
  EXPECT_FALSE(detail::finish_load(slot, a, engine("A")));
  EXPECT_EQ(slot.engine->model_id(), "B");

  // In order, each load replaces the one before.
  const auto c = detail::begin_load(slot);
  EXPECT_TRUE(detail::finish_load(slot, c, engine("C")));
  EXPECT_EQ(slot.engine->model_id(), "C");

  // An unload asked for after a load began wins over that load.
  const auto d = detail::begin_load(slot);
  // Unloading also counts as a request, so the ticket taken just before it is out of date and its
  // engine is turned away.
  unload_model(slot);
  EXPECT_EQ(slot.engine, nullptr);
  EXPECT_FALSE(detail::finish_load(slot, d, engine("D")));
  EXPECT_EQ(slot.engine, nullptr);
  unload_model(slot);  // nothing loaded: fine
  EXPECT_EQ(slot.engine, nullptr);
}

TEST_F(ModelsFolder, ConcurrentLoadsLeaveOneOfTheirModels) {
  const char* ids[] = {"cls", "yolox_s", "cls", "yolox_s"};
  // Sized before any thread starts: each thread writes only its own element, and the vector does
  // not reallocate under them.
  std::vector<Result<ModelInfo>> results(std::size(ids), fail(""));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    // `i` is captured by value because the loop changes it while the threads are running.
    threads.emplace_back([&, i] { results[i] = load_model_by_id(registry, slot, cpu_only, ids[i]); });
  }
  // All threads must be joined before the results and slot.engine are read, as the reads below
  // take no lock.
  for (auto& t : threads) t.join();
  ASSERT_NE(slot.engine, nullptr);
  bool slot_model_succeeded = false;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i]) {
      // Which load wins depends on timing, so the test asks only that the slot's model is one
      // whose load reported success.
      slot_model_succeeded |= results[i]->model_id == slot.engine->model_id();
    } else {
      EXPECT_TRUE(results[i].error().starts_with("로드 작업 실패: ")) << results[i].error();
    }
  }
  EXPECT_TRUE(slot_model_succeeded);
}

TEST_F(ModelsFolder, AutoPrepare) {
  // Nothing loaded: it loads yolox_s and reports the open database.
  testing::LogWatch log;
  PrepareStatus first = auto_prepare(registry, slot, cpu_only, [] { return std::optional<std::string>("/d/h.db"); });
  // Comparing the dumped text fixes the key order too, and shows that a missing value is written
  // as null, not left out.
  EXPECT_EQ(json::dump(to_json(first)), R"({"model_id":"yolox_s","db_path":"/d/h.db","done":["OCR 준비"],"errors":[]})");
  EXPECT_EQ(log.lines().back(), "[INFO] 자동 준비: [\"OCR 준비\"] []");

  // Loaded: it answers that model and loads nothing.
  testing::LogWatch quiet;
  PrepareStatus second = auto_prepare(registry, slot, cpu_only, [] { return std::optional<std::string>(); });
  EXPECT_EQ(json::dump(to_json(second)), R"({"model_id":"yolox_s","db_path":null,"done":[],"errors":[]})");
  EXPECT_EQ(quiet.lines(), std::vector<std::string>{"[INFO] 자동 준비: [] []"});

  // No engine and the detector's file not installed: skipped without an error.
  unload_model(slot);
  // The engine is unloaded first because a loaded one would be answered straight away. The card
  // stays in the registry from the earlier scan, so the skip shows that the file itself is looked
  // for at call time.
  fs::remove(dir / "yolox_s.onnx");
  testing::LogWatch skipped;
  PrepareStatus uninstalled = auto_prepare(registry, slot, cpu_only, [] { return std::optional<std::string>(); });
  EXPECT_EQ(json::dump(to_json(uninstalled)), R"({"model_id":null,"db_path":null,"done":[],"errors":[]})");
  EXPECT_EQ(skipped.lines(), (std::vector<std::string>{"[INFO] 자동 준비: yolox_s 파일이 없어 건너뜀",
                                                       "[INFO] 자동 준비: [] []"}));

  // No engine and no yolox_s card.
  RegistrySlot empty;
  // This registry is never scanned and holds no cards. The slot is still empty, since the skipped
  // call above loaded nothing, so the lookup of yolox_s is reached and its failure lands in
  // `errors`.
  empty.models_dir = ModelsDir::fixed(dir / "none");
  testing::LogWatch missing;
  PrepareStatus third = auto_prepare(empty, slot, cpu_only, [] { return std::optional<std::string>(); });
  EXPECT_EQ(json::dump(to_json(third)),
            R"({"model_id":null,"db_path":null,"done":[],"errors":["모델: 모델 메타데이터를 찾을 수 없습니다: yolox_s"]})");
  EXPECT_EQ(missing.lines(),
            std::vector<std::string>{"[INFO] 자동 준비: [] [\"모델: 모델 메타데이터를 찾을 수 없습니다: yolox_s\"]"});
}

}  // namespace
}  // namespace velmora::engine
