/*
 * Turns plain text and raw markup into the bytes of an HWPX package, and reads an archive's
 * entries back for comparison. The markup helpers nest from the inside out: escaped text goes into
 * a run, runs into a paragraph, paragraphs into a section, and the caller puts the finished
 * section XML into a package description. The package builder lays that out as an ordered list of
 * zip items, which the zip writer turns into bytes without touching the disk. The functions share
 * no state; writing aborts the process on a failed step it checks, while reading returns what it
 * could get.
 */
#pragma once
// Builds HWPX packages in memory for tests, benchmarks and sample files: a stored "mimetype"
// first, then the header, the section parts, the package metadata, previews, BinData pictures and
// the manifest, written through libzip.
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::testing {

// One archive entry. A directory's name must end in a slash, and its data and deflate flag are
// ignored.
struct ZipItem {
  std::string name;
  std::string data;
  bool deflate = true;
  bool directory = false;
  std::uint32_t unix_mode = 0;      // external attributes (Unix mode << 16) when set
  std::string extra_field;          // one extra field of id 0x6A6B when set
  // Unset means one fixed time rather than the current one.
  std::optional<std::time_t> mtime;
};

// Entries keep the order of the items. A name that occurs twice makes libzip refuse the second
// one, which aborts.
inline std::vector<std::uint8_t> write_zip(const std::vector<ZipItem>& items) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) std::abort();
  // Closing the archive drops its reference to the buffer; this extra one keeps the written bytes
  // readable afterwards.
  zip_source_keep(buffer);
  for (const ZipItem& item : items) {
    zip_int64_t index = 0;
    if (item.directory) {
      // The last character is cut because libzip adds the slash itself: "BinData/" goes in as
      // "BinData" and is stored as "BinData/".
      index = zip_dir_add(archive, item.name.substr(0, item.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The final 0 leaves ownership here: libzip only points at the item's data and reads it on
      // closing, so the items must stay unchanged until then.
      zip_source_t* src = zip_source_buffer(archive, item.data.data(), item.data.size(), 0);
      index = zip_file_add(archive, item.name.c_str(), src, ZIP_FL_ENC_UTF_8);
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), item.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    if (index < 0) std::abort();
    const auto i = static_cast<zip_uint64_t>(index);
    zip_file_set_mtime(archive, i, item.mtime.value_or(std::time_t{1700000000}), 0);
    // The mode sits in the upper 16 bits of the attributes: 0100644 is 0x81A4 and becomes
    // 0x81A40000.
    if (item.unix_mode != 0) zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, item.unix_mode << 16);
    if (!item.extra_field.empty()) {
      // Goes into both the local header and the central directory. The length is cut to 16 bits,
      // so the field must stay below 65536 bytes.
      zip_file_extra_field_set(archive, i, 0x6A6B, ZIP_EXTRA_FIELD_NEW,
                               reinterpret_cast<const zip_uint8_t*>(item.extra_field.data()),
                               static_cast<zip_uint16_t>(item.extra_field.size()), ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
    }
  }
  // The compressing and writing happen here, so errors in an item's data surface only now.
  if (zip_close(archive) != 0) std::abort();
  std::vector<std::uint8_t> out;
  // Reads the finished archive from its start in chunks, until a read gives 0 at the end or a
  // negative error.
  zip_source_open(buffer);
  std::uint8_t chunk[65536];
  for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) out.insert(out.end(), chunk, chunk + n);
  zip_source_close(buffer);
  // Gives back the reference kept above, which frees the buffer.
  zip_source_free(buffer);
  return out;
}

// Every entry of an archive, inflated, in the order of its central directory (empty when libzip
// cannot open it).
inline std::vector<std::pair<std::string, std::string>> read_zip_entries(const std::vector<std::uint8_t>& zip) {
  std::vector<std::pair<std::string, std::string>> entries;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  zip_t* archive = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // A failed open leaves the source with the caller; after a successful one the archive owns it.
    zip_source_free(src);
    return entries;
  }
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    // The names refer into the new element, so appending to the data fills the vector directly. An
    // entry that cannot be opened stays listed with empty data.
    auto& [name, data] = entries.emplace_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0), "");
    if (zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
      char buf[65536];
      for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;) data.append(buf, static_cast<std::size_t>(n));
      zip_fclose(f);
    }
  }
  // Closes without writing anything back and frees the source too.
  zip_discard(archive);
  return entries;
}

// Works character by character, so its own ampersands are not escaped twice, though entities
// already in the input are. Double quotes are covered for attribute values; single quotes pass
// unchanged.
inline std::string xml_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// One run holding `text` (escaped) as its hp:t.
inline std::string hwpx_run(std::string_view text) {
  return "<hp:run charPrIDRef=\"0\"><hp:t>" + xml_escape(text) + "</hp:t></hp:run>";
}

// A paragraph around raw run markup, of paragraph shape `para_pr`.
inline std::string hwpx_para(std::string_view runs, unsigned para_pr = 0) {
  return "<hp:p id=\"0\" paraPrIDRef=\"" + std::to_string(para_pr) + "\" styleIDRef=\"0\">" + std::string(runs) +
         "</hp:p>";
}

inline std::string hwpx_text_para(std::string_view text) { return hwpx_para(hwpx_run(text)); }

// A paragraph whose text is a hyperlink to `target`.
inline std::string hwpx_link_para(std::string_view text, std::string_view target) {
  // Field start, shown text and field end share one run, paired by the id 1, which is the same in
  // every link paragraph.
  return hwpx_para("<hp:run charPrIDRef=\"0\"><hp:ctrl><hp:fieldBegin id=\"1\" type=\"HYPERLINK\" name=\"\">"
                   "<hp:parameters count=\"1\" name=\"\"><hp:stringParam name=\"Command\">" +
                   xml_escape(target) + ";1;0;0;</hp:stringParam></hp:parameters></hp:fieldBegin></hp:ctrl>"
                   "<hp:t>" + xml_escape(text) + "</hp:t><hp:ctrl><hp:fieldEnd beginIDRef=\"1\"/></hp:ctrl></hp:run>");
}

// A one-cell table paragraph whose cell holds `cell_text`, followed by `after` in the holder.
inline std::string hwpx_table_para(std::string_view cell_text, std::string_view after) {
  // The cell text is a whole paragraph nested inside the outer one's first run; the text after the
  // table is a second run.
  return hwpx_para("<hp:run charPrIDRef=\"0\"><hp:tbl rowCnt=\"1\" colCnt=\"1\"><hp:tr><hp:tc><hp:subList>" +
                   hwpx_text_para(cell_text) + "</hp:subList></hp:tc></hp:tr></hp:tbl></hp:run>" + hwpx_run(after));
}

// Declares the prefixes the paragraph helpers use. The paragraphs go in unescaped and must already
// be markup.
inline std::string hwpx_section_xml(std::string_view paragraphs) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"
         "<hs:sec xmlns:hs=\"http://www.hancom.co.kr/hwpml/2011/section\" "
         "xmlns:hp=\"http://www.hancom.co.kr/hwpml/2011/paragraph\">" +
         std::string(paragraphs) + "</hs:sec>";
}

// Entry names are used as given, so they must include their folder.
struct HwpxPackage {
  std::vector<std::pair<std::string, std::string>> sections;  // entry name, whole XML
  std::optional<std::string> preview_text;                    // "Preview/PrvText.txt"
  std::vector<std::pair<std::string, std::string>> previews;  // "Preview/..." pictures
  std::vector<std::pair<std::string, std::string>> bindata;   // "BinData/..." entries
  std::string title;                                          // package metadata
  std::string creator;
  std::string header_xml;  // "Contents/header.xml"; an empty head when not set
};

inline std::vector<std::uint8_t> build_hwpx(const HwpxPackage& package) {
  std::vector<ZipItem> items;
  items.push_back({.name = "mimetype", .data = "application/hwp+zip", .deflate = false});
  // The one entry here with a Unix mode and an extra field.
  items.push_back({.name = "version.xml",
                   .data = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><hv:HCFVersion/>",
                   .unix_mode = 0100644,
                   .extra_field = "kept"});
  items.push_back({.name = "Contents/header.xml",
                   .data = package.header_xml.empty() ? "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><hh:head/>"
                                                      : package.header_xml});
  std::string manifest_items;
  for (const auto& [name, xml] : package.sections) {
    items.push_back({.name = name, .data = xml});
    // Only sections are listed in the manifest, in their given order; the name goes in unescaped.
    manifest_items += "<opf:item href=\"" + name + "\" media-type=\"application/xml\"/>";
  }
  items.push_back({.name = "Contents/content.hpf",
                   .data = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"
                           "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf/\"><opf:metadata><opf:title>" +
                           xml_escape(package.title) +
                           "</opf:title><opf:language>ko</opf:language><opf:meta name=\"creator\" content=\"text\">" +
                           xml_escape(package.creator) + "</opf:meta></opf:metadata><opf:manifest>" + manifest_items +
                           "</opf:manifest></opf:package>"});
  if (package.preview_text) items.push_back({.name = "Preview/PrvText.txt", .data = *package.preview_text});
  for (const auto& [name, data] : package.previews) items.push_back({.name = name, .data = data, .deflate = false});
  // The folder gets its own entry ahead of its files, and none when there are no files.
  if (!package.bindata.empty()) items.push_back({.name = "BinData/", .directory = true});
  // This time differs from the writer's default of 1700000000, so these entries can be told apart
  // by it.
  for (const auto& [name, data] : package.bindata) items.push_back({.name = name, .data = data, .mtime = 1500000000});
  items.push_back({.name = "settings.xml", .data = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><ha:HWPApplicationSetting/>"});
  items.push_back({.name = "META-INF/manifest.xml", .data = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><odf:manifest/>"});
  return write_zip(items);
}

}  // namespace velmora::testing
