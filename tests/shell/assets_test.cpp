/*
 * Checks how a request URL turns into a reply from a table of Brotli-compressed files. A URL is
 * reduced to a key, the key is looked up with fallbacks ending at the page document, and a content
 * type is chosen from the extension or from the bytes. TestTable supplies small tables for those
 * requests, while the key and type helpers are also tested directly. The last test goes the other
 * way: it packs files, looks them up again through a table built from the pack, and inspects the
 * rendered C++ source.
 */
#include "shell/assets.hpp"

#include "shell/asset_pack.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::shell {
namespace {

constexpr std::string_view kOrigin = "velmora://localhost";
const std::string kIndexHtml =
    "<!doctype html>\n<html lang=\"ko\"><head><title>Velmora</title></head><body><div id=\"root\"></div></body></html>";
const std::string kPhotoSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>";
const std::string kScript = "import{a as b}from\"./x.js\";console.log(b);";
const std::string kStyle = ":root{--x:1}";

// The buffer starts at the encoder's worst-case size. The size variable goes in as capacity and
// comes back as the number of bytes written, so the final resize cuts off the unused tail.
std::string brotli(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()),
                                    &size, reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// A table built the way the generator builds it: sorted keys, compressed bytes.
class TestTable {
 public:
  // Taking a std::map gives sorted keys without a separate sort. The file named by corrupt_key
  // gets three bytes that do not decompress in place of its real data, but keeps its true plain
  // size.
  explicit TestTable(std::map<std::string, std::string> files, std::string corrupt_key = {}) {
    for (auto& [key, plain] : files) {
      stored_.push_back(key == corrupt_key ? std::string("\x1b\xff\xff", 3) : brotli(plain));
      keys_.push_back(key);
      plain_sizes_.push_back(plain.size());
    }
    // Entries point into the stored strings, so they are made in a second pass, after the vectors
    // have stopped growing. Adding them in the first loop would leave pointers dangling when a
    // vector reallocates and moves short strings.
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      entries_.push_back({keys_[i], reinterpret_cast<const std::uint8_t*>(stored_[i].data()),
                          stored_[i].size(), plain_sizes_[i]});
    }
  }
  // The entries refer to bytes owned by this fixture, so it has to outlive the table's use, and a
  // copied fixture would still point at the original's strings.
  AssetTable table() const { return AssetTable(entries_); }

 private:
  std::vector<std::string> keys_, stored_;
  std::vector<std::size_t> plain_sizes_;
  std::vector<AssetEntry> entries_;
};

const std::map<std::string, std::string> kFiles = {
    {"/index.html", kIndexHtml},
    {"/assets/index-B6zehTHW.js", kScript},
    {"/assets/index-WvuHXhXe.css", kStyle},
    {"/brand/photo.svg", kPhotoSvg},
};

TEST(AssetRequest, AnswersPathsWithTheirFallbacksAndTypes) {
  const TestTable fixture(kFiles);
  // The body is held as a pointer so that the loop can tell by address whether the page document
  // is expected.
  struct Case {
    const char* name;
    std::string url;
    const std::string* body;
    std::string type;
  };
  // Body and type are settled separately. A missing /brand/none.svg gets the page document but
  // keeps image/svg+xml, while a missing /assets/none.js gets the same body as text/html. The ".."
  // case looks for "/assets/../brand/photo.svg" literally, finds no such key, and so also ends at
  // the page document with the svg type.
  const Case cases[] = {
      {"root", "velmora://localhost/", &kIndexHtml, "text/html"},
      {"bare origin", "velmora://localhost", &kIndexHtml, "text/html"},
      {"query and fragment", "velmora://localhost/index.html?x=1#top", &kIndexHtml, "text/html"},
      {"one trailing slash", "velmora://localhost/brand/photo.svg/", &kPhotoSvg, "image/svg+xml"},
      {"encoded slash", "velmora://localhost/brand%2Fphoto.svg", &kPhotoSvg, "image/svg+xml"},
      {"backslash", "velmora://localhost/brand\\photo.svg", &kPhotoSvg, "image/svg+xml"},
      {"double slash and dot", "velmora://localhost/brand//./photo.svg", &kPhotoSvg, "image/svg+xml"},
      {"page route", "velmora://localhost/settings", &kIndexHtml, "text/html"},
      {"missing logo keeps svg type", "velmora://localhost/brand/none.svg", &kIndexHtml, "image/svg+xml"},
      {"missing script sniffed as html", "velmora://localhost/assets/none.js", &kIndexHtml, "text/html"},
      {"script", "velmora://localhost/assets/index-B6zehTHW.js", &kScript, "text/javascript"},
      {"style sheet", "velmora://localhost/assets/index-WvuHXhXe.css", &kStyle, "text/css"},
      {"other origin", "https://example.com/brand/photo.svg", &kIndexHtml, "text/html"},
      {"dot dot stays in the key", "velmora://localhost/assets/../brand/photo.svg", &kIndexHtml, "image/svg+xml"},
      {"bad utf-8 escape", "velmora://localhost/%FF%FE", &kIndexHtml, "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = answer_asset_request(fixture.table(), c.url, kOrigin);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, *c.body);
    EXPECT_EQ(r.content_type, c.type);
    // The allowed origin is the one passed in, even for the case whose URL names another host.
    EXPECT_EQ(r.allow_origin, kOrigin);
    // The document flag follows the body and not the content type, so it is also set when the page
    // document goes out as image/svg+xml.
    EXPECT_EQ(r.is_document, c.body == &kIndexHtml);
  }
}

// "/about" is found as "/about.html" and "/guide/" as "/guide/index.html". Since "/index.html" is
// in the table too, trying it earlier would give the wrong body in both cases.
TEST(AssetRequest, PathPlusHtmlAndFolderIndexAreTriedBeforeThePageDocument) {
  const TestTable fixture({{"/index.html", kIndexHtml},
                           {"/about.html", "<p>about</p>"},
                           {"/guide/index.html", "<p>guide</p>"}});
  EXPECT_EQ(answer_asset_request(fixture.table(), "velmora://localhost/about", kOrigin).body, "<p>about</p>");
  EXPECT_EQ(answer_asset_request(fixture.table(), "velmora://localhost/guide/", kOrigin).body, "<p>guide</p>");
}

// A damaged entry behaves like a missing one: the lookup yields nothing and the request moves on
// to the page document. The type still comes from the requested .svg path.
TEST(AssetRequest, EntryThatDoesNotDecompressFallsBackToThePageDocument) {
  const TestTable fixture(kFiles, "/brand/photo.svg");
  EXPECT_FALSE(fixture.table().lookup("/brand/photo.svg"));
  const auto r = answer_asset_request(fixture.table(), "velmora://localhost/brand/photo.svg", kOrigin);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, kIndexHtml);
  EXPECT_EQ(r.content_type, "image/svg+xml");
}

// With no page document the chain of fallbacks runs out and the reply is a plain-text 500. The
// message shows the path after decoding, so "/a%20b?q" is reported as "a b", without the query or
// the leading slash.
TEST(AssetRequest, TableWithoutPageDocumentAnswersNotFound) {
  const TestTable fixture(std::map<std::string, std::string>{{"/brand/photo.svg", kPhotoSvg}});
  const auto r = answer_asset_request(fixture.table(), "velmora://localhost/a%20b?q", kOrigin);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.content_type, "text/plain");
  EXPECT_EQ(r.body, "asset not found: a b");
  EXPECT_EQ(r.allow_origin, kOrigin);
}

// The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, whose encoding is EF BF BD,
// and the markup around it stays.
TEST(AssetRequest, HtmlDocumentWithBadUtf8IsSentAsValidText) {
  const TestTable fixture(std::map<std::string, std::string>{{"/index.html", "<p>\xff</p>"}});
  EXPECT_EQ(answer_asset_request(fixture.table(), "velmora://localhost/", kOrigin).body, "<p>\xEF\xBF\xBD</p>");
}

// Keys begin with one slash, use forward slashes, and lose empty and "." segments. A ".." segment
// is kept and not resolved, so "a/../b" becomes "/a/../b", and an empty path becomes "/".
TEST(AssetKey, NormalisesSeparatorsAndDots) {
  const std::pair<std::string, std::string> cases[] = {
      {"index.html", "/index.html"},         {"brand\\photo.svg", "/brand/photo.svg"},
      {"brand//photo.svg", "/brand/photo.svg"}, {"/brand/photo.svg", "/brand/photo.svg"},
      {"./a/./b", "/a/b"},                   {"a/../b", "/a/../b"},
      {"", "/"},                             {"//", "/"},
  };
  for (const auto& [path, key] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(asset_key(path), key);
  }
}

// A name without a dot gives application/octet-stream, but an extension outside the known list
// gives text/html. That is why "a.png", "a.tar.gz" and the bare "a." land on text/html here, while
// "a.bin" has its own entry.
TEST(AssetMime, ByExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"README", "application/octet-stream"}, {"a.bin", "application/octet-stream"},
      {"a.css", "text/css"},                   {"a.less", "text/css"},
      {"a.sass", "text/css"},                  {"a.styl", "text/css"},
      {"a.csv", "text/csv"},                   {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},   {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},            {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},     {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},            {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},                 {"a.png", "text/html"},
      {"a.tar.gz", "text/html"},               {"a.", "text/html"},
  };
  for (const auto& [path, type] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(mime_from_extension(path), type);
  }
}

TEST(AssetMime, BySignature) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes in the RIFF sample, which a plain literal would end at. HTML
  // tags match in any case and after leading white space, but the name must be closed off: "<a
  // href" and "<b>" count, "<abbr>" and the cut-off "<html" do not.
  const std::pair<std::string, std::optional<std::string_view>> cases[] = {
      {"\x89PNG\r\n\x1a\n...."s, "image/png"},
      {"\xff\xd8\xff\xe0"s, "image/jpeg"},
      {"RIFF\0\0\0\0WEBPVP8 "s, "image/webp"},
      {"wOF2...."s, "application/font-woff"},
      {"<!DOCTYPE html><html>"s, "text/html"},
      {" \r\n\t<!doctype HTML>"s, "text/html"},
      {"<a href=x>"s, "text/html"},
      {"<b>"s, "text/html"},
      {"<!-- c -->"s, "text/html"},
      {"<abbr>"s, std::nullopt},
      {"<html"s, std::nullopt},
      {"<?xml version=\"1.0\"?>"s, "text/xml"},
      {"#!/bin/sh"s, "text/x-shellscript"},
      {"export const a=1;"s, std::nullopt},
      {""s, std::nullopt},
  };
  for (const auto& [bytes, type] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(sniff_mime(bytes), type);
  }
}

// The keys are handed over unsorted and two files share their content, so three rows must come
// back in key order over two blobs.
TEST(AssetPack, StoresIdenticalFilesOnceAndSortsKeys) {
  const std::string logo(2000, 'x');
  auto pack = pack_assets({{"/logo.svg", logo}, {"/brand/full.svg", logo}, {"/index.html", kIndexHtml}});
  ASSERT_TRUE(pack);
  ASSERT_EQ(pack->rows.size(), 3u);
  EXPECT_EQ(pack->blobs.size(), 2u);
  EXPECT_EQ(pack->rows[0].key, "/brand/full.svg");
  EXPECT_EQ(pack->rows[1].key, "/index.html");
  EXPECT_EQ(pack->rows[2].key, "/logo.svg");
  EXPECT_EQ(pack->rows[0].blob, pack->rows[2].blob);
  // The limit is 200 bytes for 2000 repeated characters, which shows that the blob is stored
  // compressed.
  EXPECT_LT(pack->blobs[pack->rows[0].blob].size(), logo.size() / 10);

  std::vector<AssetEntry> entries;
  for (const auto& row : pack->rows) {
    // This must stay a reference: the entry keeps a pointer to the blob's bytes, and a local copy
    // would be gone after the loop step. For the same reason the pack has to outlive the table
    // below.
    const auto& blob = pack->blobs[row.blob];
    entries.push_back({row.key, reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size(), row.plain_size});
  }
  const AssetTable table(entries);
  EXPECT_EQ(table.lookup("/logo.svg"), logo);
  EXPECT_EQ(table.lookup("/index.html"), kIndexHtml);
  EXPECT_FALSE(table.lookup("/missing"));

  // Both logo rows must name the same array. Two blobs are numbered 0 and 1, so any mention of
  // kBlob2 would mean the shared content was written out twice.
  const auto cpp = render_asset_table(*pack, "dist");
  EXPECT_NE(cpp.find("{\"/brand/full.svg\", kBlob0, "), std::string::npos);
  EXPECT_NE(cpp.find("{\"/logo.svg\", kBlob0, "), std::string::npos);
  EXPECT_EQ(cpp.find("kBlob2"), std::string::npos);
}

}  // namespace
}  // namespace velmora::shell
