// What a masked copy hides must be gone from every part of it: the body, the hyperlink targets and
// field parameters, the package metadata or summary stream, the edit history and the previews.
// Only embedded pictures are left as they are.
#include <gtest/gtest.h>

#include <algorithm>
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

const std::vector<std::string> kPlanted = {"홍길동", "010-1234-5678", "hong@example.com"};

// The package's copy with every occurrence of a secret in its paragraphs masked.
Result<mask_doc::Bytes> masked_copy(const testing::HwpxPackage& package) {
  const auto source = testing::build_hwpx(package);
  auto doc = mask_doc::read_hwpx_text(source);
  if (!doc) return fail(doc.error());
  const testing::Masks masks = testing::masks_of(*doc, kPlanted);
  return mask_doc::rewrite_hwpx(source, *doc, masks.positions, masks.texts);
}

// Every stream of an HWP 5 copy as olefile reads it; empty with the reason in `why` when it cannot.
testing::CopyParts hwp_copy_parts(const mask_doc::Bytes& copy, std::string* why) {
  testing::TempDir dir;
  testing::write_file(dir / "copy.hwp", copy);
  return testing::copy_parts(dir / "copy.hwp", why);
}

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
  const auto copy = masked_copy(package);
  ASSERT_TRUE(copy) << copy.error();

  testing::TempDir dir;
  testing::write_file(dir / "copy.hwpx", *copy);
  std::string why;
  const auto parts = testing::copy_parts(dir / "copy.hwpx", &why);
  ASSERT_FALSE(parts.empty()) << why;
  EXPECT_EQ(testing::leaked_secrets(parts, kPlanted), std::vector<std::string>{});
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
  const testing::Masks masks = testing::masks_of(*doc, kPlanted);
  auto copy = mask_doc::rewrite_hwp(source, *doc, masks.positions, masks.texts);
  ASSERT_TRUE(copy) << copy.error();

  std::string why;
  const auto parts = hwp_copy_parts(*copy, &why);
  ASSERT_FALSE(parts.empty()) << why;
  EXPECT_EQ(testing::leaked_secrets(parts, kPlanted), std::vector<std::string>{});
  const std::string section = testing::copy_part(parts, "BodyText/Section0");
  const auto stars = testing::utf16le_bytes(testing::utf16("mailto:****************;1;0;0;"));
  EXPECT_NE(section.find(std::string(stars.begin(), stars.end())), std::string::npos)
      << "the hyperlink's command is masked in place";
  EXPECT_NE(testing::copy_part(parts, "BinData/BIN0001.png"), "");
}

// Text the tag walker never saw: inside CDATA, after a '>' in an attribute value, and in a section
// whose paragraph elements use another prefix. The copy changes only the masked characters.
TEST(MaskedCopyLeaks, HwpxTextInCdataAttributesAndOtherPrefixesIsMasked) {
  testing::HwpxPackage package;
  package.sections = {
      {"Contents/section0.xml",
       testing::hwpx_section_xml(testing::hwpx_para("<hp:run><hp:t>담당 <![CDATA[홍길동]]></hp:t></hp:run>") +
                                 testing::hwpx_para("<hp:run><hp:t a=\"/>\">010-1234-5678</hp:t></hp:run>"))},
      {"Contents/section1.xml",
       "<hs:sec xmlns:hs=\"http://www.hancom.co.kr/hwpml/2011/section\" "
       "xmlns:hp10=\"http://www.hancom.co.kr/hwpml/2016/paragraph\"><hp10:p><hp10:run><hp10:t>hong@example.com"
       "</hp10:t></hp10:run></hp10:p></hs:sec>"}};
  const auto copy = masked_copy(package);
  ASSERT_TRUE(copy) << copy.error();
  const auto parts = testing::read_zip_entries(*copy);
  EXPECT_EQ(testing::leaked_secrets(parts, kPlanted), std::vector<std::string>{});
  EXPECT_NE(testing::copy_part(parts, "Contents/section0.xml").find("<![CDATA[***]]>"), std::string::npos);
  EXPECT_NE(testing::copy_part(parts, "Contents/section0.xml").find("<hp:t a=\"/>\">*************</hp:t>"),
            std::string::npos);
}

// Places of an HWPX package a mask cannot reach character by character: the scan reads what they
// hold after the body, and the copy holds none of it, masked or not.
TEST(MaskedCopyLeaks, HwpxAltTextsAuthorsAndMetadataAreFoundAndEmptied) {
  struct Case {
    const char* place;
    std::string body;    // section paragraphs after the first
    std::string header;  // "Contents/header.xml"; the builder's empty head when blank
    std::string creator;
    std::string found;   // the text the scan reads there; empty when it shows none
  };
  const std::string pic_open = "<hp:run><hp:pic id=\"1\"><hp:shapeComment>";
  const std::string pic_close = "</hp:shapeComment><hc:img binaryItemIDRef=\"image1\"/></hp:pic></hp:run>";
  const Case cases[] = {
      {"picture description", testing::hwpx_para(pic_open + "홍길동 증명사진" + pic_close), "", "", "홍길동 증명사진"},
      {"description in CDATA behind a '>' in an attribute",
       testing::hwpx_para("<hp:run><hp:rect a=\"x>y\"><hp:shapeComment><![CDATA[담당 홍길동]]></hp:shapeComment>"
                          "</hp:rect></hp:run>"),
       "", "", "담당 홍길동"},
      {"comment author",
       testing::hwpx_para("<hp:run><hp:ctrl><hp:fieldBegin id=\"2\" type=\"MEMO\"><hp:parameters count=\"2\">"
                          "<hp:stringParam name=\"Author\">홍길동</hp:stringParam>"
                          "<hp:stringParam name=\"MemoShapeID\">0</hp:stringParam></hp:parameters><hp:subList>" +
                          testing::hwpx_text_para("확인 부탁드립니다") +
                          "</hp:subList></hp:fieldBegin></hp:ctrl><hp:t>메모 단 문장</hp:t></hp:run>"),
       "", "", "홍길동"},
      {"author of tracked changes", "",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><hh:head xmlns:hh=\"http://www.hancom.co.kr/hwpml/2011/head\">"
       "<hh:trackChangeAuthors><hh:trackChangeAuthor name=\"홍길동\" mark=\"1\" color=\"#FF0000\"/>"
       "</hh:trackChangeAuthors></hh:head>",
       "", "홍길동"},
      {"creator in the package metadata", "", "", "홍길동", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    testing::HwpxPackage package;
    package.sections = {
        {"Contents/section0.xml", testing::hwpx_section_xml(testing::hwpx_text_para("회의 안내") + c.body)}};
    package.header_xml = c.header;
    package.creator = c.creator;
    package.preview_text = "회의 안내";
    const auto source = testing::build_hwpx(package);
    auto doc = mask_doc::read_hwpx_text(source);
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_FALSE(doc->paragraphs.empty());
    EXPECT_EQ(doc->paragraphs.front().text, "회의 안내") << "the body keeps its indexes";
    if (c.found.empty()) {
      EXPECT_EQ(doc->hidden, 0u);
    } else {
      EXPECT_EQ(doc->hidden, 1u);
      EXPECT_EQ(doc->paragraphs.back().text, c.found);
      EXPECT_EQ(doc->paragraphs.back().sources, std::vector<mask_doc::CharSource>(testing::chars_of(c.found).size()));
    }

    for (const auto& secrets : {std::vector<std::string>{}, std::vector<std::string>{"홍길동"}}) {
      const testing::Masks masks = testing::masks_of(*doc, secrets);
      const auto copy = mask_doc::rewrite_hwpx(source, *doc, masks.positions, masks.texts);
      ASSERT_TRUE(copy) << copy.error();
      const auto parts = testing::read_zip_entries(*copy);
      EXPECT_EQ(testing::leaked_secrets(parts, {"홍길동"}), std::vector<std::string>{}) << secrets.size();
      EXPECT_EQ(testing::copy_part(parts, "Preview/PrvText.txt").find("홍길"), std::string::npos);
      auto again = mask_doc::read_hwpx_text(*copy);
      ASSERT_TRUE(again) << again.error();
      EXPECT_EQ(again->paragraphs.back().text, c.body.find("확인") != std::string::npos ? "메모 단 문장" : "회의 안내")
          << "the copy reads as a document with nothing in those places";
    }
  }
}

// The same places in an HWP 5 file: object descriptions (alt texts) in the control headers of
// pictures, tables and equations, and the command of a memo field. The scan reads them after the
// body; the copy blanks them unit for unit and keeps its records' sizes.
TEST(MaskedCopyLeaks, HwpAltTextsAndMemoCommandsAreFoundAndBlanked) {
  struct Case {
    const char* place;
    testing::HwpBytes records;
    std::string found;
  };
  const Case cases[] = {
      {"picture description", testing::hwp_object_paragraph("홍길동 증명사진 010-1234-5678"), "홍길동 증명사진 010-1234-5678"},
      {"table description", testing::hwp_object_paragraph("담당 홍길동", "tbl "), "담당 홍길동"},
      {"equation description", testing::hwp_object_paragraph("홍길동", "eqed"), "홍길동"},
      {"memo command", testing::hwp_field_paragraph("%%me", "메모 단 문장", testing::utf16("홍길동;0;")), "홍길동;0;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    testing::HwpFile file;
    file.sections = {{"Section0", testing::hwp_text_paragraph("회의 안내")}};
    file.sections[0].second.insert(file.sections[0].second.end(), c.records.begin(), c.records.end());
    file.preview_text = testing::utf16("회의 안내");
    const auto source = testing::build_hwp(file);
    auto doc = mask_doc::read_hwp_text(source);
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_FALSE(doc->paragraphs.empty());
    EXPECT_EQ(doc->paragraphs.front().text, "회의 안내") << "the body keeps its indexes";
    EXPECT_EQ(doc->hidden, 1u);
    EXPECT_EQ(doc->paragraphs.back().text, c.found);

    for (const auto& secrets : {std::vector<std::string>{}, kPlanted}) {
      auto copy_doc = *doc;
      const testing::Masks masks = testing::masks_of(copy_doc, secrets);
      const auto copy = mask_doc::rewrite_hwp(source, copy_doc, masks.positions, masks.texts);
      ASSERT_TRUE(copy) << copy.error();
      std::string why;
      const auto parts = hwp_copy_parts(*copy, &why);
      ASSERT_FALSE(parts.empty()) << why;
      EXPECT_EQ(testing::leaked_secrets(parts, kPlanted), std::vector<std::string>{}) << secrets.size();
      EXPECT_EQ(testing::copy_part(parts, "BodyText/Section0").size(), file.sections[0].second.size());
      auto again = mask_doc::read_hwp_text(*copy);
      ASSERT_TRUE(again) << again.error();
      EXPECT_EQ(again->hidden, 0u) << "the copy reads as a document with nothing in those places";
    }
  }
}

// Authors whose records the copy cannot blank safely: a memo field's parameter data, and tracked
// changes in DocInfo. The save is refused with a sentence the user can act on.
TEST(MaskedCopyLeaks, HwpWithAuthorsItCannotBlankIsRefused) {
  const std::string refused =
      "메모나 변경 추적의 작성자 정보가 든 한글(HWP) 문서라 가린 사본을 만들 수 없어요. 한글에서 HWPX로 저장한 뒤 넣어 주세요";
  testing::HwpFile memo;
  memo.sections = {{"Section0", testing::hwp_field_paragraph("%%me", "메모 단 문장", u"")}};
  const auto data = testing::hwp_record(87, 2, testing::utf16le_bytes(testing::utf16("홍길동")));
  memo.sections[0].second.insert(memo.sections[0].second.end(), data.begin(), data.end());
  testing::HwpFile changes;
  changes.sections = {{"Section0", testing::hwp_text_paragraph("회의 안내")}};
  changes.doc_info = testing::hwp_record(97, 0, testing::utf16le_bytes(testing::utf16("홍길동")));
  for (const testing::HwpFile* file : {&memo, &changes}) {
    const auto source = testing::build_hwp(*file);
    auto doc = mask_doc::read_hwp_text(source);
    ASSERT_TRUE(doc) << doc.error();
    const testing::Masks masks = testing::masks_of(*doc, kPlanted);
    const auto copy = mask_doc::rewrite_hwp(source, *doc, masks.positions, masks.texts);
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), refused);
  }
}

// A picture description whose length word claims more than its record holds: where it ends is not
// known, so it can neither be blanked for sure nor kept. The save is refused, saying why.
TEST(MaskedCopyLeaks, HwpWithADescriptionLongerThanItsRecordIsRefused) {
  testing::HwpFile file;
  testing::HwpBytes body = testing::hwp_paragraph(testing::hwp_control(11, "gso "));
  testing::HwpBytes ctrl;
  testing::put_u32(ctrl, testing::hwp_control_id("gso "));
  ctrl.resize(44, 0);
  testing::put_u16(ctrl, 40);  // 40 code units declared, 3 stored
  const auto units = testing::utf16le_bytes(testing::utf16("홍길동"));
  ctrl.insert(ctrl.end(), units.begin(), units.end());
  const auto record = testing::hwp_record(71, 1, ctrl);
  body.insert(body.end(), record.begin(), record.end());
  file.sections = {{"Section0", body}};
  const auto source = testing::build_hwp(file);
  auto doc = mask_doc::read_hwp_text(source);
  ASSERT_TRUE(doc) << doc.error();
  const testing::Masks masks = testing::masks_of(*doc, kPlanted);
  const auto copy = mask_doc::rewrite_hwp(source, *doc, masks.positions, masks.texts);
  ASSERT_FALSE(copy);
  EXPECT_EQ(copy.error(),
            "그림·개체 설명이나 필드 명령의 길이가 기록과 맞지 않는 한글(HWP) 문서라 가린 사본을 만들 수 없어요. 한글에서 다시 저장한 뒤 넣어 주세요");
}

// A package holding a second section part under the first one's name: the first copy masked, the
// second would be carried over as it is. It is refused before anything is read or written.
TEST(MaskedCopyLeaks, HwpxWithARepeatedEntryNameIsRefused) {
  testing::HwpxPackage package;
  package.sections = {{"Contents/section0.xml", testing::hwpx_section_xml(testing::hwpx_text_para("회의 안내"))},
                      {"Contents/sectionZ.xml", testing::hwpx_section_xml(testing::hwpx_text_para("담당자 홍길동"))}};
  std::vector<std::uint8_t> bytes = testing::build_hwpx(package);
  // The entry name in the local header and in the central directory; the stored bytes stay valid.
  const std::string from = "Contents/sectionZ.xml";
  const std::string to = "Contents/section0.xml";
  for (auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end()); at != bytes.end();
       at = std::search(at, bytes.end(), from.begin(), from.end())) {
    std::copy(to.begin(), to.end(), at);
  }
  ASSERT_EQ(testing::read_zip_entries(bytes).size(), testing::read_zip_entries(testing::build_hwpx(package)).size());
  const auto doc = mask_doc::read_hwpx_text(bytes);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(),
            "같은 이름(Contents/section0.xml)이 두 번 들어 있는 한글(HWPX) 문서라 가릴 수 없어요. 한글에서 다시 저장해 주세요");
}

}  // namespace
}  // namespace velmora
