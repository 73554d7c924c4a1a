#pragma once
// Packing of the web UI's files into the embedded table (used by the build tool
// apps/assets/embed_assets.cpp): Brotli at the highest quality, identical files stored once, the
// rows sorted by key as AssetTable expects.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace velmora::shell {

struct AssetPack {
  struct Row {
    std::string key;
    std::size_t blob;  // index into `blobs`
    std::size_t plain_size;
  };
  std::vector<std::string> blobs;  // compressed bytes
  std::vector<Row> rows;           // sorted by key
};

// `files` maps a key ("/index.html") to the file's plain bytes.
Result<AssetPack> pack_assets(const std::map<std::string, std::string>& files);

// C++ source defining velmora::assets::embedded_table() over the pack.
std::string render_asset_table(const AssetPack& pack, std::string_view source_folder);

}  // namespace velmora::shell
