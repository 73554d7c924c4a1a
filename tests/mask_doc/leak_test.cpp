// What a masked copy hides must be gone from every part of it: the body, the hyperlink targets and
// field parameters, the package metadata or summary stream, the edit history and the previews.
// Only embedded pictures are left as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mask_doc/mask_doc.hpp"
#include "support/masking.hpp"
#include "mask_doc/raw_deflate.hpp"
#include "support/hwp_builder.hpp"
#include "support/hwpx_builder.hpp"
#include "support/independent_readers.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

const std::vector<std::string> kSecrets = {"홍길동", "010-1234-5678", "hong@example.com"};

// Each secret as UTF-8 and as UTF-16LE, found anywhere in `data`.
std::vector<std::string> secrets_in(std::string_view data) {
  std::vector<std::string> found;
  for (const std::string& secret : kSecrets) {
    const auto wide = testing::utf16le_bytes(testing::utf16(secret));
    const std::string_view wide_view(reinterpret_cast<const char*>(wide.data()), wide.size());
    if (data.find(secret) != std::string_view::npos) found.push_back(secret + " (UTF-8)");
    if (data.find(wide_view) != std::string_view::npos) found.push_back(secret + " (UTF-16LE)");
  }
  return found;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(MaskedCopyLeaks, HwpxKeepsNoMaskedTextInAnyEntry) {
  testing::HwpxPackage package;
  package.sections = {
      {"Contents/section0.xml",
       testing::hwpx_section_xml(
           testing::hwpx_text_para("담당자 홍길동 연락처 010-1234-5678") +
           testing::hwpx_link_para("hong@example.com", "mailto:hong@example.com") +
           testing::hwpx_link_para("홍길동 010-1234-5678", "https://example.com/?who=홍길동&tel=010-1234-5678"))}};
  package.preview_text = "담당자 홍길동 연락처 010-1234-5678\r\nhong@example.com";
  package.title = "홍길동 이력서";
  package.creator = "hong@example.com";
  package.bindata = {{"BinData/image1.png", "picture kept as it is: 홍길동"}};
  const auto source = testing::build_hwpx(package);
  auto doc = mask_doc::read_hwpx_text(source);
  ASSERT_TRUE(doc) << doc.error();
  const testing::Masks masks = testing::masks_of(*doc, kSecrets);
  auto copy = mask_doc::rewrite_hwpx(source, *doc, masks.positions, masks.texts);
  ASSERT_TRUE(copy) << copy.error();

  const auto entries = testing::read_zip_entries(*copy);
  ASSERT_FALSE(entries.empty());
  std::string section;
  for (const auto& [name, data] : entries) {
    if (name == "Contents/section0.xml") section = data;
    if (name.starts_with("BinData/")) continue;
    EXPECT_EQ(secrets_in(data), std::vector<std::string>{}) << name;
  }
  EXPECT_NE(section.find("mailto:****************;1;0;0;"), std::string::npos) << section;
  EXPECT_NE(section.find("who=***&amp;tel=*************;"), std::string::npos) << "a reference keeps its place";
  testing::TempDir dir;
  testing::write_file(dir / "copy.hwpx", *copy);
  EXPECT_TRUE(testing::unzip_tests_ok(dir / "copy.hwpx"));
}

TEST(MaskedCopyLeaks, HwpKeepsNoMaskedTextInAnyStream) {
  testing::HwpFile file;
  file.sections = {{"Section0", [] {
                      auto records = testing::hwp_text_paragraph("담당자 홍길동 연락처 010-1234-5678");
                      const auto link = testing::hwp_link_paragraph("hong@example.com", "mailto:hong@example.com");
                      const auto link2 = testing::hwp_link_paragraph("홍길동", "https://example.com/?who=홍길동&tel=010-1234-5678");
                      records.insert(records.end(), link.begin(), link.end());
                      records.insert(records.end(), link2.begin(), link2.end());
                      return records;
                    }()}};
  file.doc_history = true;
  file.extra = {{{"DocHistory", "VersionLog2"}, testing::utf16le_bytes(testing::utf16("홍길동 010-1234-5678"))}};
  file.summary = testing::utf16le_bytes(testing::utf16("홍길동|hong@example.com|010-1234-5678"));
  file.preview_text = testing::utf16("담당자 홍길동 연락처 010-1234-5678\r\nhong@example.com");
  file.bindata = {{"BIN0001.png", {'h', 'o', 'n', 'g', '@', 'e', 'x', 'a', 'm', 'p', 'l', 'e', '.', 'c', 'o', 'm'}}};
  const auto source = testing::build_hwp(file);
  auto doc = mask_doc::read_hwp_text(source);
  ASSERT_TRUE(doc) << doc.error();
  const testing::Masks masks = testing::masks_of(*doc, kSecrets);
  auto copy = mask_doc::rewrite_hwp(source, *doc, masks.positions, masks.texts);
  ASSERT_TRUE(copy) << copy.error();

  testing::TempDir dir;
  testing::write_file(dir / "copy.hwp", *copy);
  std::string why;
  const auto dump = testing::olefile_dump(dir / "copy.hwp", &why);
  ASSERT_TRUE(dump) << why;
  std::string section;
  for (const auto& [name, stored] : dump->streams) {
    if (name.starts_with("BinData/")) continue;
    std::string data = as_text(stored);
    if (name.starts_with("BodyText/") || name == "DocInfo") {
      auto plain = mask_doc::detail::raw_inflate(stored, mask_doc::kMaxSectionBytes);
      ASSERT_TRUE(plain) << name;
      data = as_text(*plain);
      if (name == "BodyText/Section0") section = data;
    }
    EXPECT_EQ(secrets_in(data), std::vector<std::string>{}) << name;
  }
  const auto stars = testing::utf16le_bytes(testing::utf16("mailto:****************;1;0;0;"));
  EXPECT_NE(section.find(as_text(stars)), std::string::npos) << "the hyperlink's command is masked in place";
  EXPECT_TRUE(dump->streams.contains("BinData/BIN0001.png"));
}

}  // namespace
}  // namespace velmora
