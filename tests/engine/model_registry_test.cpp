/*
 * Checks, on real temporary folders, how the models folder is chosen, how the YAML cards in it
 * become a registry ordered by id, and how model files are reported. The registry is a snapshot
 * taken when the folder is scanned, while the presence and size of model files are looked up
 * afresh for each listing. Several tests therefore change the folder between two calls to tell
 * these apart. Scan problems go to stderr, which is captured around the scan so its lines can be
 * compared.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/model_registry.hpp"
#include "engine/engine_state.hpp"
#include "support/temp_dir.hpp"

namespace velmora::engine {
namespace {

using testing::write_text;

namespace fs = std::filesystem;

// The model file is named after the id. Text in extra lands between top-level keys, so it must be
// whole lines, each ending in a line feed.
std::string card(const std::string& id, const std::string& extra = "") {
  return "model_id: " + id + "\ncategory: object_detection\nfile: " + id + ".onnx\n" + extra +
         "input:\n  width: 640\n  height: 480\n  channels: 3\noutput:\n  type: boxes\npostprocess:\n  type: yolox\n";
}

// Keeps the registry's iteration order, so comparing the result checks order as well as content.
std::vector<std::string> ids(const ModelRegistry& r) {
  std::vector<std::string> out;
  for (const auto& [id, c] : r.cards) out.push_back(id);
  return out;
}

TEST(ModelsDir, SearchesBesideTheProgramAndItsAncestors) {
  testing::TempDir t;
  const fs::path root = t.path();
  const fs::path program = root / "A/B/C/app";
  fs::create_directories(program.parent_path());
  const fs::path build = root / "build";
  const fs::path cwd = root / "cwd";
  fs::create_directories(build);
  fs::create_directories(cwd);

  // Nothing anywhere: the path beside the program, though it does not exist.
  EXPECT_EQ(resolve_models_dir_from(program, build, cwd), root / "A/B/C/models");
  // Folders are created from the lowest priority up, so each new one must displace the previous
  // answer: the working directory, then the build folder, then the program's ancestors.
  fs::create_directories(cwd / "models");
  EXPECT_EQ(resolve_models_dir_from(program, build, cwd), cwd / "models");
  fs::create_directories(build / "models");
  EXPECT_EQ(resolve_models_dir_from(program, build, cwd), build / "models");
  // Without a program path the search begins at the build folder, and that folder's path is also
  // the fallback when nothing exists.
  EXPECT_EQ(resolve_models_dir_from(std::nullopt, root / "nothing", cwd), cwd / "models");
  EXPECT_EQ(resolve_models_dir_from(std::nullopt, root / "nothing", root / "nowhere"), root / "nothing/models");
  fs::create_directories(root / "A/models");
  EXPECT_EQ(resolve_models_dir_from(program, build, cwd), root / "A/models");  // second ancestor
  // A plain file named models must not count, so the search passes C and stops at A/B, which is
  // nearer to the program than A.
  write_text(root / "A/B/C/models", "a file, not a folder");
  fs::create_directories(root / "A/B/models");
  EXPECT_EQ(resolve_models_dir_from(program, build, cwd), root / "A/B/models");

  // Six ancestors are searched, not seven.
  const fs::path deep = root / "1/2/3/4/5/6/7/app";
  fs::create_directories(deep.parent_path());
  fs::create_directories(root / "1/models");  // the sixth ancestor of 1/2/3/4/5/6/7
  EXPECT_EQ(resolve_models_dir_from(deep, root / "x", root / "y"), root / "1/models");
  const fs::path deeper = root / "1/2/3/4/5/6/7/8/app";
  fs::create_directories(deeper.parent_path());
  // Counted from folder 8 the sixth ancestor is 2, so 1/models is out of reach and the path beside
  // the program comes back.
  EXPECT_EQ(resolve_models_dir_from(deeper, root / "x", root / "y"), root / "1/2/3/4/5/6/7/8/models");
}

TEST(ModelRegistry, ScansCardsInNameOrderAndReportsBadOnes) {
  testing::TempDir dir;
  write_text(dir / "a.yaml", card("alpha"));
  write_text(dir / "b.yml", card("beta"));
  // The extension is matched by case: this card and d.txt are skipped without a message, as the
  // line count at the end confirms.
  write_text(dir / "c.YAML", card("gamma"));
  write_text(dir / "d.txt", card("delta"));
  // A folder with a card's extension is still tried as a card, and is reported as unreadable
  // rather than skipped.
  fs::create_directories(dir / "e.yaml");
  write_text(dir / "f.yaml", "model_id: [broken\n");
  fs::create_symlink("loop.yaml", dir / "loop.yaml");  // a link to itself cannot be read
  // A valid card one level down stays out of the registry, because the scan does not enter
  // subfolders.
  write_text(dir / "sub/g.yaml", card("nested"));
  // Two cards with one id: the later in name order wins.
  write_text(dir / "x1.yaml", card("x", "name: first\n"));
  write_text(dir / "x2.yaml", card("x", "name: second\n"));

  ::testing::internal::CaptureStderr();
  const ModelRegistry registry = scan_model_registry(ModelsDir::fixed(dir.path()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ids(registry), (std::vector<std::string>{"alpha", "beta", "x"}));
  EXPECT_EQ(find_model(registry, "x")->name, "second");
  EXPECT_EQ(find_model(registry, "X"), nullptr);
  EXPECT_NE(err.find("[models] 메타데이터 파일 읽기 실패(" + (dir / "e.yaml").string() + "): "), std::string::npos) << err;
  EXPECT_NE(err.find("[models] YAML 파싱 실패(" + (dir / "f.yaml").string() + "): "), std::string::npos) << err;
  EXPECT_NE(err.find("[models] 메타데이터 파일 읽기 실패(" + (dir / "loop.yaml").string() + "): "), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << "one line for each bad entry: " << err;
}

TEST(ModelRegistry, OrdersIdsByteWise) {
  testing::TempDir dir;
  // Byte order puts B (0x42) before a (0x61), and a before the longer ab.
  for (const char* id : {"ab", "a", "B"}) write_text(dir / (std::string(id) + ".yaml"), card(id));
  const auto registry = scan_model_registry(ModelsDir::fixed(dir.path()));
  EXPECT_EQ(ids(registry), (std::vector<std::string>{"B", "a", "ab"}));
}

TEST(ModelRegistry, EmptyOrMissingFolderGivesAnEmptyRegistry) {
  testing::TempDir dir;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(scan_model_registry(ModelsDir::fixed(dir.path())).cards.empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  // Unlike an empty folder, which is silent, a missing one is reported, yet the result is still a
  // usable empty registry.
  EXPECT_TRUE(scan_model_registry(ModelsDir::fixed(dir / "none")).cards.empty());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[models] models 폴더 읽기 실패(" + (dir / "none").string() + "): ", 0), 0u) << err;
}

TEST(ModelInfo, ReportsMissingFilesAndSizes) {
  testing::TempDir dir;
  const ModelsDir models = ModelsDir::fixed(dir.path());
  auto ocr = parse_model_card(
      "model_id: kor\ncategory: ocr\nfile: rec.onnx\ndet_file: det.onnx\ndict_file: dict.txt\n"
      "input:\n  width: 320\n  height: 48\n  channels: 3\noutput:\n  type: sequence\npostprocess:\n  type: ctc\n");
  ASSERT_TRUE(ocr) << ocr.error();
  write_text(dir / "rec.onnx", std::string(1000, 'x'));
  fs::create_directories(dir / "det.onnx");  // a folder is not a model file

  const ModelInfo info = model_info(models, *ocr);
  EXPECT_FALSE(info.files_ready);
  EXPECT_EQ(info.missing_files, (std::vector<std::string>{"det.onnx", "dict.txt"}));
  // Only the 1000 bytes of rec.onnx count, as det.onnx is a folder and dict.txt does not exist
  // yet.
  EXPECT_EQ(info.file_size_bytes, 1000u);
  // The card gives no name, so the id stands in for it.
  EXPECT_EQ(info.name, "kor");
  EXPECT_EQ(info.description, "");
  EXPECT_EQ(json::dump(model_info_value(info)),
            R"({"model_id":"kor","name":"kor","category":"ocr","description":"","input_width":320,)"
            R"("input_height":48,"input_channels":3,"files_ready":false,"missing_files":["det.onnx","dict.txt"],)"
            R"("file":"rec.onnx","file_size_bytes":1000})");

  // Files added later show up without a rescan.
  write_text(dir / "dict.txt", "가\n");
  fs::remove(dir / "det.onnx");
  write_text(dir / "det.onnx", std::string(24, 'y'));
  const ModelInfo ready = model_info(models, *ocr);
  EXPECT_TRUE(ready.files_ready);
  EXPECT_TRUE(ready.missing_files.empty());
  // The dictionary's 4 bytes are three for the Hangul syllable in UTF-8 and one for the line feed.
  EXPECT_EQ(ready.file_size_bytes, 1000u + 24u + 4u);
  EXPECT_EQ(card_file_names(*ocr), (std::vector<std::string>{"rec.onnx", "det.onnx", "dict.txt"}));
}

TEST(ModelInfo, ListFollowsTheRegistryOrder) {
  testing::TempDir dir;
  // The file names sort one before two, but the ids sort alpha before zeta, so the list must
  // follow the ids.
  write_text(dir / "one.yaml", card("zeta", "name: 제타\ndescription: 설명\n"));
  write_text(dir / "two.yaml", card("alpha"));
  write_text(dir / "alpha.onnx", "12345");
  const ModelsDir models = ModelsDir::fixed(dir.path());
  const auto infos = list_model_infos(models, scan_model_registry(models));
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[0].model_id, "alpha");
  EXPECT_TRUE(infos[0].files_ready);
  EXPECT_EQ(infos[0].file_size_bytes, 5u);
  EXPECT_EQ(infos[1].name, "제타");
  EXPECT_EQ(infos[1].description, "설명");
  EXPECT_EQ(infos[1].missing_files, std::vector<std::string>{"zeta.onnx"});
  const json::Json list = model_list_value(infos);
  ASSERT_TRUE(list.is_array());
  EXPECT_EQ(list[1]["category"], "object_detection");
  EXPECT_EQ(model_list_value({}).dump(), "[]");
}

TEST(ModelListCommands, RefreshRescansAndListShowsTheHeldRegistry) {
  testing::TempDir dir;
  RegistrySlot slot;
  // Setting the folder does not scan it; the held registry stays empty until refresh_models runs.
  slot.models_dir = ModelsDir::fixed(dir.path());
  EXPECT_EQ(list_models(slot).dump(), "[]");
  write_text(dir / "a.yaml", card("a"));
  EXPECT_EQ(list_models(slot).dump(), "[]");  // the held registry does not follow the folder
  const json::Json refreshed = refresh_models(slot);
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(refreshed[0]["model_id"], "a");
  // A missing model file does not keep a card out of the registry; it only clears files_ready.
  EXPECT_EQ(refreshed[0]["files_ready"], false);
  write_text(dir / "a.onnx", "x");
  EXPECT_EQ(list_models(slot)[0]["files_ready"], true);  // file presence is looked up each time
  fs::remove(dir / "a.yaml");
  // The card is gone from disk, yet it stays listed until the next refresh replaces the held
  // registry.
  EXPECT_EQ(list_models(slot).size(), 1u);
  EXPECT_EQ(refresh_models(slot).dump(), "[]");
}

}  // namespace
}  // namespace velmora::engine
