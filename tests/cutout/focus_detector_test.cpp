/*
 * Covers how the focus detector is loaded and shared out among workers. ensure_focus_detector
 * tries the load once and keeps the result, or the failure, in a FocusDetectorSlot. focus_workers
 * then hands out a pool tied to that slot, from which each worker leases an engine and gives it
 * back when the lease ends. Unlike the background removal model, a missing detector is not
 * reported in the log.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "cutout/cutout.hpp"
#include "cutout/detector_models.hpp"
#include "cutout/test_log.hpp"
#include "engine/models_dir.hpp"
#include "engine/onnx_engine.hpp"
#include "support/temp_dir.hpp"

namespace velmora::cutout {
namespace {

namespace fs = std::filesystem;

TEST(FocusDetector, LoadsTheYoloxCardOnceAndKeepsIt) {
  velmora::testing::TempDir models;
  testing::write_detector_card(models.path());
  // A second card of another category, whose model file does not exist, shows that the detector's
  // card is picked out from among others.
  std::ofstream(models / "other.yaml")
      << "model_id: other\ncategory: classification\nfile: x.onnx\n";
  const engine::ModelsDir dir = engine::ModelsDir::fixed(models.path());
  FocusDetectorSlot slot;

  const auto first = ensure_focus_detector(slot, dir, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->model_id(), "yolox_s");
  EXPECT_EQ(first->provider_label(), "CPU");

  fs::remove_all(models.path());
  // With the folder gone only the slot can supply the engine, so the same pointer proves that
  // nothing was loaded again.
  EXPECT_EQ(ensure_focus_detector(slot, dir, true), first);
}

TEST(FocusDetector, MissingCardOrModelLeavesTheSlotEmptyForGood) {
  struct Case {
    const char* name;
    bool card;
    bool model;
  };
  const Case cases[] = {{"no card", false, false}, {"card without its model", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velmora::testing::TempDir models;
    if (c.card) testing::write_detector_card(models.path(), "yolox_stub.onnx", c.model);
    const engine::ModelsDir dir = engine::ModelsDir::fixed(models.path());
    const std::string before = testing::log_text();
    FocusDetectorSlot slot;
    EXPECT_EQ(ensure_focus_detector(slot, dir, true), nullptr);
    // The attempt is marked as made even though it failed; that mark is what keeps later calls
    // from trying again.
    EXPECT_TRUE(slot.tried);
    EXPECT_EQ(testing::log_text(), before);  // the photo feature reports nothing here

    // Adding the detector later takes a restart.
    fs::remove_all(models.path());
    // remove_all deletes the folder itself too, and neither writing the card nor copying the model
    // would create it.
    fs::create_directories(models.path());
    testing::write_detector_card(models.path());
    EXPECT_EQ(ensure_focus_detector(slot, dir, true), nullptr);
  }
}


// A run's workers each take a copy of the detector of their own, built when none is free and kept
// for the next worker; without the model files to build one the shared engine serves.
TEST(FocusDetector, WorkersLeaseCopiesOfTheirOwnAndHandThemBack) {
  velmora::testing::TempDir models;
  testing::write_detector_card(models.path());
  const engine::ModelsDir dir = engine::ModelsDir::fixed(models.path());
  FocusDetectorSlot slot;
  const auto shared = ensure_focus_detector(slot, dir, true);
  ASSERT_NE(shared, nullptr);
  const auto kept = focus_workers(slot, dir, true);
  ASSERT_NE(kept, nullptr);
  // The pool belongs to the slot: asking again gives the same one, so copies already built are not
  // lost.
  EXPECT_EQ(focus_workers(slot, dir, true), kept);
  // A separate pool on the same shared engine, so the leases below start without copies left by
  // anyone else.
  const auto workers = std::make_shared<FocusWorkers>(shared, dir, true, 2, 1);

  const engine::OnnxEngine* first = nullptr;
  const engine::OnnxEngine* second = nullptr;
  {
    const FocusWorkers::Lease a = workers->lease();
    // Taken while the first lease is still held, so it cannot be given the same copy.
    const FocusWorkers::Lease b = workers->lease();
    // The plain pointers outlive the leases and serve only for comparing addresses later; they are
    // not followed.
    first = a.get();
    second = b.get();
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(b.get(), nullptr);
    EXPECT_NE(a.get(), b.get());
    EXPECT_NE(a.get(), shared.get());
    EXPECT_NE(b.get(), shared.get());
    EXPECT_EQ(a.get()->model_id(), "yolox_s");
  }
  {
    const FocusWorkers::Lease again = workers->lease();
    EXPECT_TRUE(again.get() == first || again.get() == second);  // a kept copy, not a new one
  }

  FocusDetectorSlot gone;
  ASSERT_NE(ensure_focus_detector(gone, dir, true), nullptr);
  const auto orphaned = focus_workers(gone, dir, true);
  // The files go after the pool is made but before its first lease. No copy can be built then, so
  // the lease falls back on the slot's own engine.
  fs::remove_all(models.path());
  const FocusWorkers::Lease fallback = orphaned->lease();
  EXPECT_NE(fallback.get(), nullptr);
  EXPECT_EQ(fallback.get(), gone.engine.get());

  FocusDetectorSlot none;
  // Tried without an engine is the state a failed load leaves behind; there is nothing to copy or
  // share, so there is no pool.
  none.tried = true;
  EXPECT_EQ(focus_workers(none, dir, true), nullptr);
}

}  // namespace
}  // namespace velmora::cutout
