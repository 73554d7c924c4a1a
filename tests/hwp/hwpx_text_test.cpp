// Reading the paragraphs of HWPX packages: the refusals in their order, the section order, and the
// tag scanner's handling of references, spacing elements, ignored text and nesting.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "hwp/doc_text.hpp"
#include "hwp/messages.hpp"
#include "hwp/raw_deflate.hpp"
#include "support/hwpx_builder.hpp"

namespace velmora {
namespace {

using hwp::CharSource;
using hwp::DocText;
using hwp::XmlRange;
using testing::build_hwpx;
using testing::HwpxPackage;
using testing::hwpx_para;
using testing::hwpx_run;
using testing::hwpx_section_xml;
using testing::hwpx_text_para;

std::vector<std::uint8_t> package_with(const std::string& section_body) {
  HwpxPackage package;
  package.sections = {{"Contents/section0.xml", hwpx_section_xml(section_body)}};
  return build_hwpx(package);
}

std::vector<std::string> texts_of(const DocText& doc) {
  std::vector<std::string> texts;
  for (const auto& p : doc.paragraphs) texts.push_back(p.text);
  return texts;
}

// What each character of a paragraph maps to: its bytes in the part, or "-" for none.
std::vector<std::string> slices_of(const DocText& doc, std::size_t para) {
  std::vector<std::string> slices;
  const auto& p = doc.paragraphs[para];
  for (const CharSource& source : p.sources) {
    // A range holds byte offsets into the section's XML with the end exclusive, so a reference
    // such as "&amp;" comes back as its five bytes although it gives one character.
    if (const auto* r = std::get_if<XmlRange>(&source)) {
      slices.push_back(doc.sections[p.section].xml.substr(r->start, r->end - r->start));
    } else {
      slices.push_back("-");
    }
  }
  return slices;
}

// A ZIP archive of one deflated entry written by hand, so its data can be far larger inflated than
// the test ever holds: `zeros` zero bytes deflated chunk by chunk.
std::vector<std::uint8_t> archive_of_zeros(const std::string& name, std::uint64_t zeros) {
  z_stream z{};
  // Negative window bits make raw deflate data without the zlib header and checksum, the form a
  // ZIP entry holds.
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  const std::vector<std::uint8_t> chunk(1 << 20, 0);
  std::vector<std::uint8_t> compressed;
  std::vector<std::uint8_t> out(1 << 16);
  uLong crc = crc32(0, nullptr, 0);
  // There is no condition in the loop head because the last round has to run with left == 0 to
  // finish the stream. For 256 MiB + 1 zeros that is 256 full chunks and then one of a single
  // byte; for no zeros at all one empty round still ends the stream properly.
  for (std::uint64_t left = zeros;;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
    crc = crc32(crc, chunk.data(), static_cast<uInt>(n));
    left -= n;
    // zlib declares next_in without const by default; deflate only reads from it, so the shared
    // chunk can be fed again in each round.
    z.next_in = const_cast<Bytef*>(chunk.data());
    z.avail_in = static_cast<uInt>(n);
    int rc = Z_OK;
    // A full output buffer may mean that more output is waiting, so deflate is called again until
    // it leaves room. In the last round the loop also waits for Z_STREAM_END, since stopping
    // earlier would cut the stream short.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      compressed.insert(compressed.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0 || (left == 0 && rc != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&z);
  std::vector<std::uint8_t> zip;
  // ZIP numbers are little-endian; u32 is written as its low half followed by its high half.
  const auto u16 = [&](std::uint32_t v) { zip.push_back(v & 0xFF); zip.push_back((v >> 8) & 0xFF); };
  const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  // The local and the central header share most fields in the same order; the central one adds a
  // version in front and the comment length, disk, attributes and local offset behind. That offset
  // is 0 because the entry is the first thing in the archive. The CRC and both sizes stand in the
  // header, so compression has to be finished before this runs.
  const auto header = [&](bool central) {
    u32(central ? 0x02014b50 : 0x04034b50);
    if (central) u16(20);
    u16(20); u16(0); u16(8); u16(0); u16(0x21);
    u32(static_cast<std::uint32_t>(crc)); u32(static_cast<std::uint32_t>(compressed.size()));
    // The size field has 32 bits, so the number of zeros must stay below 4 GiB.
    u32(static_cast<std::uint32_t>(zeros)); u16(static_cast<std::uint32_t>(name.size())); u16(0);
    if (central) { u16(0); u16(0); u16(0); u32(0); u32(0); }
    zip.insert(zip.end(), name.begin(), name.end());
  };
  header(false);
  zip.insert(zip.end(), compressed.begin(), compressed.end());
  // Taken before the central header is written: the end record needs the place where the directory
  // starts, and the directory's size is the growth from here.
  const auto central_at = static_cast<std::uint32_t>(zip.size());
  header(true);
  const auto central_size = static_cast<std::uint32_t>(zip.size()) - central_at;
  u32(0x06054b50); u16(0); u16(0); u16(1); u16(1); u32(central_size); u32(central_at); u16(0);
  return zip;
}

TEST(HwpxRead, RefusesInTheOrderOfItsChecks) {
  // A stored section whose bytes no longer match the CRC of its entry.
  testing::ZipItem broken{.name = "Contents/section0.xml", .data = hwpx_section_xml(hwpx_text_para("CRCMARK")), .deflate = false};
  // The entry is stored, not deflated, so the marker can be found literally in the archive and
  // changed there without touching the recorded CRC.
  auto bad_crc = testing::write_zip({{.name = "mimetype", .data = "application/hwp+zip", .deflate = false}, broken});
  const std::string marker = "CRCMARK";
  auto at = std::search(bad_crc.begin(), bad_crc.end(), marker.begin(), marker.end());
  ASSERT_NE(at, bad_crc.end());
  *at = 'X';

  // A section marked as encrypted: the archive library cannot open it and says why.
  auto encrypted = testing::write_zip({{.name = "Contents/section0.xml", .data = "<a/>", .deflate = false}});
  const std::string section_name = "Contents/section0.xml";
  // The name occurs first in the local header and then in the central directory, so the second
  // search starts one byte further on. The flag word lies at byte 6 of the 30-byte local header
  // and at byte 8 of the 46-byte central one, each directly before the name. Bit 0 marks
  // encryption and is set in both so that they agree.
  const auto local_name = std::search(encrypted.begin(), encrypted.end(), section_name.begin(), section_name.end());
  const auto central_name = std::search(local_name + 1, encrypted.end(), section_name.begin(), section_name.end());
  ASSERT_NE(central_name, encrypted.end());
  *(local_name - 30 + 6) |= 1;
  *(central_name - 46 + 8) |= 1;

  // The "no section part" case collects names that only resemble a section: no number, a letter
  // instead of a digit, a letter after the digit, a capital S, and a number too large for 64 bits.
  // A non-UTF-8 part and a CRC failure share one message, while the archive library's own reason
  // is passed on as it is.
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
    std::string expected;
  } cases[] = {
      {"not an archive", {'h', 'e', 'l', 'l', 'o'}, hwp::messages::kNotHwpx},
      {"no section part",
       testing::write_zip({{.name = "mimetype", .data = "x"},
                           {.name = "Contents/section.xml", .data = "<a/>"},
                           {.name = "Contents/sectionA.xml", .data = "<a/>"},
                           {.name = "Contents/section1a.xml", .data = "<a/>"},
                           {.name = "Contents/Section1.xml", .data = "<a/>"},
                           {.name = "Contents/section99999999999999999999.xml", .data = "<a/>"}}),
       hwp::messages::kNoHwpxSection},
      {"section not UTF-8 (an encrypted part)",
       testing::write_zip({{.name = "Contents/section0.xml", .data = std::string("\xFF\xFE\x01<hp:p>", 7)}}),
       hwp::messages::kHwpxUnreadable},
      {"section failing its CRC", bad_crc, hwp::messages::kHwpxUnreadable},
      {"section the archive library cannot open", encrypted, "No password provided"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = hwp::read_hwpx_text(c.file);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.expected);
  }
}

TEST(HwpxRead, RefusesASectionThatInflatesPast256MiBWhileInflating) {
  const auto file = archive_of_zeros("Contents/section0.xml", hwp::kMaxSectionBytes + 1);
  // The archive is under 2 MiB, so the refusal cannot be due to the size of the file itself.
  ASSERT_LT(file.size(), 2u << 20);
  const auto doc = hwp::read_hwpx_text(file);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "한글 문서 본문이 너무 커요 (256MB 넘음)");
}

TEST(HwpxRead, ReadsSectionPartsInNumberOrderWithIndexesRunningOn) {
  HwpxPackage package;
  package.sections = {{"Contents/section2.xml", hwpx_section_xml(hwpx_text_para("둘"))},
                      {"Contents/section10.xml", hwpx_section_xml(hwpx_text_para("열") + hwpx_text_para("열하나"))},
                      {"Contents/section1.xml", hwpx_section_xml(hwpx_text_para("하나"))},
                      {"Contents/section+007.xml", hwpx_section_xml(hwpx_text_para("일곱"))},
                      {"Contents/section7.xml", hwpx_section_xml(hwpx_text_para("칠"))}};
  package.bindata = {{"BinData/image1.png", "a"}, {"BinData/image2.jpg", "b"}};
  const auto doc = hwp::read_hwpx_text(build_hwpx(package));
  ASSERT_TRUE(doc) << doc.error();
  // Order follows the number, so 10 comes after 7 although it sorts before it as text. "+007" and
  // "7" are both 7 and both are kept, with "+007" first, as it also stands in the package.
  EXPECT_EQ(texts_of(*doc), (std::vector<std::string>{"하나", "둘", "일곱", "칠", "열", "열하나"}));
  std::vector<std::string> names;
  for (const auto& s : doc->sections) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Contents/section1.xml", "Contents/section2.xml", "Contents/section+007.xml",
                                             "Contents/section7.xml", "Contents/section10.xml"}));
  std::vector<std::size_t> sections;
  for (const auto& p : doc->paragraphs) sections.push_back(p.section);
  // Values are positions in the sorted list: section10 is the fifth part, and both of its
  // paragraphs carry 4.
  EXPECT_EQ(sections, (std::vector<std::size_t>{0, 1, 2, 3, 4, 4}));
  EXPECT_EQ(doc->images, 2u) << "the BinData/ directory entry is not a picture";
}

// The scanner is lenient: each body here must be read without an error, even with tags left open
// or references that mean nothing. A paragraph counts once its end tag is reached, so one in a
// table cell precedes the paragraph around it and an unclosed one is lost. Text in comments forms
// paragraphs of its own after the body.
TEST(HwpxRead, ScannerTable) {
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> texts;
    // These belong to the first paragraph only. A decoded reference is one slice, so "&#54620;"
    // gives 한 from eight bytes; one that is not decoded is split into its characters, so "&copy;"
    // gives six slices. A space made for a spacing element has no bytes and shows as "-".
    std::vector<std::string> first_slices;  // empty: not checked
  } cases[] = {
      {"a reference maps to all its bytes", hwpx_para("<hp:run><hp:t>A&amp;B</hp:t></hp:run>"), {"A&B"}, {"A", "&amp;", "B"}},
      {"unknown reference stays as written", hwpx_para("<hp:run><hp:t>&copy;</hp:t></hp:run>"), {"&copy;"},
       {"&", "c", "o", "p", "y", ";"}},
      {"bare '&' with no ';' before the next tag", hwpx_para("<hp:run><hp:t>x&y</hp:t><hp:t>z;</hp:t></hp:run>"),
       {"x&yz;"}, {"x", "&", "y", "z", ";"}},
      {"decimal reference", hwpx_para("<hp:run><hp:t>&#54620;</hp:t></hp:run>"), {"한"}, {"&#54620;"}},
      {"hex reference and a plus sign", hwpx_para("<hp:run><hp:t>&#x1F600;&#+65;&#X41;</hp:t></hp:run>"),
       {"\U0001F600AA"}, {"&#x1F600;", "&#+65;", "&#X41;"}},
      {"surrogate reference is not a reference", hwpx_para("<hp:run><hp:t>&#xD800;</hp:t></hp:run>"), {"&#xD800;"},
       {"&", "#", "x", "D", "8", "0", "0", ";"}},
      {"out of range, empty and signed-only references", hwpx_para("<hp:run><hp:t>&#x110000;&#;&#x+;</hp:t></hp:run>"),
       {"&#x110000;&#;&#x+;"}, {}},
      {"the four quoting references", hwpx_para("<hp:run><hp:t>&lt;&gt;&quot;&apos;</hp:t></hp:run>"), {"<>\"'"},
       {"&lt;", "&gt;", "&quot;", "&apos;"}},
      {"text outside hp:t is ignored", hwpx_para("바깥<hp:run>run<hp:t>안</hp:t>뒤</hp:run>"), {"안"}, {}},
      {"a comment is no body text but is read after the body, CDATA is text as written",
       hwpx_para("<hp:run><hp:t>가<!-- 주석 <hp:t>x</hp:t> -->나<![CDATA[다&amp;]]>라</hp:t></hp:run>"),
       {"가나다&amp;라", " 주석 <hp:t>x</hp:t> "},
       {"가", "나", "다", "&", "a", "m", "p", ";", "라"}},
      {"a paragraph never closed is dropped", hwpx_text_para("닫힘") + "<hp:p><hp:run><hp:t>열림</hp:t></hp:run>",
       {"닫힘"}, {}},
      {"a paragraph of spaces, tabs and breaks takes no index",
       hwpx_para("<hp:run><hp:t> <hp:tab/>\t<hp:lineBreak/></hp:t></hp:run>") + hwpx_text_para("다음"), {"다음"}, {}},
      {"a spacing element gives one space with no source, written empty or whole",
       hwpx_para("<hp:run><hp:t>a<hp:tab/>b<hp:fwSpace/>c<hp:nbSpace></hp:nbSpace>d</hp:t></hp:run>"),
       {"a b c d"}, {"a", "-", "b", "-", "c", "-", "d"}},
      {"spacing elements outside hp:t give nothing", hwpx_para("<hp:run><hp:tab/><hp:t>a</hp:t></hp:run>"), {"a"}, {}},
      {"nested paragraphs come first", testing::hwpx_table_para("셀", "표 뒤"), {"셀", "표 뒤"}, {}},
      {"a '>' inside an attribute value stays in the attribute",
       hwpx_para("<hp:run><hp:t a=\"/>\">010-1234-5678</hp:t></hp:run>"), {"010-1234-5678"}, {}},
      {"a self-closing hp:t opens no run", hwpx_para("<hp:run><hp:t/>밖<hp:t>안</hp:t></hp:run>"), {"안"}, {}},
      {"elements of other namespaces are not runs", hwpx_para("<hp:run><t>x</t><hs:t>y</hs:t><hp:t>z</hp:t></hp:run>"),
       {"z"}, {}},
      {"any prefix bound to the paragraph namespace",
       "<hp10:p xmlns:hp10=\"http://www.hancom.co.kr/hwpml/2016/paragraph\"><hp10:run><hp10:t>홍길동</hp10:t></hp10:run></hp10:p>",
       {"홍길동"}, {}},
      {"an unterminated tag ends the scan", hwpx_text_para("앞") + "<hp:p><hp:run><hp:t>뒤</hp:t></hp:run></hp:p", {"앞"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = hwp::read_hwpx_text(package_with(c.body));
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(texts_of(*doc), c.texts);
    if (!c.first_slices.empty()) {
      EXPECT_EQ(slices_of(*doc, 0), c.first_slices);
    }
  }
}

}  // namespace
}  // namespace velmora
