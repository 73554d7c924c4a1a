// Masked HWPX copies: masked characters become '*' in the section XML, previews are replaced, and
// every other entry is the same stored entry in the same place; unzip accepts builders and copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image.hpp"
#include "mask_doc/mask_doc.hpp"
#include "support/masking.hpp"
#include "support/hwpx_builder.hpp"
#include "support/independent_readers.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_raw.hpp"

namespace velmora {
namespace {

using testing::build_hwpx;
using testing::HwpxPackage;
using testing::hwpx_para;
using testing::hwpx_section_xml;
using testing::hwpx_text_para;
using testing::RawZipEntry;

// The fill is far from white on purpose: a preview carried over instead of blanked would fail the
// all-255 check in the first test.
std::string png_of(std::uint32_t w, std::uint32_t h) {
  auto picture = image::Image::filled(w, h, image::PixelFormat::Rgb8, {10, 200, 30, 255});
  auto png = image::encode_png(picture->view());
  return std::string(png->begin(), png->end());
}

// Returns a reference into `entries`, so the vector must outlive the result. The first entry with
// the name wins. A missing name records a failure and yields an empty entry, which lets the
// calling test go on to its other checks.
const RawZipEntry& entry_named(const std::vector<RawZipEntry>& entries, const std::string& name) {
  for (const auto& e : entries) {
    if (e.name == name) return e;
  }
  ADD_FAILURE() << "no entry " << name;
  // Static, because a reference to an ordinary local would dangle once the function returns.
  static const RawZipEntry none;
  return none;
}

// Compares content after decompression, where entry_named looks at the zip's own fields. A missing
// entry records a failure and gives an empty string.
std::string inflated(const std::vector<std::uint8_t>& zip, const std::string& name) {
  for (const auto& [entry, data] : testing::read_zip_entries(zip)) {
    if (entry == name) return data;
  }
  ADD_FAILURE() << "no entry " << name;
  return {};
}

// The package before and after masking, with the document the masks were computed from. `copy`
// stays empty when the rewrite fails, so a test checks that before reading it.
struct Copy {
  std::vector<std::uint8_t> source;
  std::vector<std::uint8_t> copy;
  mask_doc::DocText doc;
};

Copy masked_copy(const HwpxPackage& package, const std::vector<std::string>& secrets) {
  Copy c;
  c.source = build_hwpx(package);
  auto doc = mask_doc::read_hwpx_text(c.source);
  EXPECT_TRUE(doc) << doc.error();
  c.doc = std::move(*doc);
  // Positions index into the paragraphs of this very document, so the rewrite must be handed the
  // same `c.doc` along with them.
  const testing::Masks masks = testing::masks_of(c.doc, secrets);
  auto copy = mask_doc::rewrite_hwpx(c.source, c.doc, masks.positions, masks.texts);
  EXPECT_TRUE(copy) << copy.error();
  if (copy) c.copy = std::move(*copy);
  return c;
}

// One package with a case for each path: an escaped character, a tab, a section without a secret,
// a real preview and one that is no picture, and embedded files. The 37 by 23 preview has unequal
// sides, so swapped width and height would show.
HwpxPackage sample_package() {
  HwpxPackage package;
  package.sections = {
      {"Contents/section0.xml",
       hwpx_section_xml(hwpx_text_para("담당 홍길동") + hwpx_para("<hp:run><hp:t>A&amp;B<hp:tab/>C</hp:t></hp:run>"))},
      {"Contents/section1.xml", hwpx_section_xml(hwpx_text_para("둘째 구역"))}};
  package.preview_text = "담당 홍길동\r\nA&B\tC";
  package.previews = {{"Preview/PrvImage.png", png_of(37, 23)}, {"Preview/Thumb.PNG", "not a picture"}};
  package.bindata = {{"BinData/image1.png", png_of(5, 5)}, {"BinData/image2.bmp", "BMxxxx"}};
  package.title = "제목";
  package.creator = "작성자";
  return package;
}

TEST(HwpxRewrite, MasksCharactersInPlaceAndCopiesEveryOtherEntryAsStored) {
  const Copy c = masked_copy(sample_package(), {"길동", "&"});
  ASSERT_FALSE(c.copy.empty());
  const auto before = testing::read_raw_zip(c.source);
  const auto after = testing::read_raw_zip(c.copy);
  ASSERT_TRUE(before && after);
  ASSERT_EQ(before->size(), after->size());
  // Section1 is listed although neither secret occurs in it: it is written anew with fresh header
  // fields, while its XML must come out unchanged.
  const std::vector<std::string> replaced = {"Contents/section0.xml", "Contents/section1.xml", "Contents/content.hpf",
                                             "Preview/PrvText.txt", "Preview/PrvImage.png", "Preview/Thumb.PNG"};
  for (std::size_t i = 0; i < before->size(); ++i) {
    const RawZipEntry& b = (*before)[i];
    const RawZipEntry& a = (*after)[i];
    SCOPED_TRACE(b.name);
    EXPECT_EQ(a.name, b.name) << "entry order changed";
    if (std::find(replaced.begin(), replaced.end(), b.name) != replaced.end()) {
      EXPECT_EQ(a.method, b.method);
      EXPECT_EQ(a.dos_time, 0);
      // A DOS date keeps the years since 1980 from bit 9, the month from bit 5 and the day in the
      // low five bits, so month 1 and day 1 give 32 + 1 = 33.
      EXPECT_EQ(a.dos_date, (1 << 5) | 1) << "1980-01-01";
      EXPECT_EQ(a.external_attributes, 0u);
      EXPECT_EQ(a.central_extra, "");
      EXPECT_EQ(a.local_extra, "");
    } else {
      EXPECT_EQ(a, b);
    }
  }
  EXPECT_EQ(entry_named(*after, "mimetype").method, 0) << "mimetype stays stored";
  EXPECT_EQ((*after)[0].name, "mimetype");
  // Without an extra field in the source, the equality check above would prove nothing about
  // carrying one over.
  EXPECT_FALSE(entry_named(*before, "version.xml").central_extra.empty()) << "the fixture carries an extra field";

  const std::string section0 = inflated(c.copy, "Contents/section0.xml");
  EXPECT_NE(section0.find("<hp:t>담당 홍**</hp:t>"), std::string::npos) << section0;
  // The five bytes of `&amp;` are one character of the paragraph, so they shrink to a single star.
  EXPECT_NE(section0.find("<hp:t>A*B<hp:tab/>C</hp:t>"), std::string::npos);
  EXPECT_EQ(inflated(c.copy, "Contents/section1.xml"), c.doc.sections[1].xml);
  // The preview comes from the masked paragraphs, not from the old preview text: it gains the
  // second section's line, and the tab turns into a space.
  EXPECT_EQ(inflated(c.copy, "Preview/PrvText.txt"), "담당 홍**\r\nA*B C\r\n둘째 구역");

  const std::string blank = inflated(c.copy, "Preview/PrvImage.png");
  auto picture = image::decode_image(testing::as_bytes(blank));
  ASSERT_TRUE(picture);
  EXPECT_EQ(image::guess_image_format(testing::as_bytes(blank)), image::ImageFormat::Png);
  EXPECT_EQ(picture->width(), 37u);
  EXPECT_EQ(picture->height(), 23u);
  EXPECT_TRUE(std::all_of(picture->pixels().begin(), picture->pixels().end(), [](std::uint8_t v) { return v == 255; }));
  auto not_a_picture = image::decode_image(testing::as_bytes(inflated(c.copy, "Preview/Thumb.PNG")));
  ASSERT_TRUE(not_a_picture);
  EXPECT_EQ(not_a_picture->width(), 1u);
  EXPECT_EQ(not_a_picture->height(), 1u);

  testing::TempDir dir;
  testing::write_file(dir / "source.hwpx", c.source);
  testing::write_file(dir / "copy.hwpx", c.copy);
  // The source is tested too, so a fault in the fixture is not mistaken for one in the rewrite.
  EXPECT_TRUE(testing::unzip_tests_ok(dir / "source.hwpx"));
  EXPECT_TRUE(testing::unzip_tests_ok(dir / "copy.hwpx"));
  const auto reread = mask_doc::read_hwpx_text(c.copy);
  ASSERT_TRUE(reread) << reread.error();
  EXPECT_EQ(reread->paragraphs[0].text, "담당 홍**");
  // Both BinData files still count as images after the rewrite.
  EXPECT_EQ(reread->images, 2u);
}

TEST(HwpxRewrite, MaskedPositionsTable) {
  // The paragraph reads as 한 at 0, & at 1, x at 2, the tab as a space at 3, then the unknown
  // `&copy;` as six plain characters from 4. Masking 4 and 5 therefore stars only its `&` and `c`,
  // leaving `opy;`.
  const std::string body = hwpx_para("<hp:run><hp:t>&#54620;&amp;x<hp:tab/>&copy;</hp:t></hp:run>");
  const struct {
    const char* name;
    std::vector<std::size_t> positions;
    std::string expected;
  } cases[] = {
      {"nothing masked keeps the part", {}, "&#54620;&amp;x<hp:tab/>&copy;"},
      {"a reference becomes one star", {0, 1}, "**x<hp:tab/>&copy;"},
      {"a space with no source is not written", {3}, "&#54620;&amp;x<hp:tab/>&copy;"},
      {"an unknown reference is masked byte by byte", {4, 5}, "&#54620;&amp;x<hp:tab/>**opy;"},
      {"positions past the paragraph are ignored", {2, 99}, "&#54620;&amp;*<hp:tab/>&copy;"},
  };
  HwpxPackage package;
  package.sections = {{"Contents/section0.xml", hwpx_section_xml(body)}};
  const auto source = build_hwpx(package);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = mask_doc::read_hwpx_text(source);
    ASSERT_TRUE(doc);
    // The outer list holds one set of positions per paragraph, and this package has a single
    // paragraph. The document is read afresh for each case, so nothing done to it here reaches the
    // next.
    const testing::Masks masks = testing::masks_at(*doc, {c.positions});
    const auto copy = mask_doc::rewrite_hwpx(source, *doc, masks.positions, masks.texts);
    ASSERT_TRUE(copy) << copy.error();
    // Comparing the whole part, not just the text, also catches a changed byte in the markup
    // around it.
    EXPECT_EQ(inflated(*copy, "Contents/section0.xml"), hwpx_section_xml(hwpx_para("<hp:run><hp:t>" + c.expected + "</hp:t></hp:run>")));
  }
}

}  // namespace
}  // namespace velmora
