/*
 * Loads blur engines from temporary models folders and checks which engines come out and what is
 * kept between calls. The state under test is the EnginesSlot: a successful load fills it, later
 * calls reuse it, and a failed call leaves it as it was. The face model is needed only when faces
 * are asked for, and it can join a set that is already loaded. A detector whose weights are absent
 * does not fail the load but is reported when a search needs it, whereas weights that are present
 * and unreadable end the load.
 */
#include "blur/engines.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace velmora::blur {
namespace {

using testing::write_text;

namespace fs = std::filesystem;

fs::path fixture(const char* name) { return fs::path(VELMORA_FIXTURES_DIR) / "models" / name; }

// A "yolox_s" card whose weights the user has not supplied, and an "ocr_korean" card likewise.
void write_cards_without_weights(const fs::path& models) {
  write_text(models / "yolox_s.yaml",
        "model_id: yolox_s\ncategory: object_detection\nfile: yolox_s.onnx\n"
        "input:\n  width: 64\n  height: 64\n  channels: 3\n  preprocess: yolox_letterbox\n"
        "output:\n  type: boxes\n  confidence_threshold: 0.25\npostprocess:\n  type: yolox\n");
  write_text(models / "ocr_korean.yaml",
        "model_id: ocr_korean\ncategory: ocr\nfile: rec.onnx\ndet_file: det.onnx\ndict_file: dict.txt\n"
        "input:\n  width: 320\n  height: 48\n  channels: 3\noutput:\n  type: sequence\npostprocess:\n  type: ctc\n");
}

TEST(LoadBlurEngines, NeedsTheFaceModelAndRetriesAfterAFailure) {
  testing::TempDir models;
  write_cards_without_weights(models.path());
  EnginesSlot slot;
  const auto dir = engine::ModelsDir::fixed(models.path());

  // The last argument is left out, which acts as asking for faces, so the absent face model fails
  // the call.
  const auto missing = load_blur_engines(slot, dir, true);
  ASSERT_FALSE(missing);
  // The text names the model the installer puts in place and the user's own choice.
  EXPECT_EQ(missing.error(), "모델 로드 실패: 모델 파일이 없습니다: " + (models / "face_centerface.onnx").string() +
                                 "\n→ 얼굴 찾기 모델은 모델 설치(scripts/download_models.sh)가 받아 와요. 설치를 다시 "
                                 "실행하거나, YuNet 얼굴 검출 모델(ONNX)을 이 폴더에 face_yunet.onnx 라는 이름으로 "
                                 "넣어 주세요. 그 전에는 '얼굴' 을 끄면 번호판과 사람은 가릴 수 있어요.");
  EXPECT_EQ(slot.engines, nullptr);

  // The face model arrives: the next call loads. Cards without weights give no engine, and a search
  // that needs one fails with its load error; faces alone need neither.
  fs::copy_file(fixture("face_yunet.onnx"), models / "face_yunet.onnx");
  // The same slot is used again: the earlier failure was not remembered, so adding the file is
  // enough.
  const auto loaded = load_blur_engines(slot, dir, true);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_NE((*loaded)->face, nullptr);
  EXPECT_EQ((*loaded)->detector, nullptr);
  EXPECT_EQ((*loaded)->text_detector, nullptr);
  EXPECT_EQ(missing_search_model(**loaded, false, false), std::nullopt);
  // The text detector is absent as well, yet a search for plates reports the object detector's
  // file, so that error comes first.
  for (const auto& [plates, people] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    const auto needed = missing_search_model(**loaded, plates, people);
    ASSERT_TRUE(needed);
    EXPECT_EQ(needed->display(), "모델 로드 실패: 모델 파일이 없습니다: yolox_s.onnx");
  }

  // Kept: a later call gives the same engines even when the folder changed.
  fs::remove(models / "face_yunet.onnx");
  // The face model is gone from the folder, so this call can succeed only from what the slot
  // holds.
  const auto again = load_blur_engines(slot, dir, true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), loaded->get());
}

TEST(LoadBlurEngines, TheFaceModelIsLoadedOnlyForASearchOfFaces) {
  testing::TempDir models;
  write_cards_without_weights(models.path());
  EnginesSlot slot;
  const auto dir = engine::ModelsDir::fixed(models.path());

  // With false as the last argument the load succeeds although the folder has no face model; the
  // face engine is simply null.
  const auto without = load_blur_engines(slot, dir, true, false);
  ASSERT_TRUE(without) << without.error();
  EXPECT_EQ((*without)->face, nullptr);
  // The detector's load error is kept in the set, to be given when a search needs the detector.
  ASSERT_TRUE((*without)->detector_missing);

  // Faces asked for without the model: its text, and what was loaded stays.
  const auto refused = load_blur_engines(slot, dir, true, true);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("모델 로드 실패: 모델 파일이 없습니다: " +
                                          (models / "face_centerface.onnx").string()))
      << refused.error();
  // The slot still holds the very set loaded above, so a refused request for faces does not cost
  // the engines already in use.
  EXPECT_EQ(slot.engines, *without);

  fs::copy_file(fixture("face_yunet.onnx"), models / "face_yunet.onnx");
  const auto with = load_blur_engines(slot, dir, true, true);
  ASSERT_TRUE(with) << with.error();
  EXPECT_NE((*with)->face, nullptr);
  // The set with faces carries over the detector's earlier outcome, here its load error.
  EXPECT_EQ((*with)->detector_missing->display(), (*without)->detector_missing->display());
  // Once the face model is in, a search without faces gets that same set and not a smaller one.
  EXPECT_EQ(load_blur_engines(slot, dir, true, false)->get(), with->get());
}

TEST(LoadBlurEngines, AYuNetFileOfTheUserComesBeforeTheInstalledCenterFace) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    FaceModelKind kind;
  };
  // Either file alone counts as an installed face model. The last row decides the order: with both
  // present, YuNet is loaded.
  const Case cases[] = {
      {"installed only", {"face_centerface.onnx"}, FaceModelKind::kCenterFace},
      {"the user's only", {"face_yunet.onnx"}, FaceModelKind::kYuNet},
      {"both", {"face_centerface.onnx", "face_yunet.onnx"}, FaceModelKind::kYuNet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir models;
    for (const char* file : c.files) fs::copy_file(fixture(file), models / file);
    EnginesSlot slot;
    const auto dir = engine::ModelsDir::fixed(models.path());
    EXPECT_TRUE(face_model_installed(dir));
    const auto loaded = load_blur_engines(slot, dir, true);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_NE((*loaded)->face, nullptr);
    EXPECT_EQ((*loaded)->face->kind, c.kind);
  }
}

TEST(LoadBlurEngines, APresentDetectorThatFailsToLoadEndsTheLoad) {
  testing::TempDir models;
  write_text(models / "yolox_s.yaml",
        "model_id: yolox_s\ncategory: object_detection\nfile: yolox_s.onnx\n"
        "input:\n  width: 64\n  height: 64\n  channels: 3\n  preprocess: yolox_letterbox\n"
        "output:\n  type: boxes\n  confidence_threshold: 0.25\npostprocess:\n  type: yolox\n");
  // The file exists, so this is not the case of absent weights that other tests let pass; its
  // content is what fails to load.
  write_text(models / "yolox_s.onnx", "not a model");
  // With a good face model in place, the failure below can come only from the detector.
  fs::copy_file(fixture("face_yunet.onnx"), models / "face_yunet.onnx");
  EnginesSlot slot;
  const auto r = load_blur_engines(slot, engine::ModelsDir::fixed(models.path()), true);
  ASSERT_FALSE(r);
  // rfind with position 0 tries only the start of the text, so this checks the prefix and leaves
  // the rest of the message open.
  EXPECT_EQ(r.error().rfind("모델 로드 실패: ", 0), 0u) << r.error();
  // The good face model is not kept by itself: a failed first load leaves the slot empty.
  EXPECT_EQ(slot.engines, nullptr);
}

}  // namespace
}  // namespace velmora::blur
