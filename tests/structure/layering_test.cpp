// The folders of src/ stand on one another in floors: util at the bottom; image, platform, the
// history database and the records of a recognised document on it; the handlers' interface
// (command) on those; engine above it; the features on all of them (and on another feature only
// where the table says so); app on everything; shell, the hosts' part, on app.
// Inside a feature, only commands.cpp talks to command. Every folder lists its doors, the public
// headers other folders may include, in a table of its own below; a listed door shows none of its
// folder's private ones (app's doors into a feature, its handlers and state, may). This test reads
// the includes of src/ and fails on any pair the tables do not allow: a new folder, a new edge or a
// new door is added to them in the same change that brings it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using Folders = std::set<std::string>;

struct Layering {
  std::map<std::string, Folders> may_include;  // folder -> the other folders it may include
  Folders features;                            // folders whose only door to command is commands.cpp
  Folders talks_to_app;                        // folders whose commands.cpp may include command
  std::map<std::string, Folders> doors;        // folder -> the headers other folders may include
};

// Every folder's doors, as paths below the folder. Besides these, app reaches a feature's command
// handlers and state (commands.hpp, <feature>_state.hpp), which may show the feature's private
// headers to app alone. An empty list: only app comes in.
std::map<std::string, Folders> project_doors() {
  return {
      {"util",
       {"ascii.hpp", "base64.hpp", "compound_file.hpp", "crypto.hpp", "csv.hpp", "events.hpp", "file_kind.hpp",
        "file_naming.hpp", "files.hpp", "folder.hpp", "folder_walk.hpp", "jobs.hpp", "json.hpp", "json_read.hpp",
        "json_writer.hpp", "log.hpp", "numeric.hpp", "regex.hpp", "result.hpp", "same_file.hpp", "simd.hpp",
        "text.hpp", "threads.hpp", "time.hpp", "zip_read.hpp"}},
      {"image", {"image.hpp"}},
      {"platform",
       {"ffmpeg.hpp", "machine_facts.hpp", "opener.hpp", "process.hpp", "system_facts.hpp", "user_folders.hpp"}},
      {"sheet", {"sheet.hpp"}},
      {"xlsx", {"xlsx.hpp"}},
      // The masked copies of word-processor documents rewrite the packages and records in place.
      {"hwp",
       {"doc_text.hpp", "hidden_texts.hpp", "hwp.hpp", "hwp_records.hpp", "messages.hpp", "raw_deflate.hpp",
        "xml_scan.hpp", "zip_archive.hpp"}},
      {"records", {"char_row.hpp", "document_text.hpp", "marked_area.hpp", "records.hpp", "text_source.hpp"}},
      // What callers use: sessions, loaded models and `run_model`, OCR, detection settings, the
      // registry and model cards, the slots and loading into them, flattening and sharpness, and the
      // records those take and give. Deskew, classification, object detection, the benchmark, user
      // models and the runtime's own handles stay inside.
      {"engine",
       {"detection.hpp", "engine_state.hpp", "flatten.hpp", "model_card.hpp", "model_category.hpp",
        "model_loader.hpp", "model_output.hpp", "model_registry.hpp", "model_runner.hpp", "models_dir.hpp", "ocr.hpp",
        "onnx_engine.hpp", "page_ocr.hpp", "quality.hpp", "run_model.hpp", "session.hpp", "session_builder.hpp",
        "text_detection.hpp"}},
      {"pdf", {"image_pdf.hpp", "pdf.hpp"}},
      {"card", {"card.hpp"}},
      {"einvoice", {"einvoice.hpp"}},
      {"evidence", {"evidence.hpp"}},
      {"counter", {"counter_state.hpp", "counting.hpp", "day.hpp", "line.hpp"}},
      {"extract", {"extract.hpp", "pages.hpp"}},
      {"pii", {"ner.hpp", "pii.hpp", "pii_state.hpp", "rules.hpp", "scan_item.hpp", "text_mask.hpp"}},
      {"read", {"read.hpp"}},
      {"cutout", {"cutout.hpp", "focus_point.hpp"}},
      {"recognize", {"recognize.hpp"}},
      {"ai_ready", {"ai_ready.hpp"}},
      {"db", {"db.hpp", "sqlite.hpp"}},
      {"ledger", {"file_records.hpp", "ledger.hpp"}},
      {"blur", {"blur.hpp"}},
      {"camera", {"camera.hpp"}},
      {"batch", {}},
      {"mask", {}},
      {"mask_doc", {}},
      {"phone", {}},
      {"photo", {}},
      {"ready", {}},
      {"table", {}},
      {"command",
       {"app_context.hpp", "app_paths.hpp", "call.hpp", "edition.hpp", "feature_states.hpp", "fingerprint.hpp",
        "save_path.hpp", "settings.hpp"}},
      {"app", {"host.hpp"}},
      {"shell", {}},
  };
}

Layering project_layering() {
  const Folders floors = {"util", "image", "platform", "sheet", "xlsx", "hwp", "records", "engine"};
  auto with = [](Folders base, const Folders& more) {
    base.insert(more.begin(), more.end());
    return base;
  };
  Layering l;
  l.features = {"ai_ready", "batch", "blur", "camera", "card", "counter", "cutout", "db", "einvoice", "evidence",
                "extract", "ledger", "mask", "mask_doc", "pdf", "phone", "photo", "pii", "read", "ready", "recognize",
                "table"};
  l.talks_to_app = with(l.features, {"engine"});
  l.doors = project_doors();
  l.may_include = {
      {"util", {}},
      {"image", {"util"}},
      {"platform", {"util"}},
      {"sheet", {"util"}},
      {"xlsx", {"util"}},
      {"records", {"util"}},
      {"hwp", {"util"}},
      {"db", {"util"}},
      {"command", {"platform", "util"}},
      {"engine", {"db", "image", "platform", "records", "util"}},
      {"pdf", floors},
      {"ai_ready", with(floors, {"extract", "pii"})},
      {"batch", with(floors, {"db", "pdf", "recognize"})},
      {"blur", floors},
      {"camera", with(floors, {"counter", "db"})},
      {"card", floors},
      {"counter", floors},
      {"cutout", floors},
      {"einvoice", floors},
      {"evidence", floors},
      {"extract", with(floors, {"card"})},
      {"ledger", with(floors, {"card", "db", "einvoice", "evidence", "extract", "pdf", "recognize"})},
      {"mask", with(floors, {"ai_ready", "pdf", "pii", "read"})},
      {"mask_doc", with(floors, {"pii"})},
      {"phone", with(floors, {"db", "evidence", "ledger", "pdf"})},
      {"photo", with(floors, {"cutout"})},
      {"pii", floors},
      {"read", with(floors, {"pdf"})},
      {"ready", with(floors, {"ai_ready", "pdf", "pii", "read"})},
      {"recognize", with(floors, {"einvoice", "extract", "pdf"})},
      {"table", with(floors, {"pdf"})},
      {"app", with(floors, with(l.features, {"command"}))},
      {"shell", {"app", "command", "util"}},
  };
  return l;
}

// The headers app alone may include of a folder: its command handlers and its state.
bool is_app_door(const std::string& folder, const std::string& header) {
  return header == "commands.hpp" || header == folder + "_state.hpp";
}

// A folder's doors from `from`: its listed doors, and for app its command handlers and state.
bool is_public_header(const Layering& layering, const std::string& folder, const std::string& header,
                      const std::string& from) {
  const auto doors = layering.doors.find(folder);
  if (doors != layering.doors.end() && doors->second.contains(header)) return true;
  return from == "app" && is_app_door(folder, header);
}

// One of the folder's listed doors.
bool is_listed_door(const Layering& layering, const std::string& folder, const std::string& header) {
  const auto doors = layering.doors.find(folder);
  return doors != layering.doors.end() && doors->second.contains(header);
}

// Every include of a src/ folder that the layering does not allow, as "file: include (why)".
std::vector<std::string> layering_faults(const fs::path& src, const Layering& layering) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"/]+)/([^"]+)")re");
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(src)) {
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  }
  std::vector<std::string> faults;
  for (const std::string& folder : folders) {
    const auto allowed = layering.may_include.find(folder);
    if (allowed == layering.may_include.end()) {
      faults.push_back(folder + "/: a folder the layering table does not know");
      continue;
    }
    if (!layering.doors.contains(folder)) faults.push_back(folder + "/: a folder the doors table does not know");
    for (const auto& entry : fs::recursive_directory_iterator(src / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".hpp" && ext != ".cpp")) continue;
      const std::string file = fs::relative(entry.path(), src).generic_string();
      const std::string inner = fs::relative(entry.path(), src / folder).generic_string();
      std::ifstream in(entry.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line)) {
        if (!std::regex_search(line, m, include_line)) continue;
        const std::string target = m[1];
        const std::string header = m[2];
        const std::string where = file + ": " + target + "/" + header;
        if (target == folder) {
          if (is_listed_door(layering, folder, inner) && !is_listed_door(layering, folder, header)) {
            faults.push_back(where + " (a public header of " + folder + "/ shows a private one)");
          }
          continue;
        }
        if (!folders.contains(target)) continue;  // generated
        if (target == "command" && layering.talks_to_app.contains(folder)) {
          if (entry.path().filename() != "commands.cpp") faults.push_back(where + " (only commands.cpp may include command/)");
          continue;
        }
        if (!allowed->second.contains(target)) {
          faults.push_back(where + " (" + folder + "/ may not include " + target + "/)");
        } else if (!is_public_header(layering, target, header, folder)) {
          faults.push_back(where + " (not a public header of " + target + "/)");
        }
      }
    }
  }
  return faults;
}

// Every listed door that is not a header of its folder: a door moved or removed stays listed no
// longer than the change that moves it.
std::vector<std::string> missing_doors(const fs::path& src, const Layering& layering) {
  std::vector<std::string> missing;
  for (const auto& [folder, doors] : layering.doors) {
    for (const std::string& door : doors) {
      if (!fs::is_regular_file(src / folder / door)) missing.push_back(folder + "/" + door);
    }
  }
  return missing;
}

TEST(Layering, SourceIncludesFollowTheFloors) {
  const auto faults = layering_faults(VELMORA_SOURCE_DIR, project_layering());
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

TEST(Layering, EveryListedDoorIsAHeaderOfItsFolder) {
  for (const std::string& door : missing_doors(VELMORA_SOURCE_DIR, project_layering())) {
    ADD_FAILURE() << door << ": listed as a door, but no such header";
  }
}

// The check itself, on a small tree with one wrong include of each kind.
TEST(Layering, FindsEveryKindOfWrongInclude) {
  testing::TempDir dir;
  const fs::path src = dir.path() / "src";
  auto write = [&](const std::string& file, const std::string& text) {
    fs::create_directories((src / file).parent_path());
    std::ofstream(src / file) << text;
  };
  write("util/log.cpp", "#include \"util/log.hpp\"\n#include \"image/image.hpp\"\n");
  write("image/image.hpp", "#include \"util/log.hpp\"\n#include <vector>\n");
  write("command/call.hpp", "#include \"util/json.hpp\"\n");
  write("photo/photo_run.cpp", "#include \"command/settings.hpp\"\n#include \"cutout/mask.hpp\"\n");
  write("photo/commands.cpp", "#include \"command/call.hpp\"\n#include \"cutout/cutout.hpp\"\n");
  write("cutout/cutout.hpp", "#include \"photo/photo.hpp\"\n");
  write("app/command_table.cpp", "#include \"photo/commands.hpp\"\n#include \"photo/geometry.hpp\"\n");
  write("app/features.cpp", "#include \"edition_config.hpp\"\n#include \"photo/photo_state.hpp\"\n");
  write("stray/x.cpp", "#include \"util/log.hpp\"\n");
  write("stray2/x.cpp", "#include \"util/log.hpp\"\n");
  write("engine/ocr.hpp", "#include \"engine/session.hpp\"\n#include \"engine/ort_api.hpp\"\n");
  write("engine/ocr.cpp", "#include \"engine/ort_api.hpp\"\n");
  write("read/read.cpp", "#include \"engine/ocr.hpp\"\n#include \"engine/deskew.hpp\"\n");
  write("pii/rules.hpp", "#include \"pii/pii.hpp\"\n#include \"pii/rule_table.hpp\"\n");
  write("photo/commands.hpp", "#include \"photo/preset.hpp\"\n");  // app's door: it may
  write("ledger/file_records.hpp", "#include \"ledger/watch.hpp\"\n");
  write("mask/mask.hpp", "#include \"pii/rules.hpp\"\n#include \"pii/regions.hpp\"\n");

  Layering layering = project_layering();
  layering.may_include["stray2"] = {"util"};  // on a floor, but with no doors listed
  const std::vector<std::string> faults = layering_faults(src, layering);
  const std::set<std::string> found(faults.begin(), faults.end());
  EXPECT_EQ(found, (std::set<std::string>{
                       "app/command_table.cpp: photo/geometry.hpp (not a public header of photo/)",
                       "cutout/cutout.hpp: photo/photo.hpp (cutout/ may not include photo/)",
                       "engine/ocr.hpp: engine/ort_api.hpp (a public header of engine/ shows a private one)",
                       "mask/mask.hpp: pii/regions.hpp (not a public header of pii/)",
                       "ledger/file_records.hpp: ledger/watch.hpp (a public header of ledger/ shows a private one)",
                       "pii/rules.hpp: pii/rule_table.hpp (a public header of pii/ shows a private one)",
                       "photo/photo_run.cpp: command/settings.hpp (only commands.cpp may include command/)",
                       "photo/photo_run.cpp: cutout/mask.hpp (not a public header of cutout/)",
                       "read/read.cpp: engine/deskew.hpp (not a public header of engine/)",
                       "stray/: a folder the layering table does not know",
                       "stray2/: a folder the doors table does not know",
                       "util/log.cpp: image/image.hpp (util/ may not include image/)",
                   }));
}

}  // namespace
}  // namespace velmora
