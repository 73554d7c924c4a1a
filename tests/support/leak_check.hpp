#pragma once
// Whether a masked copy still holds a value it was meant to hide, anywhere in the file: every ZIP
// entry of an HWPX package, or every stream of an HWP 5 compound file as olefile reads it (body
// sections and DocInfo inflated when the file header says they are compressed). Also every file an
// output folder holds (Markdown, JSON, JSON Lines, reports, and the entries of its workbooks), and
// every output of one document held against the same values.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hwp/raw_deflate.hpp"
#include "mask_doc/mask_doc.hpp"
#include "support/hwp_builder.hpp"
#include "support/hwpx_builder.hpp"
#include "support/independent_readers.hpp"

namespace velmora::testing {

using CopyParts = std::vector<std::pair<std::string, std::string>>;  // part name, plain bytes

// Every part of the file; empty with the reason in `error` when it cannot be read.
inline CopyParts copy_parts(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K') {
    auto entries = read_zip_entries(bytes);
    if (entries.empty()) *error = "libzip refused the package";
    return entries;
  }
  const auto dump = olefile_dump(file, error);
  if (!dump) return {};
  constexpr std::size_t kPropertiesAt = 36;  // after the signature and the version
  const auto header = dump->streams.find("FileHeader");
  const bool compressed = header != dump->streams.end() && header->second.size() > kPropertiesAt &&
                          (header->second[kPropertiesAt] & 1) != 0;
  CopyParts parts;
  for (const auto& [name, stored] : dump->streams) {
    std::vector<std::uint8_t> data = stored;
    if (compressed && (name.starts_with("BodyText/") || name == "DocInfo")) {
      auto plain = hwp::detail::raw_inflate(stored, mask_doc::kMaxSectionBytes);
      if (!plain) {
        *error = name + " does not inflate";
        return {};
      }
      data = std::move(*plain);
    }
    parts.emplace_back(name, std::string(data.begin(), data.end()));
  }
  return parts;
}

// The plain bytes of one part; empty when there is no such part.
inline std::string copy_part(const CopyParts& parts, std::string_view name) {
  for (const auto& [n, data] : parts) {
    if (n == name) return data;
  }
  return {};
}

// The text with every SHA-256 digest (64 hex digits in a row) blanked: records name their source
// file by its digest, and a digest holds a secret's digits by chance now and then (the fixtures'
// workbooks carry the time they were written, so their digest changes from run to run).
inline std::string without_digests(std::string text) {
  constexpr std::size_t kDigestLength = 64;
  std::size_t run = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '\0';
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      ++run;
      continue;
    }
    if (run == kDigestLength) text.replace(i - run, run, run, '#');
    run = 0;
  }
  return text;
}

// "{part}: {secret} (UTF-8)" or "(UTF-16LE)" for every secret found in a part; embedded pictures
// (BinData) are carried over as they are and not looked into, nor are digests of files.
inline std::vector<std::string> leaked_secrets(const CopyParts& parts, const std::vector<std::string>& secrets) {
  std::vector<std::string> found;
  for (const auto& [name, stored] : parts) {
    if (name.starts_with("BinData/")) continue;
    const std::string data = without_digests(stored);
    for (const std::string& secret : secrets) {
      const auto wide = utf16le_bytes(utf16(secret));
      const std::string_view wide_view(reinterpret_cast<const char*>(wide.data()), wide.size());
      if (data.find(secret) != std::string::npos) found.push_back(name + ": " + secret + " (UTF-8)");
      if (data.find(wide_view) != std::string::npos) found.push_back(name + ": " + secret + " (UTF-16LE)");
    }
  }
  return found;
}

// Every file under `folder` as parts named "{file}" or, for workbooks and other ZIP packages, one
// per entry "{file}!{entry}".
inline CopyParts folder_parts(const std::filesystem::path& folder) {
  CopyParts parts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string name = entry.path().lexically_relative(folder).string();
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] == 'K') {
      for (auto& [part, data] : read_zip_entries(bytes)) parts.emplace_back(name + "!" + part, std::move(data));
    } else {
      parts.emplace_back(name, std::string(bytes.begin(), bytes.end()));
    }
  }
  return parts;
}

// "{file}!{part}: {secret} …" for every secret found in any file under `folder`, workbooks and other
// ZIP packages read entry by entry.
inline std::vector<std::string> folder_leaks(const std::filesystem::path& folder,
                                             const std::vector<std::string>& secrets) {
  return leaked_secrets(folder_parts(folder), secrets);
}

// One output of a document: the masked copy, a folder of records, a preview's reply.
struct DocOutput {
  std::string name;
  CopyParts parts;
};

// Every output of one document held against the same findings, the values it was meant to hide:
// "{secret}: kept in {output} ({part}), …; hidden in {output}, …" for each value some output still
// holds, so a value one output hides and another keeps shows both sides.
inline std::vector<std::string> kept_by_outputs(const std::vector<DocOutput>& outputs,
                                                const std::vector<std::string>& secrets) {
  std::vector<std::string> found;
  for (const std::string& secret : secrets) {
    std::string kept;
    std::string hidden;
    for (const DocOutput& output : outputs) {
      const auto leaks = leaked_secrets(output.parts, {secret});
      std::string& list = leaks.empty() ? hidden : kept;
      if (!list.empty()) list += ", ";
      list += output.name;
      if (!leaks.empty()) list += " (" + leaks.front() + ")";
    }
    if (!kept.empty()) found.push_back(secret + ": kept in " + kept + "; hidden in " + (hidden.empty() ? "none" : hidden));
  }
  return found;
}

}  // namespace velmora::testing
