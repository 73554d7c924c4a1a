#pragma once
// Readers written by others, used to check what our builders and rewriters produce: Python's
// olefile for compound files, Info-ZIP's unzip for archives.
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.hpp"

namespace velmora::testing {

struct OleDump {
  int sector_size = 0;
  std::string root_class_id;                           // as olefile prints it
  std::vector<std::string> storages;                   // paths joined by '/', in listing order
  std::map<std::string, std::vector<std::uint8_t>> streams;
};

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Every storage and stream as olefile reads them (strict about incorrect structures); nullopt with
// the reason in `error` when it refuses the file.
inline std::optional<OleDump> olefile_dump(const std::filesystem::path& file, std::string* error = nullptr) {
  static const char* const kScript = R"(import sys, olefile
o = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
print("sector\t%d" % o.sectorsize)
print("clsid\t%s" % o.root.clsid)
for e in o.listdir(streams=True, storages=True):
    p = "/".join(e)
    if o.get_type(e) == olefile.STGTY_STORAGE:
        print("storage\t" + p)
    else:
        print("stream\t%s\t%s" % (p, o.openstream(e).read().hex()))
)";
  const ProgramRun run = run_program({"/usr/bin/python3", "-c", kScript, file.string()});
  if (run.exit_code != 0) {
    if (error != nullptr) *error = "olefile refused the file (exit " + std::to_string(run.exit_code) + ")";
    return std::nullopt;
  }
  OleDump dump;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string f; std::getline(parts, f, '\t');) fields.push_back(f);
    if (fields.size() == 2 && fields[0] == "sector") dump.sector_size = std::stoi(fields[1]);
    if (fields.size() == 2 && fields[0] == "clsid") dump.root_class_id = fields[1];
    if (fields.size() == 2 && fields[0] == "storage") dump.storages.push_back(fields[1]);
    if (fields[0] == "stream" && fields.size() >= 2) {
      std::vector<std::uint8_t> bytes;
      const std::string hex = fields.size() == 3 ? fields[2] : "";
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
      dump.streams[fields[1]] = std::move(bytes);
    }
  }
  return dump;
}

// True when "unzip -t" finds every entry whole (CRCs included).
inline bool unzip_tests_ok(const std::filesystem::path& file) {
  return run_program({"unzip", "-t", "-q", file.string()}).exit_code == 0;
}

}  // namespace velmora::testing
