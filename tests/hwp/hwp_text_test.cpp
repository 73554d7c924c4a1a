// Reading the paragraphs of HWP 5 files: the refusals in their order, the section order, the record
// walk with extended sizes and the control widths that give each character its code units.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwp/doc_text.hpp"
#include "hwp/messages.hpp"
#include "support/hwp_builder.hpp"

namespace velmora {
namespace {

using hwp::CharSource;
using hwp::CodeUnits;
using testing::build_hwp;
using testing::hwp_control;
using testing::hwp_paragraph;
using testing::hwp_record;
using testing::hwp_text_paragraph;
using testing::HwpBytes;
using testing::HwpFile;
using testing::utf16;

// Records carry their own header and size, so joining their bytes in the given order is enough to
// make a section stream.
HwpBytes concat(std::initializer_list<HwpBytes> parts) {
  HwpBytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Properties default to the compressed bit; passing 0 gives a section stored as plain records.
HwpFile one_section(HwpBytes records, std::uint32_t properties = testing::kHwpCompressed) {
  HwpFile file;
  file.properties = properties;
  file.sections = {{"Section0", std::move(records)}};
  return file;
}

TEST(HwpRead, RefusesInTheOrderOfItsChecks) {
  // Sixteen bytes cannot hold the 17 characters of "HWP Document File", so the signature check
  // fails on length alone. The wrong signature below has the right length and differs in its last
  // character only.
  HwpFile short_header = one_section(hwp_text_paragraph("본문"));
  short_header.file_header_size = 16;
  HwpFile wrong_signature = one_section(hwp_text_paragraph("본문"));
  wrong_signature.signature = "HWP Document Fil3";
  HwpFile no_sections = one_section({});
  no_sections.sections.clear();
  // Near misses of BodyText/Section<number>: the right name in another storage, a name with no
  // number, one with a letter before the digit, and a stream at the root. None may count as a
  // section.
  no_sections.extra = {{{"Other", "Section0"}, hwp_text_paragraph("x")}, {{"BodyText", "Section"}, {}},
                       {{"BodyText", "Sectionx1"}, {}}, {{"Section0"}, {}}};
  HwpFile plain_but_flagged = one_section(hwp_text_paragraph("본문"), 0);
  plain_but_flagged.properties = 0;
  auto plain_bytes = build_hwp(plain_but_flagged);
  // Same file with the compressed bit set: its plain records are not deflate data.
  HwpFile flagged = plain_but_flagged;
  flagged.properties = testing::kHwpCompressed;
  // The stream moves to extra, whose data is stored as given; listed under sections it would be
  // deflated to match the flag and the file would be readable.
  flagged.sections = {};
  flagged.extra = {{{"BodyText", "Section0"}, hwp_text_paragraph("본문")}};

  HwpBytes missing_extended = hwp_text_paragraph("앞");
  // A record header packs the tag into the low 10 bits, the level into the next 10 and the size
  // into the top 12. Size 4095 announces a separate 32-bit size word, and here the stream ends
  // before it.
  testing::put_u32(missing_extended, 67u | (4095u << 20));
  HwpBytes past_end = hwp_text_paragraph("앞");
  // This header promises 10 bytes of data and a single one follows. The good paragraph in front
  // shows that a late fault refuses the whole file instead of returning what was read so far.
  testing::put_u32(past_end, 67u | (10u << 20));
  past_end.push_back('x');

  const struct {
    const char* name;
    HwpBytes file;
    std::string expected;
  } cases[] = {
      {"not a compound file", {'P', 'K', 3, 4, 0, 0}, hwp::messages::kNotHwp},
      {"an empty FileHeader", [] {
         // With neither size nor signature the stream still exists but is empty, which gives the
         // "not HWP 5" message rather than the one for a missing header.
         HwpFile f = one_section(hwp_text_paragraph("본문"));
         f.file_header_size = 0;
         f.signature.clear();
         auto bytes = build_hwp(f);
         return bytes;
       }(), hwp::messages::kNotHwp5},
      {"FileHeader shorter than the signature", build_hwp(short_header), hwp::messages::kNotHwp5},
      {"wrong signature", build_hwp(wrong_signature), hwp::messages::kNotHwp5},
      {"password and distribution bits: password first",
       build_hwp(one_section(hwp_text_paragraph("본문"), testing::kHwpPassword | testing::kHwpDistribution)),
       hwp::messages::kPassword},
      {"distribution document", build_hwp(one_section(hwp_text_paragraph("본문"), testing::kHwpDistribution)),
       hwp::messages::kDistribution},
      {"extended size word missing at the end", build_hwp(one_section(missing_extended, 0)), hwp::messages::kTruncated},
      {"record running past the end", build_hwp(one_section(past_end, 0)), hwp::messages::kTruncated},
      {"no section streams", build_hwp(no_sections), hwp::messages::kNoHwpSection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = hwp::read_hwp_text(c.file);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.expected);
  }
  // The plain file must be readable, which proves that the refusal below comes from the compressed
  // bit and not from the records.
  ASSERT_TRUE(hwp::read_hwp_text(plain_bytes));
  const auto not_deflate = hwp::read_hwp_text(build_hwp(flagged));
  ASSERT_FALSE(not_deflate);
  // Only the fixed start of the message is compared, since the text after it gives the reason
  // inflating failed.
  EXPECT_TRUE(not_deflate.error().starts_with("한글 문서 본문을 풀 수 없어요: ")) << not_deflate.error();
}

TEST(HwpRead, MissingFileHeaderStreamTable) {
  HwpFile none = one_section(hwp_text_paragraph("본문"));
  none.file_header = false;
  HwpFile storage = none;
  // A path of two names turns FileHeader into a storage holding the stream "x". The name is then
  // present but is no stream, and it must be treated like a missing one.
  storage.extra = {{{"FileHeader", "x"}, {1}}};
  const struct {
    const char* name;
    HwpFile file;
  } cases[] = {{"no FileHeader", none}, {"FileHeader is a storage", storage}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto doc = hwp::read_hwp_text(build_hwp(c.file));
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), "한글 문서 머리 정보가 없어요");
  }
}

TEST(HwpRead, RefusesASectionThatInflatesPast256MiB) {
  HwpFile file = one_section({});
  // Removes the section made by one_section, so that the Section0 added through extra is the only
  // one.
  file.sections.clear();
  // Deflated zeros: a quarter of a megabyte on disk, past the limit inflated.
  HwpBytes zeros(hwp::kMaxSectionBytes + 1, 0);
  auto deflated = hwp::detail::raw_deflate(zeros, 1);
  zeros = {};
  ASSERT_TRUE(deflated);
  // The data is already deflated, so it goes through extra to avoid a second compression; the
  // default properties still tell the reader to inflate it.
  file.extra = {{{"BodyText", "Section0"}, std::move(*deflated)}};
  const auto doc = hwp::read_hwp_text(build_hwp(file));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "한글 문서 본문을 풀 수 없어요: 256MB 보다 커요");
}

TEST(HwpRead, ShortFileHeaderMeansPlainUnprotectedBody) {
  HwpFile file = one_section(hwp_text_paragraph("평문"), 0);
  // Twenty bytes hold the signature but end before the property flags. Absent flags count as zero:
  // no compression, no password, no distribution bit.
  file.file_header_size = 20;
  const auto doc = hwp::read_hwp_text(build_hwp(file));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_FALSE(doc->compressed);
  ASSERT_EQ(doc->paragraphs.size(), 1u);
  EXPECT_EQ(doc->paragraphs[0].text, "평문");
}

TEST(HwpRead, SectionsInNumberOrderWithParagraphIndexesRunningOn) {
  HwpFile file;
  // The sections are listed out of order on purpose. Sorting by name would put Section10 before
  // Section2, while by number "+02" reads as 2 and falls between 1 and 10.
  file.sections = {{"Section1", concat({hwp_text_paragraph("일"), hwp_text_paragraph("일이")})},
                   {"Section0", hwp_text_paragraph("영")},
                   {"Section10", hwp_text_paragraph("십")},
                   {"Section+02", hwp_text_paragraph("이")}};
  file.bindata = {{"BIN0001.png", {1, 2, 3}}, {"BIN0002.jpg", {4, 5}}};
  // A section name outside BodyText must not add a paragraph.
  file.extra = {{{"Other", "Section3"}, hwp_text_paragraph("딴곳")}};
  const auto doc = hwp::read_hwp_text(build_hwp(file));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(doc->compressed);
  std::vector<std::string> texts;
  std::vector<std::size_t> sections;
  for (const auto& p : doc->paragraphs) {
    texts.push_back(p.text);
    sections.push_back(p.section);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"영", "일", "일이", "이", "십"}));
  // The section field is a position in the sorted list, not the number in the name: Section10 is
  // the fourth section and gives 3.
  EXPECT_EQ(sections, (std::vector<std::size_t>{0, 1, 1, 2, 3}));
  std::vector<std::string> paths;
  for (const auto& s : doc->sections) paths.push_back(s.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"BodyText/Section0", "BodyText/Section1", "BodyText/Section+02",
                                             "BodyText/Section10"}));
  EXPECT_EQ(doc->images, 2u);
}

TEST(HwpRead, ParagraphTextTable) {
  const std::u16string emoji = utf16("\U0001F600");
  const struct {
    const char* name;
    std::u16string units;
    std::string text;
    // One source per character of the text: CodeUnits holds the first UTF-16 unit and the number
    // of units, monostate marks a space made for a control. In the first case 김 is unit 0, the tab
    // fills units 1 to 8, and 철 therefore starts at 9. In the third, units 10, 30 and 31 give
    // spaces while 24 and 0 give nothing but still advance the position, so d is at 9.
    std::vector<CharSource> sources;
  } cases[] = {
      {"a tab takes eight units", u"김" + hwp_control(9) + u"철수", "김 철수",
       {CodeUnits{0, 1}, std::monostate{}, CodeUnits{9, 1}, CodeUnits{10, 1}}},
      {"a table-only paragraph is empty", hwp_control(11, "tbl "), "", {}},
      {"line break and hyphen controls give spaces; others nothing",
       u"a\na\x1e" u"b\x1f" u"c\x18" + std::u16string(1, u'\0') + u"d", "a a b cd",
       {CodeUnits{0, 1}, std::monostate{}, CodeUnits{2, 1}, std::monostate{}, CodeUnits{4, 1}, std::monostate{},
        CodeUnits{6, 1}, CodeUnits{9, 1}}},
      {"inline controls step over their parameters", u"x" + hwp_control(21, "pgnp") + u"y", "xy",
       {CodeUnits{0, 1}, CodeUnits{9, 1}}},
      {"a surrogate pair is one character of two units", u"A" + emoji + u"B", "A\U0001F600B",
       {CodeUnits{0, 1}, CodeUnits{1, 2}, CodeUnits{3, 1}}},
      {"a lone surrogate becomes U+FFFD", std::u16string(1, u'\xD83D') + u"B", "\uFFFDB",
       {CodeUnits{0, 1}, CodeUnits{1, 1}}},
      {"a wide control near the end ends decoding", u"끝" + hwp_control(11).substr(0, 3), "끝", {CodeUnits{0, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HwpBytes record = hwp_record(67, 1, testing::utf16le_bytes(c.units));
    // The record's size was set before this byte is added, so the byte lies behind the record. One
    // byte is too short for another header, and the walk must end there without an error.
    if (std::string_view(c.name).starts_with("a wide")) record.push_back(0x41);  // an odd last byte
    const auto doc = hwp::read_hwp_text(build_hwp(one_section(concat({hwp_record(66, 0, HwpBytes(22, 0)), record}))));
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->paragraphs.size(), 1u) << "every paragraph text record is a paragraph";
    EXPECT_EQ(doc->paragraphs[0].text, c.text);
    EXPECT_EQ(doc->paragraphs[0].sources, c.sources);
  }
}

TEST(HwpRead, ExtendedRecordSizesAreFollowed) {
  // The 12-bit size field can state at most 4094 bytes itself, because 4095 is the mark for the
  // extra word. The short paragraph that follows is found only if the reader steps over exactly
  // 6000 bytes.
  const std::string long_text(3000, 'L');  // 6000 bytes of text: the size takes the second word
  const auto doc = hwp::read_hwp_text(
      build_hwp(one_section(concat({hwp_text_paragraph(long_text), hwp_text_paragraph("뒤")}))));
  ASSERT_TRUE(doc) << doc.error();
  ASSERT_EQ(doc->paragraphs.size(), 2u);
  EXPECT_EQ(doc->paragraphs[0].text, long_text);
  EXPECT_EQ(doc->paragraphs[1].text, "뒤");
  // The paragraph header record takes 4 + 22 bytes; the text record adds a 4-byte header and a
  // 4-byte size word, so its data starts at 34.
  EXPECT_EQ(doc->paragraphs[0].offset, 4u + 22u + 8u) << "data after the header and the size word";
}

}  // namespace
}  // namespace velmora
