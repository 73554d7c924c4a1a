/*
 * Exercises the layer that turns a model file into a session and runs tensors through it, on small
 * ONNX fixtures. The Session tests bind inputs by position and by name, the RunSession tests use
 * the shortcut that takes one float input and returns the first output, and the SessionBuilder
 * tests cover file reading, provider choice and the log line it leaves. cpu_session builds
 * straight for the CPU, so only the builder tests go through the choice of provider. Failures come
 * back as EngineResult errors with a kind and a message.
 */
#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/session.hpp"
#include "engine/session_builder.hpp"
#include "support/log_watch.hpp"
#include "support/temp_dir.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const char* name) { return fs::path(VELMORA_FIXTURES_DIR) / "models" / name; }

std::unique_ptr<Session> cpu_session(const char* name) {
  auto bytes = read_model_bytes(fixture(name));
  EXPECT_TRUE(bytes) << bytes.error().display();
  auto session = build_cpu_session(*bytes, fixture(name), 1);
  EXPECT_TRUE(session) << session.error().display();
  return std::move(*session);
}

TEST(Session, DescribesInputsAndOutputs) {
  auto session = cpu_session("mixed.onnx");
  ASSERT_EQ(session->inputs().size(), 2u);
  EXPECT_EQ(session->inputs()[0].name, "a");
  EXPECT_EQ(session->inputs()[0].type, ElementType::Float);
  EXPECT_EQ(session->inputs()[1].name, "b");
  EXPECT_EQ(session->inputs()[1].type, ElementType::Int64);
  // -1 marks a dimension left open, which is why later tests can feed this input with one value or
  // two.
  EXPECT_EQ(session->inputs()[1].shape, std::vector<std::int64_t>{-1});
  ASSERT_EQ(session->outputs().size(), 2u);
  EXPECT_EQ(session->outputs()[0].name, "twice");
  EXPECT_EQ(session->outputs()[1].name, "sum");
  EXPECT_EQ(session->input_index("b"), 1u);
  EXPECT_EQ(session->input_index("c"), std::nullopt);
}

TEST(Session, RunsByPositionAndByNameWithEveryOutput) {
  auto session = cpu_session("mixed.onnx");
  // Positions follow inputs(): `a` is float, `b` is int64. The model returns twice = 2 * b, so 3
  // and -4 give 6 and -8, and sum = a + b, so 0.5 + 3 = 3.5 and 1.5 - 4 = -2.5.
  auto by_position = session->run(std::vector<Tensor>{Tensor::f32({2}, {0.5f, 1.5f}),
                                                      Tensor::i64({2}, {3, -4})});
  ASSERT_TRUE(by_position) << by_position.error().display();
  ASSERT_EQ(by_position->size(), 2u);
  EXPECT_EQ(*(*by_position)[0].int64s(), (std::vector<std::int64_t>{6, -8}));
  EXPECT_EQ((*by_position)[1].shape, std::vector<std::int64_t>{2});
  EXPECT_EQ(*(*by_position)[1].floats(), (std::vector<float>{3.5f, -2.5f}));

  // Names bind regardless of order; only the asked output comes back.
  const std::vector<std::string> wanted{"sum"};
  auto by_name = session->run(std::vector<NamedTensor>{{"b", Tensor::i64({1}, {7})},
                                                      {"a", Tensor::f32({1}, {1.0f})}},
                              wanted);
  ASSERT_TRUE(by_name) << by_name.error().display();
  ASSERT_EQ(by_name->size(), 1u);
  EXPECT_EQ(*(*by_name)[0].floats(), std::vector<float>{8.0f});
}

TEST(Session, RefusesBadInputsWithInferenceErrors) {
  auto session = cpu_session("mixed.onnx");
  struct Case {
    const char* name;
    EngineResult<std::vector<Tensor>> result;
  };
  const std::vector<std::string> unknown_output{"nope"};
  // The calls run here, while the array is filled, on one shared session; the loop below only
  // inspects the stored results. The short tensor claims three floats and holds one, so it has to
  // be refused before the runtime reads past the data.
  Case cases[] = {
      {"unknown input name", session->run(std::vector<NamedTensor>{{"c", Tensor::f32({1}, {1})}})},
      {"too many inputs", session->run(std::vector<Tensor>{Tensor::f32({1}, {1}), Tensor::i64({1}, {1}),
                                                           Tensor::f32({1}, {1})})},
      {"data shorter than shape", session->run(std::vector<Tensor>{Tensor::f32({3}, {1}),
                                                                   Tensor::i64({1}, {1})})},
      {"wrong element type", session->run(std::vector<Tensor>{Tensor::i64({1}, {1}),
                                                              Tensor::i64({1}, {1})})},
      {"unknown output", session->run(std::vector<Tensor>{Tensor::f32({1}, {1}), Tensor::i64({1}, {1})},
                                      unknown_output)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().kind, EngineErrorKind::Inference);
    EXPECT_FALSE(c.result.error().message.empty());
  }
  // The session is unharmed by the failures.
  EXPECT_TRUE(session->run(std::vector<Tensor>{Tensor::f32({1}, {1}), Tensor::i64({1}, {1})}));
}

TEST(RunSession, ReturnsTheFirstOutput) {
  auto session = cpu_session("constant.onnx");
  // The value count has to match the shape: 1 * 3 * 2 * 2 = 12. The model answers with constants,
  // so the pixel values do not affect the result.
  std::vector<float> pixels(1 * 3 * 2 * 2, 1.0f);
  auto out = run_session(*session, {1, 3, 2, 2}, std::move(pixels));
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(out->shape, (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(out->data, (std::vector<float>{0.25f, 0.5f, 0.75f}));
}

TEST(RunSession, FirstOutputThatIsNotFloatIsAnInferenceError) {
  auto session = cpu_session("int_output.onnx");
  // run_session returns float data only, so an int64 first output is an error there and is not
  // converted.
  auto out = run_session(*session, {2}, {1.0f, 2.0f});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, EngineErrorKind::Inference);
  EXPECT_TRUE(out.error().display().starts_with("추론 실패: "));
  // The general runner hands the same output back as int64.
  auto all = session->run(std::vector<Tensor>{Tensor::f32({2}, {1.0f, 2.0f})});
  ASSERT_TRUE(all);
  EXPECT_EQ(*(*all)[0].int64s(), (std::vector<std::int64_t>{1, 2}));
}

TEST(RunSession, ConcurrentRunsOnOneSessionAllSucceed) {
  auto session = cpu_session("constant.onnx");
  constexpr int kThreads = 4;
  constexpr int kRuns = 20;
  // One counter per thread: writes to different ints of a vector do not race, so no lock is
  // needed.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run; the
    // rest is shared by reference and outlives them through the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRuns; ++i) {
        std::vector<float> pixels(3 * 4 * 4, static_cast<float>(t));
        auto out = run_session(*session, {1, 3, 4, 4}, std::move(pixels));
        if (!out || out->data != std::vector<float>{0.25f, 0.5f, 0.75f}) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

TEST(SessionBuilder, MissingAndBrokenModelsAreModelLoadErrors) {
  testing::TempDir dir;
  const fs::path missing = dir / "none.onnx";
  auto absent = read_model_bytes(missing);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().display(),
            "모델 로드 실패: 모델 파일이 없습니다: " + missing.string() +
                "\n→ scripts/download_models.sh 을 실행하세요.");
  // A directory under a model's name is reported as a missing file, so a path that exists is not
  // enough.
  fs::create_directory(dir / "folder.onnx");
  EXPECT_EQ(read_model_bytes(dir / "folder.onnx").error().message.rfind("모델 파일이 없습니다: ", 0), 0u);

  const fs::path junk = dir / "junk.onnx";
  // The temporary stream closes at the end of the statement, so the text is written out before
  // build_session opens the file.
  std::ofstream(junk) << "not a model";
  auto broken = build_session(junk, true, 1);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, EngineErrorKind::ModelLoad);
  EXPECT_TRUE(broken.error().message.starts_with(junk.string() + ": ")) << broken.error().message;
  EXPECT_GT(broken.error().message.size(), junk.string().size() + 2);
}

TEST(SessionBuilder, TextFilesMustBeUtf8) {
  testing::TempDir dir;
  const fs::path bad = dir / "dict.txt";
  // The bytes 0xff and 0xfe never occur in UTF-8, and binary mode keeps the newlines as written.
  std::ofstream(bad, std::ios::binary) << "a\n\xff\xfe\n";
  auto text = read_text_file(bad);
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().display().starts_with("모델 로드 실패: " + bad.string() + " 읽기 실패: "));
  // Text files have one wording for unreadable and missing, unlike models, which have their own
  // message for a missing file.
  auto missing = read_text_file(dir / "none.txt");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with((dir / "none.txt").string() + " 읽기 실패: "));
}

TEST(SessionBuilder, WithoutAGpuProviderFallsBackToTheCpuAndSaysWhy) {
  const std::vector<std::string> providers = available_providers();
  EXPECT_NE(std::ranges::find(providers, "CPUExecutionProvider"), providers.end());
  testing::LogWatch log;
  auto built = build_session(fixture("constant.onnx"), false, 1);
  ASSERT_TRUE(built) << built.error().display();
  EXPECT_EQ(built->provider, "CPU");
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // Only the start and the closing bracket are fixed; the reason in between is left open, since it
  // can differ from one machine to the next.
  const std::string prefix = "[INFO] DirectML 사용 불가 → CPU (" + fixture("constant.onnx").string() + ": ";
  EXPECT_TRUE(lines[0].starts_with(prefix)) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(")")) << lines[0];

  // CPU-only builds go straight to the CPU and log nothing.
  testing::LogWatch quiet;
  auto cpu = build_session(fixture("constant.onnx"), true, 1);
  ASSERT_TRUE(cpu);
  EXPECT_EQ(cpu->provider, "CPU");
  EXPECT_TRUE(quiet.lines().empty());
}

}  // namespace
}  // namespace velmora::engine
