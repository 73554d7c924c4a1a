// Inspecting a user's model file and registering it into a models folder of the test's own.
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/model_summary.hpp"
#include "engine/user_model.hpp"
#include "fixture_models.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/json.hpp"

namespace velmora::engine {
namespace {

using testing::write_text;

namespace fs = std::filesystem;
using testing::fixture_model_path;

// An unreadable file gives a marker text instead of an empty result, so a comparison with real
// content fails and prints the marker.
std::string read(const fs::path& p) {
  auto bytes = files::read_all(p);
  return bytes ? *bytes : std::string("<unreadable>");
}

// Every file of a folder with its content, to show a refusal left it as it was.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  // Keys are bare file names in a sorted map, so two snapshots compare equal whatever order the
  // directory is listed in.
  std::map<std::string, std::string> files;
  // Passing the error code makes a folder that cannot be opened give an empty map instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) files[entry.path().filename().string()] = read(entry.path());
  return files;
}

TEST(InspectModelFile, ReportsNamesCountsAndProposedId) {
  testing::TempDir dir;
  // The copy has two dots in its name to show how much is cut: "my.model.onnx" must give
  // "my.model", not "my".
  fs::copy_file(fixture_model_path("yolo_test.onnx"), dir / "my.model.onnx");
  struct Case {
    const char* name;
    fs::path path;
    const char* expected;
  } cases[] = {
      {"one input and output", fixture_model_path("yolo_test.onnx"),
       R"({"model_id":"yolo_test","input_name":"images","output_name":"output0","num_inputs":1,"num_outputs":1})"},
      {"last extension only", dir / "my.model.onnx",
       R"({"model_id":"my.model","input_name":"images","output_name":"output0","num_inputs":1,"num_outputs":1})"},
      {"two inputs, two outputs", fixture_model_path("mixed.onnx"),
       R"({"model_id":"mixed","input_name":"a","output_name":"twice","num_inputs":2,"num_outputs":2})"},
  };
  // For mixed.onnx both counts are 2, yet the summary has room for one name per side.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto summary = inspect_model_file(c.path);
    ASSERT_TRUE(summary) << summary.error();
    // Comparing the dumped text pins the order of the keys as well as their values.
    EXPECT_EQ(json::dump(to_json(*summary)), c.expected);
  }
}

TEST(InspectModelFile, RefusesMissingAndInvalidFiles) {
  testing::TempDir dir;
  // Neither the file nor its parent folder exists; the error must still quote the full path after
  // the fixed prefix.
  const fs::path missing = dir / "nope" / "none.onnx";
  auto absent = inspect_model_file(missing);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "모델 로드 실패: File at `" + missing.string() + "` does not exist");

  write_text(dir / "x.onnx", "this is not a model\n");
  auto text = inspect_model_file(dir / "x.onnx");
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().starts_with("모델 로드 실패: ")) << text.error();
  EXPECT_GT(text.error().size(), std::string("모델 로드 실패: ").size()) << "the runtime's own text follows";
}

// A path ending in a slash has an empty file name, and the bytes ff fe are not valid UTF-8.
// Neither gives an id that can be used, so both fall back to "user_model".
TEST(ProposedModelId, FallsBackWithoutAUsableName) {
  EXPECT_EQ(proposed_model_id("/a/cat.onnx"), "cat");
  EXPECT_EQ(proposed_model_id("/a/b/"), "user_model");
  EXPECT_EQ(proposed_model_id("/a/\xff\xfe.onnx"), "user_model");
}

// The match is exact and case-sensitive. "OCR", "detect" and "Object_Detection" are unknown texts
// and become Classification, as does the empty one, while the exact text "ocr" is the one refused
// here, because such a model needs several files.
TEST(UserModelCategory, MapsWholeTextsAndRefusesOcr) {
  auto ocr = user_model_category("ocr");
  ASSERT_FALSE(ocr);
  EXPECT_EQ(ocr.error(),
            "OCR 모델은 검출/인식/사전 파일이 함께 필요해 YAML 로 직접 등록해야 합니다 (docs/user-guide.md 의 Models 참고).");
  struct Case {
    const char* text;
    ModelCategory expected;
  } cases[] = {
      {"object_detection", ModelCategory::ObjectDetection}, {"segmentation", ModelCategory::Segmentation},
      {"embedding", ModelCategory::Embedding},              {"classification", ModelCategory::Classification},
      {"OCR", ModelCategory::Classification},               {"detect", ModelCategory::Classification},
      {"", ModelCategory::Classification},                  {"Object_Detection", ModelCategory::Classification},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto category = user_model_category(c.text);
    ASSERT_TRUE(category);
    EXPECT_EQ(*category, c.expected);
  }
}

// GoogleTest builds a new fixture for each test, so a test starts with its own temporary folder
// and an empty registry slot. User files go to "user", a sibling of "models", which makes any copy
// into the models folder visible. The models folder itself is not created here.
class RegisterUserModel : public ::testing::Test {
 protected:
  // models() reads dir_, which is already built when the constructor body runs.
  RegisterUserModel() { slot_.models_dir = ModelsDir::fixed(models()); }

  fs::path models() const { return dir_ / "models"; }
  // A user's model file outside the models folder.
  fs::path user_file(const std::string& name) {
    const fs::path p = dir_ / "user" / name;
    fs::create_directories(p.parent_path());
    // Overwriting lets one test ask for the same name twice, as the test that registers again
    // does.
    fs::copy_file(fixture_model_path("yolo_test.onnx"), p, fs::copy_options::overwrite_existing);
    return p;
  }
  Result<ModelInfo> register_model(const fs::path& path, ModelCategory category,
                                   std::optional<std::string> id = std::nullopt) {
    // Width is left at the request's default; a test that needs another value fills in its own
    // request.
    UserModelRequest request;
    request.model_path = path;
    request.category = category;
    request.model_id = std::move(id);
    return register_user_model(slot_, request);
  }

  testing::TempDir dir_;
  RegistrySlot slot_;
};

TEST_F(RegisterUserModel, WritesTheCardCopiesTheFileAndListsIt) {
  // No id and no size are given. The id "cat" comes from the file name, and 224 by 224 with 3
  // channels is what registration fills in. The card is compared as whole text, so key order and
  // number format such as 0.25 are pinned too.
  auto info = register_model(user_file("cat.onnx"), ModelCategory::ObjectDetection);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(read(models() / "cat.yaml"),
            "model_id: cat\n"
            "name: cat\n"
            "description: 사용자 등록 모델\n"
            "category: object_detection\n"
            "file: cat.onnx\n"
            "input:\n"
            "  width: 224\n"
            "  height: 224\n"
            "  channels: 3\n"
            "  preprocess: yolo_letterbox\n"
            "output:\n"
            "  type: boxes\n"
            "  num_classes: 80\n"
            "  confidence_threshold: 0.25\n"
            "postprocess:\n"
            "  type: nms\n"
            "  iou_threshold: 0.45\n");
  EXPECT_EQ(read(models() / "cat.onnx"), read(fixture_model_path("yolo_test.onnx")));
  EXPECT_EQ(info->model_id, "cat");
  EXPECT_TRUE(info->files_ready);
  EXPECT_EQ(info->file_size_bytes, fs::file_size(fixture_model_path("yolo_test.onnx")));
  // An unfinished copy or card left in the folder would show up here.
  EXPECT_TRUE(testing::temporary_files_in(models()).empty());

  // The new model is listed from the same slot without a separate refresh, and its entry must
  // match the value the registration returned.
  const json::Json listed = list_models(slot_);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], model_info_value(*info));
}

TEST_F(RegisterUserModel, CardValuesFollowTheCategory) {
  struct Case {
    ModelCategory category;
    const char* preprocess;
    const char* output;
    const char* postprocess;
  } cases[] = {
      {ModelCategory::Classification, "imagenet", "classification", "softmax_topk"},
      {ModelCategory::Segmentation, "imagenet", "raw", "none"},
      {ModelCategory::Embedding, "imagenet", "raw", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(model_category_name(c.category));
    // The card is built directly, without touching a folder. Width, height and channels are three
    // different numbers, so arguments passed in the wrong order would show.
    const ModelMetadata card = user_model_card("m", c.category, "m.onnx", 320, 240, 1);
    EXPECT_EQ(card.input, (InputSpec{320, 240, 1, c.preprocess}));
    EXPECT_EQ(card.output, (OutputSpec{c.output, std::nullopt, 0.25f}));
    // The 0.45 threshold stays on the card even where the postprocess type is "none".
    EXPECT_EQ(card.postprocess, (PostprocessSpec{c.postprocess, 0.45f, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_FALSE(card.labels_file);
  }
}

TEST_F(RegisterUserModel, BlankIdIsIgnoredAndPaddedIdKept) {
  // An id of three spaces counts as no id, so the file name decides and the card is dog.yaml.
  auto blank = register_model(user_file("dog.onnx"), ModelCategory::Classification, "   ");
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(blank->model_id, "dog");
  EXPECT_TRUE(fs::exists(models() / "dog.yaml"));

  // An id with visible characters keeps its outer spaces, in the card's name on disk as well as
  // inside it. The id names the card alone: the model file is still puppy.onnx.
  auto padded = register_model(user_file("puppy.onnx"), ModelCategory::Classification, " a ");
  ASSERT_TRUE(padded) << padded.error();
  EXPECT_EQ(padded->model_id, " a ");
  auto card = read_model_card(models() / " a .yaml");
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->model_id, " a ");
  EXPECT_EQ(card->name, " a ");
  EXPECT_EQ(card->file, "puppy.onnx");
}

TEST_F(RegisterUserModel, FileAlreadyInPlaceIsNotCopiedOntoItself) {
  // The fixture does not make the folder, and copy_file would fail without it.
  fs::create_directories(models());
  const fs::path in_place = models() / "cat.onnx";
  fs::copy_file(fixture_model_path("yolo_test.onnx"), in_place);
  // The inode number shows whether the file was replaced; equal content could not, since a copy of
  // the file onto itself reads the same.
  struct stat before {};
  ASSERT_EQ(::stat(in_place.c_str(), &before), 0);
  auto info = register_model(in_place, ModelCategory::ObjectDetection);
  ASSERT_TRUE(info) << info.error();
  struct stat after {};
  ASSERT_EQ(::stat(in_place.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino) << "a copy would have renamed a new file into place";
  EXPECT_TRUE(info->files_ready);
}

TEST_F(RegisterUserModel, RegisteringAgainReplacesItsOwnCard) {
  ASSERT_TRUE(register_model(user_file("cat.onnx"), ModelCategory::ObjectDetection));
  UserModelRequest request;
  // The same file name gives the id "cat" again, so this request targets the card written by the
  // first registration. Category and width both differ from it, which proves that new values
  // reached the disk.
  request.model_path = user_file("cat.onnx");
  request.category = ModelCategory::Classification;
  request.width = 320;
  auto again = register_user_model(slot_, request);
  ASSERT_TRUE(again) << again.error();
  auto card = read_model_card(models() / "cat.yaml");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->category, ModelCategory::Classification);
  EXPECT_EQ(card->input.width, 320u);
  // The registry has to follow the card, not keep the category of the first registration.
  EXPECT_EQ(list_models(slot_)[0]["category"], "classification");
}

TEST_F(RegisterUserModel, RefusalsLeaveTheFolderAsItWas) {
  write_text(models() / "yolox_s.yaml",
        "model_id: yolox_s\nname: YOLOX\ndescription: 기본 탐지 모델\ncategory: object_detection\n"
        "file: yolox_s.onnx\ninput:\n  width: 640\n  height: 640\n  channels: 3\noutput:\n  type: boxes\n"
        "postprocess:\n  type: yolox\n");
  write_text(models() / "pet.yaml",
        "model_id: pet\ncategory: classification\nfile: cat.onnx\ninput:\n  width: 224\n  height: 224\n"
        "  channels: 3\noutput:\n  type: classification\npostprocess:\n  type: softmax_topk\n");
  // This text differs from the fixture model, so overwriting it would change the snapshot.
  write_text(models() / "cat.onnx", "the pet classifier's weights");
  const auto before = snapshot(models());

  // Two kinds of refusal are covered. Ids with a separator or control character are rejected as
  // text. The others collide with files in use: "yolox_s" would replace a card that registration
  // did not write, and without an id "cat.yaml" is free but cat.onnx belongs to the card "pet".
  struct Case {
    const char* name;
    std::optional<std::string> id;
    std::string expected;
  } cases[] = {
      {"slash", "a/b", "모델 ID 에 쓸 수 없는 글자가 있습니다: a/b"},
      {"backslash", "a\\b", "모델 ID 에 쓸 수 없는 글자가 있습니다: a\\b"},
      {"parent", "../up", "모델 ID 에 쓸 수 없는 글자가 있습니다: ../up"},
      {"control", "a\tb", "모델 ID 에 쓸 수 없는 글자가 있습니다: a\tb"},
      {"a shipped card's id", "yolox_s", "다른 모델(yolox_s)이 쓰는 파일이라 덮어쓸 수 없습니다: yolox_s.yaml"},
      {"another card's model file", std::nullopt, "다른 모델(pet)이 쓰는 파일이라 덮어쓸 수 없습니다: cat.onnx"},
  };
  const fs::path user = user_file("cat.onnx");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto info = register_model(user, ModelCategory::ObjectDetection, c.id);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), c.expected);
    EXPECT_EQ(snapshot(models()), before);
  }
  // Two cards lie in the folder, yet the list is empty: listing answers from the slot and does not
  // scan the disk.
  EXPECT_TRUE(list_models(slot_).empty()) << "the registry is not swapped after a refusal";
}

TEST_F(RegisterUserModel, InspectionFailureWritesNothing) {
  write_text(dir_ / "user" / "x.onnx", "not a model");
  auto info = register_model(dir_ / "user" / "x.onnx", ModelCategory::Classification);
  ASSERT_FALSE(info);
  EXPECT_TRUE(info.error().starts_with("모델 로드 실패: ")) << info.error();
  // is_empty throws when the folder is missing, so this line also requires that it was created.
  EXPECT_TRUE(fs::is_empty(models())) << "the folder is made, nothing is put in it";
}

}  // namespace
}  // namespace velmora::engine
