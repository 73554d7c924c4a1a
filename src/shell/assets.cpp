/*
 * Turns a web view request into a response from the compressed asset table. The URL is reduced to
 * a path, a few keys derived from that path are looked up in turn, and the first entry that
 * decompresses becomes the body. Its content type comes from the leading bytes where they are
 * recognised and from the path's extension otherwise. The functions keep no state between calls,
 * so the outcome depends only on the table, the URL and the origin.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <vector>

#include "shell/percent.hpp"
#include "util/ascii.hpp"
#include "util/text.hpp"

namespace velmora::shell {

namespace {

constexpr std::string_view kIndex = "index.html";

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The path of a request URL: origin cut off, one trailing "/" removed, percent-decoded, and the
// page document for an empty path; one leading "/" removed otherwise.
std::string request_path(std::string_view url, std::string_view origin) {
  // Cut before decoding, so that an escaped "%3F" stays part of the path instead of starting a
  // query.
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  // A URL with another origin leaves `path` empty, which ends in the page document below.
  if (url.substr(0, origin.size()) == origin) path = url.substr(origin.size());
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = text::to_valid_utf8(percent_decode(path));
  if (decoded.empty()) return std::string(kIndex);
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

// `head` must be given in upper case, because only the bytes of `s` are folded.
bool starts_with_nocase(std::string_view s, std::string_view head) {
  if (s.size() < head.size()) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (text::ascii_upper(s[i]) != head[i]) return false;
  }
  return true;
}

// A tag counts only when a space or ">" follows it, so "<B" does not claim "<BUTTON>", and data
// that ends right after the tag is not HTML. Leading whitespace is skipped first.
bool is_html(std::string_view bytes) {
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  const auto start = bytes.find_first_not_of(" \t\n\f\r");
  if (start == std::string_view::npos) return false;
  bytes.remove_prefix(start);
  return std::any_of(kTags.begin(), kTags.end(), [&](std::string_view tag) {
    if (!starts_with_nocase(bytes, tag) || bytes.size() == tag.size()) return false;
    const char next = bytes[tag.size()];
    return next == ' ' || next == '>';
  });
}

struct Signature {
  std::size_t offset;
  // Built from `sv` literals, which keep NUL bytes: "\0asm" has length 4, while a conversion from
  // a plain literal would stop at the NUL and give an empty magic that matches everything.
  std::string_view magic;
  std::string_view type;
};

using namespace std::string_view_literals;

// Checked in order; the first match decides. HTML, then XML and scripts, come after these.
constexpr std::array kSignatures = {
    Signature{0, "\x7F" "ELF"sv, "application/x-executable"},
    Signature{0, "MZ"sv, "application/vnd.microsoft.portable-executable"},
    Signature{0, "\0asm"sv, "application/wasm"},
    Signature{0, "\x89PNG\r\n\x1A\n"sv, "image/png"},
    Signature{0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{8, "WEBP"sv, "image/webp"},
    Signature{0, "BM"sv, "image/bmp"},
    Signature{0, "II*\0"sv, "image/tiff"},
    Signature{0, "MM\0*"sv, "image/tiff"},
    Signature{0, "\0\0\1\0"sv, "image/vnd.microsoft.icon"},
    Signature{4, "ftypavif"sv, "image/avif"},
    Signature{4, "ftypheic"sv, "image/heic"},
    Signature{4, "ftypqt"sv, "video/quicktime"},
    Signature{4, "ftyp"sv, "video/mp4"},
    Signature{0, "\x1A\x45\xDF\xA3"sv, "video/webm"},
    Signature{8, "AVI "sv, "video/x-msvideo"},
    Signature{8, "WAVE"sv, "audio/x-wav"},
    Signature{0, "ID3"sv, "audio/mpeg"},
    Signature{0, "OggS"sv, "audio/ogg"},
    Signature{0, "fLaC"sv, "audio/x-flac"},
    Signature{0, "wOFF"sv, "application/font-woff"},
    Signature{0, "wOF2"sv, "application/font-woff"},
    Signature{0, "OTTO"sv, "application/font-sfnt"},
    Signature{0, "\0\1\0\0"sv, "application/font-sfnt"},
    Signature{0, "%PDF"sv, "application/pdf"},
    Signature{0, "{\\rtf"sv, "application/rtf"},
    Signature{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "application/x-ole-storage"},
    Signature{0, "PK\3\4"sv, "application/zip"},
    Signature{0, "\x1F\x8B"sv, "application/gzip"},
    Signature{0, "7z\xBC\xAF\x27\x1C"sv, "application/x-7z-compressed"},
    Signature{0, "Rar!\x1A\x07"sv, "application/vnd.rar"},
    Signature{0, "BZh"sv, "application/x-bzip2"},
    Signature{0, "\xFD" "7zXZ\0"sv, "application/x-xz"},
    Signature{0, "SQLite format 3\0"sv, "application/vnd.sqlite3"},
};

// Kept apart from the table above so that the HTML test can run between the two.
constexpr std::array kTextSignatures = {
    Signature{0, "<?xml"sv, "text/xml"},
    Signature{0, "#!"sv, "text/x-shellscript"},
};

// The first row that matches wins, so a specific magic must stand before a shorter one it begins
// with: "ftypavif" before "ftyp".
std::optional<std::string_view> first_match(std::span<const Signature> table, std::string_view bytes) {
  for (const auto& sig : table) {
    // `substr` throws when the offset lies past the end, hence the clamp. A 3-byte file tested at
    // offset 8 yields an empty piece, which equals no magic.
    if (bytes.substr(std::min(sig.offset, bytes.size()), sig.magic.size()) == sig.magic) return sig.type;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
  // The binary search relies on the entries being sorted by the same byte order as `<`; in an
  // unsorted table, existing keys could be missed.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return std::nullopt;
  std::string plain(it->plain_size, '\0');
  std::size_t decoded = plain.size();
  const auto status = BrotliDecoderDecompress(it->stored_size, it->stored, &decoded,
                                              reinterpret_cast<std::uint8_t*>(plain.data()));
  // Data longer than `plain_size` does not fit the buffer and fails to decode; shorter data
  // decodes but is caught by the size comparison.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != it->plain_size) return std::nullopt;
  return plain;
}

// Rebuilds the path segment by segment, so "a//./b\c" becomes "/a/b/c". A path with no usable
// segment gives "/".
std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    // Without a further separator the search returns npos, which is clamped to the path's length;
    // `start` then moves one past it and the loop ends.
    const auto end = std::min(path.find_first_of("/\\", start), path.size());
    const auto segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

// A path without a dot is binary data, while an extension missing from the table gives
// "text/html". The comparison is case-sensitive.
std::string_view mime_from_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const auto ext = path.substr(dot + 1);
  struct Row {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr std::array<Row, 16> kTypes = {{
      {"bin", "application/octet-stream"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const auto& row : kTypes) {
    if (row.ext == ext) return row.type;
  }
  return "text/html";
}

// The HTML test comes before the text signatures, and those match only at the very first byte,
// with no whitespace skipped.
std::optional<std::string_view> sniff_mime(std::string_view bytes) {
  if (auto type = first_match(kSignatures, bytes)) return type;
  if (is_html(bytes)) return "text/html";
  return first_match(kTextSignatures, bytes);
}

AssetResponse answer_asset_request(const AssetTable& table, std::string_view url, std::string_view origin) {
  const std::string path = request_path(url, origin);
  std::string hit_key;
  std::optional<std::string> bytes;
  // For "about" the keys are "/about", "/about.html", "/about/index.html" and "/index.html". An
  // entry that fails to decompress is passed over like a missing one, so the 500 below is reached
  // only when the index page cannot be served either.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string(kIndex)}) {
    hit_key = asset_key(candidate);
    bytes = table.lookup(hit_key);
    if (bytes) break;
  }

  AssetResponse response;
  response.allow_origin = std::string(origin);
  if (!bytes) {
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "asset not found: " + path;
    return response;
  }
  // Tests the key that was found, not the requested path, since "about" may have been answered by
  // "/index.html".
  if (ends_with(hit_key, ".html")) {
    *bytes = text::to_valid_utf8(*bytes);
    response.is_document = true;
  }
  // Decided by name, because an SVG that starts with "<?xml" would be sniffed as "text/xml".
  if (ends_with(path, ".svg")) {
    response.content_type = mime_from_extension(path);
  } else {
    const auto sniffed = sniff_mime(*bytes);
    // Scripts and style sheets have no signature, so they normally get their type from the
    // extension: "assets/a.js" becomes "text/javascript".
    response.content_type = sniffed && *sniffed != "text/plain" ? *sniffed : mime_from_extension(path);
  }
  response.body = std::move(*bytes);
  return response;
}

}  // namespace velmora::shell
