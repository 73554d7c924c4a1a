#pragma once
// Whether a masked copy still holds a value it was meant to hide, anywhere in the file: every ZIP
// entry of an HWPX package, or every stream of an HWP 5 compound file as olefile reads it (body
// sections and DocInfo inflated when the file header says they are compressed). Also every file an
// output folder holds (Markdown, JSON, JSON Lines, reports, and the entries of its workbooks), and
// every output of one document held against the same values. A masked PDF holds no text: what a
// reader can still read of it is the source's text where the copy's picture does not black it out.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hwp/raw_deflate.hpp"
#include "mask_doc/mask_doc.hpp"
#include "support/hwp_builder.hpp"
#include "support/hwpx_builder.hpp"
#include "support/independent_readers.hpp"
#include "support/run_program.hpp"
#include "util/text.hpp"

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

// One glyph of a source PDF: its character and its em box in points, origin top-left.
struct PdfGlyph {
  char32_t c = 0;
  double left = 0, top = 0, right = 0, bottom = 0;
};

// The glyphs of each line of each page of a PDF written by pdf_glyphs (Hangul a whole em wide, the
// rest half, the same letter spacing after each character of a word), as poppler's `pdftotext
// -bbox` finds its words: the words of a line (one top and bottom) left to right, each cut into
// its characters by that model.
inline std::vector<std::vector<std::vector<PdfGlyph>>> pdf_glyph_lines(const std::filesystem::path& pdf,
                                                                     std::string* error) {
  const ProgramRun run = run_program({"/usr/bin/pdftotext", "-bbox", pdf.string(), "-"});
  if (run.exit_code != 0) {
    *error = "pdftotext refused " + pdf.string();
    return {};
  }
  const auto attribute = [](std::string_view tag, std::string_view name) {
    const std::size_t at = tag.find(std::string(name) + "=\"");
    return at == std::string_view::npos ? 0.0 : std::stod(std::string(tag.substr(at + name.size() + 2)));
  };
  std::vector<std::vector<std::vector<PdfGlyph>>> pages;
  std::vector<std::vector<PdfGlyph>> words;
  const auto close_page = [&] {
    std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) {
      return a.front().top != b.front().top ? a.front().top < b.front().top : a.front().left < b.front().left;
    });
    std::vector<std::vector<PdfGlyph>> lines;
    for (auto& w : words) {
      if (lines.empty() || lines.back().front().top != w.front().top || lines.back().front().bottom != w.front().bottom) {
        lines.emplace_back();
      }
      lines.back().insert(lines.back().end(), w.begin(), w.end());
    }
    pages.push_back(std::move(lines));
    words.clear();
  };
  std::istringstream in(run.output);
  bool open = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("<page ") != std::string::npos) {
      if (open) close_page();
      open = true;
      continue;
    }
    const std::size_t tag_end = line.find('>');
    if (line.find("<word ") == std::string::npos || tag_end == std::string::npos) continue;
    std::string word = line.substr(tag_end + 1, line.rfind("</word>") - tag_end - 1);
    for (const auto& [entity, c] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}}) {
      word = text::replace_all(word, entity, c);
    }
    const std::string_view tag(line.data(), tag_end);
    const double x1 = attribute(tag, "xMin"), y1 = attribute(tag, "yMin");
    const double x2 = attribute(tag, "xMax"), y2 = attribute(tag, "yMax");
    const double size = y2 - y1;
    std::vector<char32_t> chars;
    for (std::size_t pos = 0; pos < word.size();) chars.push_back(text::next_code_point(word, pos).value_or(U'?'));
    if (chars.empty() || size <= 0) continue;
    const auto advance = [](char32_t c) { return c >= 0x1100 ? 1.0 : 0.5; };
    double ems = 0;
    for (const char32_t c : chars) ems += advance(c);
    const double spacing = chars.size() > 1 ? ((x2 - x1) / size - ems) / static_cast<double>(chars.size() - 1) : 0;
    std::vector<PdfGlyph> glyphs;
    double x = x1;
    for (const char32_t c : chars) {
      glyphs.push_back({c, x, y1, x + advance(c) * size, y2});
      x += (advance(c) + spacing) * size;
    }
    words.push_back(std::move(glyphs));
  }
  if (open) close_page();
  return pages;
}

// What a reader can still read of a masked copy of a PDF written by pdf_glyphs: one part per page,
// its lines of source text with every character whose glyph the copy, drawn by poppler's
// pdftoppm, blacks out written as '*'. A glyph is blacked out when no pixel of the middle of its
// box (three fifths across, three tenths down) is light. Empty, with the reason in `error`, when a
// tool refuses a file.
inline CopyParts pdf_copy_readable(const std::filesystem::path& source, const std::filesystem::path& copy,
                                   const std::filesystem::path& work, std::string* error) {
  const auto pages = pdf_glyph_lines(source, error);
  if (!error->empty()) return {};
  constexpr int kDpi = 144;
  constexpr double kScale = kDpi / 72.0;
  std::filesystem::create_directories(work);
  if (run_program({"/usr/bin/pdftoppm", "-r", std::to_string(kDpi), "-gray", copy.string(), (work / "page").string()})
          .exit_code != 0) {
    *error = "pdftoppm refused " + copy.string();
    return {};
  }
  std::vector<std::filesystem::path> pictures;
  for (const auto& e : std::filesystem::directory_iterator(work)) {
    if (e.path().extension() == ".pgm") pictures.push_back(e.path());
  }
  std::sort(pictures.begin(), pictures.end());
  if (pictures.size() != pages.size()) {
    *error = "the copy has " + std::to_string(pictures.size()) + " pages, the source " + std::to_string(pages.size());
    return {};
  }
  CopyParts parts;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    std::ifstream in(pictures[p], std::ios::binary);
    std::string magic;
    std::size_t width = 0, height = 0, most = 0;
    in >> magic >> width >> height >> most;
    in.get();
    std::vector<unsigned char> grey(width * height);
    in.read(reinterpret_cast<char*>(grey.data()), static_cast<std::streamsize>(grey.size()));
    const auto hidden = [&](const PdfGlyph& g) {
      const double w = g.right - g.left, h = g.bottom - g.top;
      const auto x1 = static_cast<std::size_t>((g.left + 0.2 * w) * kScale), x2 = static_cast<std::size_t>((g.right - 0.2 * w) * kScale);
      const auto y1 = static_cast<std::size_t>((g.top + 0.35 * h) * kScale), y2 = static_cast<std::size_t>((g.bottom - 0.35 * h) * kScale);
      for (std::size_t y = y1; y <= y2 && y < height; ++y) {
        for (std::size_t x = x1; x <= x2 && x < width; ++x) {
          if (grey[y * width + x] > 128) return false;
        }
      }
      return true;
    };
    std::string readable;
    for (const auto& line : pages[p]) {
      for (const PdfGlyph& g : line) {
        if (hidden(g)) {
          readable += '*';
        } else {
          text::append_utf8(readable, g.c);
        }
      }
      readable += '\n';
    }
    parts.emplace_back("page " + std::to_string(p + 1), std::move(readable));
  }
  return parts;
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

// "{word}: not shown by {output}" for each header or label some output no longer shows as it stands
// (a finding starred it, or the reading broke it).
inline std::vector<std::string> hidden_by_outputs(const std::vector<DocOutput>& outputs,
                                                  const std::vector<std::string>& words) {
  std::vector<std::string> found;
  for (const std::string& word : words) {
    for (const DocOutput& output : outputs) {
      if (leaked_secrets(output.parts, {word}).empty()) found.push_back(word + ": not shown by " + output.name);
    }
  }
  return found;
}

}  // namespace velmora::testing
