// Recognising files when things go wrong, many files at once, and the reply with its log lines.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "recognize/recognize.hpp"
#include "engine/model_category.hpp"
#include "engine/model_runner.hpp"
#include "recognize/pipeline_test_support.hpp"
#include "support/fake_model.hpp"
#include "support/log_watch.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace velmora::recognize {
namespace {

using records::ProcessResult;
using engine::ModelCategory;
using testing::FakeModel;

// The path "/" has no last component, so the record names the file "unknown". Every later value
// starts as null, the error included: the caller has to fill that in.
TEST(ProcessFile, NewErrorResultStartsEmpty) {
  const FakeModel model(ModelCategory::Ocr, "m");
  std::string out;
  write_process_result(new_error_result(model, "/"), out);
  // Compared as text, not as parsed JSON, so the order of the keys and the written-out nulls are
  // part of what is checked.
  EXPECT_EQ(out,
            R"({"result_type":"error","model_id":"m","file_name":"unknown","file_path":"/","image_width":0,)"
            R"("image_height":0,"processing_time_ms":0,"extracted_text":null,"ocr_confidence":null,"ocr_lines":null,)"
            R"("predictions":null,"detections":null,"fields":null,"text_source":null,"view_path":null,"error":null})");
}

// A model that fails in a way no caller expects.
class ThrowingModel final : public engine::ModelRunner {
 public:
  ThrowingModel() { card_.category = ModelCategory::Classification; }
  const engine::ModelMetadata& card() const override { return card_; }
  using engine::ModelRunner::run;
  // Declaring this override hides the other run overloads of the base class, which is why the
  // using line above brings them back.
  engine::EngineResult<engine::ModelOutput> run(const image::ImageView&) const override {
    // Thrown, not returned as an EngineResult error, so it goes past the normal error path and has
    // to be caught around the run.
    throw std::runtime_error("boom");
  }

 private:
  engine::ModelMetadata card_;
};

TEST(ProcessFile, AnUnexpectedExceptionIsThatFilesError) {
  testing::TempDir dir;
  const std::string good = write_file(dir / "a.png", png_of(grey(8, 8, 0)));
  const ThrowingModel model;
  // The same good file twice: the throw on one must not cost the other its record.
  const auto results = process_batch_task(model, std::vector<std::string>{good, good}, kPipelineClock);
  ASSERT_EQ(results.size(), 2u);
  for (const ProcessResult& r : results) {
    EXPECT_EQ(r.result_type, records::ResultType::Error);
    EXPECT_EQ(r.error, "처리 중 오류: boom");
    // The width is there although the run threw, so the size must be recorded before the model is
    // called.
    EXPECT_EQ(r.image_width, 8u);
  }
}

TEST(ProcessBatch, AnswersOneRecordPerPathInOrder) {
  testing::TempDir dir;
  FakeModel model(ModelCategory::Classification);
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    // The width grows with i, so the six pictures differ and the fake can answer each with its own
    // label, c0 to c5.
    const std::string png = png_of(grey(10 + i, 10, 0));
    model.answer(png, engine::ClassificationOutput{{{0, "c" + std::to_string(i), 0.5f}}});
    paths.push_back(write_file(dir / ("f" + std::to_string(i) + ".png"), png));
  }
  // Put in after c0 to c2, so the failure sits at index 3 and the later files move up by one.
  paths.insert(paths.begin() + 3, (dir / "missing.png").string());

  const auto empty = process_batch_reply(model, {}, kPipelineClock);
  ASSERT_TRUE(empty);
  EXPECT_EQ(json::dump(*empty), "[]");

  // Made after the empty batch and before the real one, so it watches the second call alone.
  const testing::LogWatch log;
  const auto reply = process_batch_reply(model, paths, kPipelineClock);
  ASSERT_TRUE(reply);
  ASSERT_TRUE(reply->is_array());
  ASSERT_EQ(reply->size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    const json::Json& r = (*reply)[i];
    EXPECT_EQ(r.at("file_path"), paths[i]);
    if (i == 3) {
      EXPECT_EQ(r.at("result_type"), "error");
      EXPECT_TRUE(r.at("error").get<std::string>().starts_with("이미지 읽기 실패: "));
    } else {
      // Past the missing file the labels lag the index by one: at i = 4 the answer is c3.
      EXPECT_EQ(r.at("extracted_text"), "c" + std::to_string(i < 3 ? i : i - 1));
    }
  }
  // A batch logs nothing, even with a failed file in it; process_document_reply does log.
  EXPECT_TRUE(log.lines().empty());
}

TEST(ProcessBatch, FilesRunAtTheSameTime) {
  // One file's run waits until another file has been read: only parallel files get past it.
  testing::TempDir dir;
  FakeModel model(ModelCategory::Classification);
  std::vector<std::string> paths = {write_file(dir / "held.png", png_of(grey(5, 5, 0)))};
  model.block_on_file(paths[0]);
  for (int i = 0; i < 4; ++i) paths.push_back(write_file(dir / ("f" + std::to_string(i) + ".png"), png_of(grey(6 + i, 6, 0))));
  bool others_ran_while_held = false;
  // The batch call blocks this thread until the held file is done, so the release has to come from
  // another one.
  std::thread releaser([&] {
    if (model.wait_until_blocked()) {
      // The deadline turns a batch that runs one file at a time into a failed check instead of a
      // test that hangs.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (model.run_count() < paths.size() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      // The held run counts too: with five files the count must reach 5 while the first still
      // waits.
      others_ran_while_held = model.run_count() == paths.size();
    }
    // Outside the if, so the held file is let go even when the wait failed; otherwise the batch
    // would not return.
    model.release();
  });
  const auto results = process_batch_task(model, paths, kPipelineClock);
  // The join comes before the flag is read, which makes the plain bool safe to share between the
  // two threads.
  releaser.join();
  EXPECT_TRUE(others_ran_while_held);
  ASSERT_EQ(results.size(), paths.size());
  EXPECT_EQ(model.run_count(), paths.size());
}

TEST(ProcessDocument, AnswersTheRecordOrTheErrorTextAndLogs) {
  testing::TempDir dir;
  FakeModel model(ModelCategory::Classification);
  model.answer_otherwise(engine::ClassificationOutput{{{0, "cat", 0.5f}}});
  const std::string good = write_file(dir / "cat.png", png_of(grey(10, 10, 0)));
  {
    const testing::LogWatch log;
    const auto reply = process_document_reply(model, good, kPipelineClock);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("result_type"), "classification");
    EXPECT_EQ(reply->at("file_name"), "cat.png");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The start and the end are compared apart, which leaves the measured time between them open.
    EXPECT_TRUE(lines[0].starts_with("[INFO] 추론 cat.png → classification (")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("ms)")) << lines[0];
  }
  {
    const testing::LogWatch log;
    const auto reply = process_document_reply(model, (dir / "gone.png").string(), kPipelineClock);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "이미지 읽기 실패: gone.png: 파일이 없어요");
    const auto lines = log.lines();
    // A failure logs twice: the usual line for the run, with "error" as its outcome, then the text
    // that the caller also gets.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("[INFO] 추론 gone.png → error (")) << lines[0];
    EXPECT_EQ(lines[1], "[ERROR] 추론: 이미지 읽기 실패: gone.png: 파일이 없어요");
  }
}

}  // namespace
}  // namespace velmora::recognize
