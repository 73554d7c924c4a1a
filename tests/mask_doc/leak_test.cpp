// What a masked copy hides must be gone from every part of it: the body, the hyperlink targets and
// field parameters, the package metadata or summary stream, the edit history and the previews.
// Only embedded pictures are left as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mask_doc/mask_doc.hpp"
#include "support/hwp_builder.hpp"
#include "support/hwpx_builder.hpp"
#include "support/independent_readers.hpp"
#include "support/leak_check.hpp"
#include "support/masking.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

const std::vector<std::string> kSecrets = {"홍길동", "010-1234-5678", "hong@example.com"};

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

  testing::TempDir dir;
  testing::write_file(dir / "copy.hwpx", *copy);
  std::string why;
  const auto parts = testing::copy_parts(dir / "copy.hwpx", &why);
  ASSERT_FALSE(parts.empty()) << why;
  EXPECT_EQ(testing::leaked_secrets(parts, kSecrets), std::vector<std::string>{});
  const std::string section = testing::copy_part(parts, "Contents/section0.xml");
  EXPECT_NE(section.find("mailto:****************;1;0;0;"), std::string::npos) << section;
  EXPECT_NE(section.find("who=***&amp;tel=*************;"), std::string::npos) << "a reference keeps its place";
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
  const auto parts = testing::copy_parts(dir / "copy.hwp", &why);
  ASSERT_FALSE(parts.empty()) << why;
  EXPECT_EQ(testing::leaked_secrets(parts, kSecrets), std::vector<std::string>{});
  const std::string section = testing::copy_part(parts, "BodyText/Section0");
  const auto stars = testing::utf16le_bytes(testing::utf16("mailto:****************;1;0;0;"));
  EXPECT_NE(section.find(std::string(stars.begin(), stars.end())), std::string::npos)
      << "the hyperlink's command is masked in place";
  EXPECT_NE(testing::copy_part(parts, "BinData/BIN0001.png"), "");
}

}  // namespace
}  // namespace velmora
