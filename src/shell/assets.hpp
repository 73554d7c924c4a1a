#pragma once
// The embedded web UI: a fixed table of Brotli-compressed files and the answer to a request of the
// web view for one of them. The table is generated at build time (apps/assets); tests build their own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::shell {

// One file of the table. Paths that carry the same bytes point at one stored copy.
struct AssetEntry {
  std::string_view key;  // "/index.html", "/assets/index-xxxx.js"
  const std::uint8_t* stored;
  std::size_t stored_size;
  std::size_t plain_size;
};

// A view of entries sorted by key (the generator writes them sorted).
class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The plain bytes of `key`, or nullopt when the key is missing or its data does not decompress to
  // its plain size. Nothing is cached: each call decompresses into a buffer of its own.
  std::optional<std::string> lookup(std::string_view key) const;

  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string allow_origin;  // the page's own origin, sent as Access-Control-Allow-Origin
  std::string body;
  bool is_document = false;  // the body is a page document (a key ending in ".html" was served)
};

// Answers a request of the web view. `origin` is the host's own origin without a trailing "/"
// ("velmora://localhost" in the window, "http://127.0.0.1:<port>" in the harness); a URL that does
// not begin with it is answered as the page document.
AssetResponse answer_asset_request(const AssetTable& table, std::string_view url, std::string_view origin);

// The table key of a requested path: "/" in front, "/" and "\" separate folders, empty and "."
// segments dropped, ".." kept as it stands.
std::string asset_key(std::string_view path);

// The type named by the text after the last "." of `path`.
std::string_view mime_from_extension(std::string_view path);

// The type recognised from the first bytes of a file, or nullopt.
std::optional<std::string_view> sniff_mime(std::string_view bytes);

}  // namespace velmora::shell
