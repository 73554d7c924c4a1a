// Masked HWP 5 copies: '*' over the masked code units, a new compound file of the source's version
// and root class id, edit history and summary dropped, previews replaced, other streams unchanged.
// olefile reads every builder output and every copy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwp/raw_deflate.hpp"
#include "image/image.hpp"
#include "mask_doc/mask_doc.hpp"
#include "support/masking.hpp"
#include "support/hwp_builder.hpp"
#include "support/independent_readers.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using testing::build_hwp;
using testing::hwp_control;
using testing::hwp_paragraph;
using testing::hwp_text_paragraph;
using testing::HwpBytes;
using testing::HwpFile;
using testing::OleDump;
using testing::utf16;
using testing::utf16le_bytes;

// Builds HWP files in memory, rewrites them with masks and compares source and copy stream by
// stream. The text is read first, because rewrite_hwp takes the source bytes together with the
// document read from them. The helper masks_at turns chosen characters of each paragraph into two
// things: positions, which put stars into the body records, and masked texts, which become the new
// preview text. The copy is then opened both by an independent reader and by read_hwp_text.
HwpBytes picture_bytes(image::ImageFormat format, std::uint32_t w, std::uint32_t h) {
  auto picture = image::Image::filled(w, h, image::PixelFormat::Rgb8, {1, 2, 3, 255});
  auto encoded = format == image::ImageFormat::Bmp ? image::encode_bmp(picture->view()) : image::encode_png(picture->view());
  return *encoded;
}

OleDump dump_of(const HwpBytes& bytes) {
  testing::TempDir dir;
  testing::write_file(dir / "f.hwp", bytes);
  std::string error;
  auto dump = testing::olefile_dump(dir / "f.hwp", &error);
  EXPECT_TRUE(dump) << error;
  // A failed dump is reported above and becomes an empty one, so the caller gets a value and later
  // lookups of a stream throw instead of reading a missing result.
  return dump.value_or(OleDump{});
}

HwpFile sample(std::uint32_t properties, std::uint16_t version) {
  HwpFile file;
  file.properties = properties;
  file.version = version;
  // The bytes all differ, so a copy that swapped or dropped one would show it in the class id.
  file.class_id = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01};
  file.sections = {{"Section0", hwp_paragraph(u"김" + hwp_control(9) + u"철수")},
                   {"Section1", hwp_text_paragraph("둘째 \U0001F600 끝")}};
  // The second picture is four bytes that no decoder would accept. It must be carried over as it
  // is, and it still counts as an image.
  file.bindata = {{"BIN0001.png", picture_bytes(image::ImageFormat::Png, 3, 3)}, {"BIN0002.bmp", {'B', 'M', 9, 9}}};
  file.doc_history = true;
  file.preview_text = utf16("김\t철수\r\n둘째");
  // An uncommon size in a format other than PNG, so the test can tell whether the new preview
  // takes both from the old one.
  file.preview_image = picture_bytes(image::ImageFormat::Bmp, 17, 11);
  file.summary = utf16le_bytes(utf16("요약"));
  file.extra = {{{"Scripts", "DefaultJScript"}, {'j', 's'}}};
  return file;
}

TEST(HwpRewrite, CopiesTheFileWithMasksAndReplacedPreviewsTable) {
  const struct {
    const char* name;
    std::uint32_t properties;
    std::uint16_t version;
    int sector;
  } cases[] = {
      {"compressed, version 3", testing::kHwpCompressed, 3, 512},
      {"plain, version 3", 0, 3, 512},
      {"compressed, version 4", testing::kHwpCompressed, 4, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HwpBytes source = build_hwp(sample(c.properties, c.version));
    const OleDump before = dump_of(source);
    // Dropping these streams proves something only if the source had them.
    ASSERT_TRUE(before.streams.contains("DocHistory/VersionLog0"));
    ASSERT_TRUE(before.streams.contains("\005HwpSummaryInformation"));
    auto doc = mask_doc::read_hwp_text(source);
    ASSERT_TRUE(doc) << doc.error();
    // 철수 in the first paragraph (units 9 and 10), the emoji in the second.
    const testing::Masks masks = testing::masks_at(*doc, {{2, 3}, {3}});
    // In the text the tab control is a single character, so the two masked letters are characters
    // 2 and 3, although the control fills eight units in the body and puts them at 9 and 10. The
    // emoji is one character and gets one star here.
    EXPECT_EQ(masks.texts, (std::vector<std::string>{"김 **", "둘째 * 끝"}));
    auto copy = mask_doc::rewrite_hwp(source, *doc, masks.positions, masks.texts);
    ASSERT_TRUE(copy) << copy.error();
    const OleDump after = dump_of(*copy);

    EXPECT_EQ(after.sector_size, c.sector);
    EXPECT_EQ(after.root_class_id, before.root_class_id);
    // The first three fields of a class id are stored with the low byte first, so 10 20 30 40
    // reads as 40302010. The last eight bytes keep their order.
    EXPECT_EQ(after.root_class_id, "40302010-6050-8070-90A0-B0C0D0E0F001");
    EXPECT_EQ(after.storages, (std::vector<std::string>{"BinData", "BodyText", "Scripts"}));
    std::vector<std::string> names;
    for (const auto& [name, data] : after.streams) names.push_back(name);
    // The full list is compared, so a leftover history or summary stream fails the test, and so
    // does a lost one.
    EXPECT_EQ(names, (std::vector<std::string>{"BinData/BIN0001.png", "BinData/BIN0002.bmp", "BodyText/Section0",
                                               "BodyText/Section1", "DocInfo", "FileHeader", "PrvImage", "PrvText",
                                               "Scripts/DefaultJScript"}));
    for (const char* same : {"BinData/BIN0001.png", "BinData/BIN0002.bmp", "DocInfo", "FileHeader", "Scripts/DefaultJScript"}) {
      EXPECT_EQ(after.streams.at(same), before.streams.at(same)) << same;
    }
    // Made from the masked texts, joined by line breaks. The old preview, with the name in clear,
    // must not survive.
    EXPECT_EQ(after.streams.at("PrvText"), utf16le_bytes(utf16("김 **\r\n둘째 * 끝")));
    auto preview = image::decode_image(after.streams.at("PrvImage"));
    ASSERT_TRUE(preview);
    EXPECT_EQ(image::guess_image_format(after.streams.at("PrvImage")), image::ImageFormat::Bmp);
    EXPECT_EQ(preview->width(), 17u);
    EXPECT_EQ(preview->height(), 11u);

    // The body: inflated when compressed, the records of the source with '*' over the masked units.
    const auto body = [&](const std::string& name) {
      const HwpBytes& stored = after.streams.at(name);
      if (c.properties == 0) return stored;
      auto plain = hwp::detail::raw_inflate(stored, mask_doc::kMaxSectionBytes);
      EXPECT_TRUE(plain);
      return plain ? *plain : HwpBytes{};
    };
    // Each masked unit is replaced by one star and the control's eight units stay, so the
    // paragraph keeps its length and its records still agree.
    const HwpBytes expected0 = hwp_paragraph(u"김" + hwp_control(9) + u"**");
    // The emoji is a surrogate pair, two units in the body, so it takes two stars here against one
    // in the preview text.
    const HwpBytes expected1 = hwp_text_paragraph("둘째 ** 끝");
    EXPECT_EQ(body("BodyText/Section0"), expected0);
    EXPECT_EQ(body("BodyText/Section1"), expected1) << "a character outside the BMP becomes two stars";
    if (c.properties == 0) {
      EXPECT_EQ(after.streams.at("BodyText/Section0"), expected0) << "plain sections stay plain";
    }
    const auto reread = mask_doc::read_hwp_text(*copy);
    ASSERT_TRUE(reread) << reread.error();
    // The copy keeps the source's file header, so its sections must be stored the way that
    // header's compressed flag says.
    EXPECT_EQ(reread->compressed, c.properties != 0);
    EXPECT_EQ(reread->images, 2u);
  }
}

TEST(HwpRewrite, PreviewTextHoldsAtMost1023Characters) {
  HwpFile file = sample(testing::kHwpCompressed, 3);
  std::string long_text(1500, 'p');
  file.sections = {{"Section0", hwp_text_paragraph(long_text)}};
  const HwpBytes source = build_hwp(file);
  auto doc = mask_doc::read_hwp_text(source);
  ASSERT_TRUE(doc);
  // No character is masked, so the preview is shortened by its own limit alone.
  const testing::Masks masks = testing::masks_at(*doc, {});
  auto copy = mask_doc::rewrite_hwp(source, *doc, masks.positions, masks.texts);
  ASSERT_TRUE(copy) << copy.error();
  // Of the 1500 letters the first 1023 remain, 2046 bytes in UTF-16, with no mark added to show
  // the cut.
  EXPECT_EQ(dump_of(*copy).streams.at("PrvText"), utf16le_bytes(utf16(std::string(1023, 'p'))));
}

}  // namespace
}  // namespace velmora
