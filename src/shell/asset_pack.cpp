#include "shell/asset_pack.hpp"

#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <sstream>

namespace velmora::shell {

namespace {

Result<std::string> compress(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return fail("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

// A key as a C++ string literal: quotes, backslashes and bytes outside printable ASCII escaped.
std::string literal(const std::string& s) {
  std::string out = "\"";
  for (const unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

Result<AssetPack> pack_assets(const std::map<std::string, std::string>& files) {
  AssetPack pack;
  std::map<std::string_view, std::size_t> blob_of_content;
  for (const auto& [key, plain] : files) {
    auto [it, fresh] = blob_of_content.try_emplace(plain, pack.blobs.size());
    if (fresh) {
      auto stored = compress(plain);
      if (!stored) return fail(key + ": " + stored.error());
      pack.blobs.push_back(std::move(*stored));
    }
    pack.rows.push_back({key, it->second, plain.size()});
  }
  return pack;
}

std::string render_asset_table(const AssetPack& pack, std::string_view source_folder) {
  std::ostringstream cpp;
  cpp << "// Generated from " << source_folder << " by velmora-embed-assets; do not edit.\n"
      << "#include \"embedded_assets.hpp\"\n\n#include <cstdint>\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < pack.blobs.size(); ++i) {
    const auto& blob = pack.blobs[i];
    cpp << "const std::uint8_t kBlob" << i << "[] = {";
    for (std::size_t j = 0; j < blob.size(); ++j) {
      cpp << (j % 24 == 0 ? "\n" : "") << static_cast<unsigned>(static_cast<unsigned char>(blob[j])) << ",";
    }
    cpp << "\n};\n";
  }
  cpp << "\nconst velmora::shell::AssetEntry kEntries[] = {\n";
  for (const auto& row : pack.rows) {
    cpp << "    {" << literal(row.key) << ", kBlob" << row.blob << ", " << pack.blobs[row.blob].size() << ", "
        << row.plain_size << "},\n";
  }
  cpp << "};\n\n}  // namespace\n\nnamespace velmora::assets {\n\n"
      << "shell::AssetTable embedded_table() { return shell::AssetTable(kEntries); }\n\n"
      << "}  // namespace velmora::assets\n";
  return cpp.str();
}

}  // namespace velmora::shell
