#pragma once
// Builds HWP 5 files in memory for tests, benchmarks and sample files: a compound file with the
// file header, DocInfo, BodyText sections of records (paragraph headers 66, paragraph texts 67,
// control headers 71), BinData, DocHistory, previews and a summary stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hwp/raw_deflate.hpp"
#include "mask_doc/compound_file.hpp"
#include "util/text.hpp"

namespace velmora::testing {

using HwpBytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kHwpCompressed = 1u << 0;
inline constexpr std::uint32_t kHwpPassword = 1u << 1;
inline constexpr std::uint32_t kHwpDistribution = 1u << 2;

inline std::u16string utf16(std::string_view utf8) {
  std::u16string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t c = text::next_code_point(utf8, pos).value_or(U'\uFFFD');
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

inline HwpBytes utf16le_bytes(std::u16string_view units) {
  HwpBytes out;
  for (const char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

inline void put_u32(HwpBytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One record; data of 4095 bytes or more takes the extended size word.
inline HwpBytes hwp_record(std::uint32_t tag, std::uint32_t level, const HwpBytes& data) {
  HwpBytes out;
  const bool extended = data.size() >= 4095;
  put_u32(out, tag | (level << 10) | ((extended ? 4095u : static_cast<std::uint32_t>(data.size())) << 20));
  if (extended) put_u32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// An inline or extended control of eight code units: the code, six parameter units, the code.
inline std::u16string hwp_control(char16_t code, std::string_view id = "    ") {
  std::u16string units(8, u'\0');
  units[0] = code;
  units[1] = static_cast<char16_t>(id[3] | (id[2] << 8));
  units[2] = static_cast<char16_t>(id[1] | (id[0] << 8));
  units[7] = code;
  return units;
}

// Paragraph header (of paragraph shape `shape`) and paragraph text (the units, then the paragraph
// break 13).
inline HwpBytes hwp_paragraph(std::u16string units, std::uint32_t level = 0, std::uint16_t shape = 0) {
  units.push_back(u'\r');
  HwpBytes header(22, 0);
  header[0] = static_cast<std::uint8_t>(units.size());
  header[8] = static_cast<std::uint8_t>(shape & 0xFF);
  header[9] = static_cast<std::uint8_t>(shape >> 8);
  HwpBytes out = hwp_record(66, level, header);
  const HwpBytes text = hwp_record(67, level + 1, utf16le_bytes(units));
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

inline HwpBytes hwp_text_paragraph(std::string_view utf8) { return hwp_paragraph(utf16(utf8)); }

inline void put_u16(HwpBytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

inline std::uint32_t hwp_control_id(std::string_view id) {
  return (std::uint32_t(std::uint8_t(id[0])) << 24) | (std::uint32_t(std::uint8_t(id[1])) << 16) |
         (std::uint32_t(std::uint8_t(id[2])) << 8) | std::uint8_t(id[3]);
}

// A field (hyperlink "%hlk", memo "%%me", ...): field start control in the text, then the field's
// control header carrying the command text.
inline HwpBytes hwp_field_paragraph(std::string_view id, std::string_view text, const std::u16string& command) {
  std::u16string units = hwp_control(3, id) + utf16(text) + hwp_control(4, id);
  HwpBytes out = hwp_paragraph(units);
  HwpBytes ctrl;
  put_u32(ctrl, hwp_control_id(id));
  put_u32(ctrl, 0);  // properties
  ctrl.push_back(0);
  put_u16(ctrl, static_cast<std::uint32_t>(command.size()));
  const HwpBytes command_bytes = utf16le_bytes(command);
  ctrl.insert(ctrl.end(), command_bytes.begin(), command_bytes.end());
  put_u32(ctrl, 1);  // field id
  const HwpBytes record = hwp_record(71, 1, ctrl);
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

inline HwpBytes hwp_link_paragraph(std::string_view text, std::string_view target) {
  return hwp_field_paragraph("%hlk", text, utf16(target) + u";1;0;0;");
}

// An object (picture or shape "gso ", table "tbl ", equation "eqed") anchored in a paragraph: its
// control in the text, then its control header with the common object properties, the description
// (alt text) last.
inline HwpBytes hwp_object_paragraph(std::string_view description, std::string_view id = "gso ") {
  HwpBytes out = hwp_paragraph(hwp_control(11, id));
  HwpBytes ctrl;
  put_u32(ctrl, hwp_control_id(id));
  ctrl.resize(44, 0);  // properties, offsets, size, z-order, margins, instance id, page-break rule
  const std::u16string units = utf16(description);
  put_u16(ctrl, static_cast<std::uint32_t>(units.size()));
  const HwpBytes text = utf16le_bytes(units);
  ctrl.insert(ctrl.end(), text.begin(), text.end());
  const HwpBytes record = hwp_record(71, 1, ctrl);
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

struct HwpStreamItem {
  mask_doc::detail::StreamPath path;
  HwpBytes data;
};

struct HwpFile {
  std::uint32_t properties = kHwpCompressed;
  bool file_header = true;
  std::size_t file_header_size = 256;
  std::string signature = "HWP Document File";
  std::uint16_t version = 3;  // compound-file version: 3 (512-byte sectors) or 4 (4096)
  mask_doc::detail::ClassId class_id{};
  std::vector<std::pair<std::string, HwpBytes>> sections;  // "Section0", plain records
  HwpBytes doc_info;                                       // records after the document properties
  std::vector<std::pair<std::string, HwpBytes>> bindata;   // "BIN0001.png", bytes
  bool doc_history = false;
  std::optional<std::u16string> preview_text;
  std::optional<HwpBytes> preview_image;
  std::optional<HwpBytes> summary;
  std::vector<HwpStreamItem> extra;  // streams added last, storages created as needed
};

inline HwpBytes hwp_body_stream(const HwpFile& file, const HwpBytes& plain) {
  if ((file.properties & kHwpCompressed) == 0) return plain;
  auto deflated = hwp::detail::raw_deflate(plain, 9);
  if (!deflated) std::abort();
  return std::move(*deflated);
}

inline HwpBytes build_hwp(const HwpFile& file) {
  using mask_doc::detail::StreamPath;
  auto writer = mask_doc::detail::CfbWriter::create(file.version, file.class_id);
  if (!writer) std::abort();
  std::vector<StreamPath> storages;
  const auto storage = [&](const StreamPath& path) {
    for (std::size_t n = 1; n <= path.size(); ++n) {
      const StreamPath prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(n));
      if (std::find(storages.begin(), storages.end(), prefix) != storages.end()) continue;
      storages.push_back(prefix);
      if (!writer->add_storage(prefix)) std::abort();
    }
  };
  const auto stream = [&](const StreamPath& path, const HwpBytes& data) {
    storage(StreamPath(path.begin(), path.end() - 1));
    if (!writer->add_stream(path, data)) std::abort();
  };
  HwpBytes header(file.file_header_size, 0);
  for (std::size_t i = 0; i < file.signature.size() && i < header.size(); ++i) {
    header[i] = static_cast<std::uint8_t>(file.signature[i]);
  }
  if (header.size() >= 40) {
    const std::uint32_t version = 0x05000300;
    for (int i = 0; i < 4; ++i) {
      header[32 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(version >> (8 * i));
      header[36 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(file.properties >> (8 * i));
    }
  }
  if (file.file_header) stream({"FileHeader"}, header);
  HwpBytes doc_info = hwp_record(16, 0, HwpBytes(26, 0));
  doc_info.insert(doc_info.end(), file.doc_info.begin(), file.doc_info.end());
  stream({"DocInfo"}, hwp_body_stream(file, doc_info));
  for (const auto& [name, records] : file.sections) stream({"BodyText", name}, hwp_body_stream(file, records));
  for (const auto& [name, data] : file.bindata) stream({"BinData", name}, data);
  if (file.doc_history) {
    stream({"DocHistory", "VersionLog0"}, HwpBytes{'o', 'l', 'd'});
    stream({"DocHistory", "VersionLog1"}, HwpBytes{'o', 'l', 'd', '2'});
  }
  if (file.preview_text) stream({"PrvText"}, utf16le_bytes(*file.preview_text));
  if (file.preview_image) stream({"PrvImage"}, *file.preview_image);
  if (file.summary) stream({"\005HwpSummaryInformation"}, *file.summary);
  for (const HwpStreamItem& item : file.extra) stream(item.path, item.data);
  auto bytes = writer->finish();
  if (!bytes) std::abort();
  return std::move(*bytes);
}

}  // namespace velmora::testing
