// Opening, sniffing, orienting and saving picture files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "image/detail.hpp"
#include "image/image.hpp"
#include "image/pictures.hpp"
#include "support/exif_tags.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora::image {
namespace {

namespace fs = std::filesystem;
using testing::blocks;
using velmora::testing::exif_block;
using velmora::testing::with_exif;
using velmora::testing::with_exif_chunk;
using testing::pattern;
using testing::same_pixels;
using testing::write_file;

// Takes the length explicitly, so it has to match the literal: "not a picture" is 13 bytes,
// without the closing zero.
Bytes text(const char* t, std::size_t n) { return Bytes(t, t + n); }

// Where output pixel (X, Y) comes from for each EXIF orientation of a w x h source, written from
// the definitions (turn first, then mirror left-right).
struct OrientationCase {
  std::uint16_t tag;
  // True for the four orientations that exchange width and height.
  bool swaps;
  // Maps an output pixel back to its source, with w and h those of the source, so each output
  // pixel can be looked up directly.
  std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t X, std::uint32_t Y, std::uint32_t w, std::uint32_t h)> source;
};

// Entry i holds tag i + 1; other tests index this table and rely on that order. For tag 6 and a 32
// × 24 source, output (0, 0) comes from (0, 23): the stored bottom-left corner moves to the top
// left, a quarter turn clockwise.
const OrientationCase kOrientations[] = {
    {1, false, [](auto X, auto Y, auto, auto) { return std::pair{X, Y}; }},
    {2, false, [](auto X, auto Y, auto w, auto) { return std::pair{w - 1 - X, Y}; }},
    {3, false, [](auto X, auto Y, auto w, auto h) { return std::pair{w - 1 - X, h - 1 - Y}; }},
    {4, false, [](auto X, auto Y, auto, auto h) { return std::pair{X, h - 1 - Y}; }},
    {5, true, [](auto X, auto Y, auto, auto) { return std::pair{Y, X}; }},
    {6, true, [](auto X, auto Y, auto, auto h) { return std::pair{Y, h - 1 - X}; }},
    {7, true, [](auto X, auto Y, auto w, auto h) { return std::pair{w - 1 - Y, h - 1 - X}; }},
    {8, true, [](auto X, auto Y, auto w, auto) { return std::pair{w - 1 - Y, X}; }},
};

::testing::AssertionResult matches_orientation(const ImageView& got, const ImageView& source, const OrientationCase& c) {
  const std::uint32_t w = source.width, h = source.height;
  const std::uint32_t ew = c.swaps ? h : w, eh = c.swaps ? w : h;
  // The size is settled before any pixel is read; otherwise the loops could run past the picture
  // they got.
  if (got.width != ew || got.height != eh) {
    return ::testing::AssertionFailure() << "size " << got.width << "x" << got.height << ", expected " << ew << "x" << eh;
  }
  for (std::uint32_t Y = 0; Y < eh; ++Y) {
    for (std::uint32_t X = 0; X < ew; ++X) {
      const auto [sx, sy] = c.source(X, Y, w, h);
      // Compares as many bytes as the result has channels, so both pictures need the same pixel
      // format.
      if (!std::equal(got.pixel(X, Y), got.pixel(X, Y) + got.channels(), source.pixel(sx, sy))) {
        return ::testing::AssertionFailure() << "pixel (" << X << ", " << Y << ") differs";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(OpenImage, AppliesEveryExifOrientationOfAJpeg) {
  const velmora::testing::TempDir dir;
  const Bytes plain = *encode_jpeg(blocks(4, 3).view(), 95);
  write_file(dir / "plain.jpg", plain);
  // JPEG is lossy, so the reference is the untagged file after decoding, not the blocks it was
  // made from. The tagged files hold the same coded picture and can then be compared exactly.
  const Image stored = *open_image_file(dir / "plain.jpg");
  ASSERT_EQ(stored.width(), 32u);
  ASSERT_EQ(stored.height(), 24u);
  // EXIF blocks come in both byte orders, marked II for little-endian and MM for big-endian; the
  // tag has to read the same from each.
  for (const bool big_endian : {false, true}) {
    for (const auto& c : kOrientations) {
      SCOPED_TRACE(::testing::Message() << "tag " << c.tag << (big_endian ? " MM" : " II"));
      const fs::path path = dir / "tagged.jpg";
      write_file(path, with_exif(plain, c.tag, big_endian));
      auto opened = open_image(path);
      ASSERT_TRUE(opened) << opened.error();
      // Tag 1 means upright already, so nothing is turned and the flag stays false.
      EXPECT_EQ(opened->oriented, c.tag != 1);
      EXPECT_TRUE(matches_orientation(opened->image.view(), stored.view(), c));
      // The extension-only entry leaves the stored orientation alone.
      auto as_stored = open_image_file(path);
      ASSERT_TRUE(as_stored);
      EXPECT_TRUE(same_pixels(as_stored->view(), stored.view()));
    }
  }
}

// EXIF blocks cut short anywhere before the end of the orientation entry name no orientation and
// read nothing past their end (under the sanitizers a read past the end fails the test).
TEST(ExifOrientation, ABlockCutShortGivesNone) {
  const Bytes whole = exif_block(6, false);
  constexpr std::size_t kEntryEnd = 8 + 2 + 12;  // header, entry count, the one entry
  // First shows that these 22 bytes are enough to name the orientation. Without this, the loop
  // below could pass just because the block was never readable.
  ASSERT_EQ(detail::orientation_from_tiff_block(std::span(whole).first(kEntryEnd)),
            detail::Orientation::QuarterClockwise);
  // Starts at 0, so the empty block is covered, and goes up to 21, one byte short of the full
  // entry.
  for (std::size_t size = 0; size < kEntryEnd; ++size) {
    SCOPED_TRACE(size);
    // A copy of exactly `size` bytes, so nothing after it is readable.
    const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(detail::orientation_from_tiff_block(cut), detail::Orientation::None);
  }
}

TEST(OpenImage, LeavesAPictureWithoutOrientationAsStored) {
  const velmora::testing::TempDir dir;
  // 9 × 5 is not square, so an unwanted quarter turn would change the size as well as the pixels.
  const Image img = pattern(9, 5, PixelFormat::Rgb8);
  write_file(dir / "a.png", *encode_png(img.view()));
  auto opened = open_image(dir / "a.png");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_FALSE(opened->oriented);
  EXPECT_TRUE(same_pixels(opened->image.view(), img.view()));
}

TEST(OpenImage, ReadsOrientationFromAPngExifChunk) {
  const velmora::testing::TempDir dir;
  const Image img = pattern(9, 5, PixelFormat::Rgba8);
  write_file(dir / "a.png", with_exif_chunk(*encode_png(img.view()), 6));
  auto opened = open_image(dir / "a.png");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->oriented);
  // Index 5 is the entry for tag 6, the value put in the chunk: the 9 × 5 picture has to come out
  // as 5 × 9.
  EXPECT_TRUE(matches_orientation(opened->image.view(), img.view(), kOrientations[5]));
}

TEST(OpenImage, TakesTheFormatFromTheSignatureOverTheExtension) {
  const velmora::testing::TempDir dir;
  const Image img = pattern(12, 7, PixelFormat::Rgb8);
  // A PNG under a JPEG name: open_image looks at the bytes and succeeds, open_image_file trusts
  // the name and fails.
  write_file(dir / "really_png.jpg", *encode_png(img.view()));
  auto opened = open_image(dir / "really_png.jpg");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_FALSE(opened->oriented);
  EXPECT_TRUE(same_pixels(opened->image.view(), img.view()));
  // By extension alone the same file is a broken JPEG.
  auto by_extension = open_image_file(dir / "really_png.jpg");
  ASSERT_FALSE(by_extension);
  EXPECT_NE(by_extension.error().find("JPEG"), std::string::npos) << by_extension.error();
}

TEST(OpenImage, FailuresNameTheFileAndSayWhyInKorean) {
  const velmora::testing::TempDir dir;
  const Bytes jpeg = *encode_jpeg(pattern(64, 48, PixelFormat::Rgb8).view(), 90);
  // Half of the file keeps its signature and header, so it is recognised as a JPEG and fails
  // during decoding.
  Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
  // Keeps just the first two bytes and fills up with 0x5A. That is too little to count as a
  // picture, so the reason differs from that of a cut file.
  Bytes garbage(jpeg.begin(), jpeg.begin() + 2);
  garbage.insert(garbage.end(), 200, 0x5A);
  write_file(dir / "notes.xyz", std::string("just some text, not a picture"));
  write_file(dir / "cut.jpg", truncated);
  write_file(dir / "bad.jpg", garbage);
  // JPEG bytes under a PNG name. open_image recognises the cut JPEG by its contents, while
  // open_image_file sends it to the PNG decoder, as the expected prefixes show.
  write_file(dir / "cut.png", truncated);
  std::filesystem::create_directories(dir / "folder.png");
  struct Case {
    const char* file;
    const char* expected;
    const char* codec_prefix;  // what open_image_file still says, for the log
  };
  // The second column is the full message, file name first. The last one is just the start of the
  // lower-level message, whose remainder can come from the system or a codec library.
  const Case cases[] = {
      {"notes.xyz", "notes.xyz: 사진 파일이 아니에요", "unsupported image format"},
      {"missing.png", "missing.png: 파일이 없어요", "I/O error: "},
      {"folder.png", "folder.png: 파일이 아니라 폴더예요", "일반 파일이 아닙니다: "},
      {"cut.jpg", "cut.jpg: 사진 파일이 중간에 끊겼거나 망가졌어요", "JPEG decoding error: "},
      {"bad.jpg", "bad.jpg: 사진 파일이 아니에요", "JPEG decoding error: "},
      {"cut.png", "cut.png: 사진 파일이 중간에 끊겼거나 망가졌어요", "PNG decoding error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto opened = open_image(dir / c.file);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.expected);
    auto by_extension = open_image_file(dir / c.file);
    ASSERT_FALSE(by_extension);
    // rfind with position 0 tries a match only at the start, so a result of 0 means the text
    // begins with the prefix.
    EXPECT_EQ(by_extension.error().rfind(c.codec_prefix, 0), 0u) << by_extension.error();
  }
}

// The reduction is chosen on the upright size, applied in the decoder, and followed by the same
// orientation as a full open.
TEST(OpenImageScaled, ReducesJpegsInTheDecoderAndKeepsTheUprightFullSize) {
  const velmora::testing::TempDir dir;
  // Red grows to the right and green downwards, so a wrong turn shows.
  Image picture = *Image::create(403, 200, PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < 200; ++y) {
    for (std::uint32_t x = 0; x < 403; ++x) {
      std::uint8_t* p = picture.row(y) + std::size_t{x} * 3;
      // Red runs from 0 to 255 over x, green over y, and blue stays constant. The slopes are
      // gentle, so JPEG loss and reduction change the values little.
      p[0] = static_cast<std::uint8_t>(x * 255 / 402), p[1] = static_cast<std::uint8_t>(y * 255 / 199), p[2] = 128;
    }
  }
  // Stored as 403 × 200 with tag 6, so upright it is 200 × 403.
  write_file(dir / "turned.jpg", with_exif(*encode_jpeg(picture.view(), 95), 6, false));
  write_file(dir / "plain.png", *encode_png(picture.view()));
  // Records the size handed to the callback, to prove that the choice is made on the upright size
  // and not on the stored one.
  ImageSize asked{};
  const auto quarter = open_image_scaled(dir / "turned.jpg", [&](ImageSize full) {
    asked = full;
    return 5u;  // the largest of 8, 4 and 2 not beyond 5
  }, JpegSplit::None);
  ASSERT_TRUE(quarter) << quarter.error();
  EXPECT_EQ(asked.width, 200u);
  EXPECT_EQ(asked.height, 403u);
  // 8 would go beyond the 5 that was asked for, so 4 is used.
  EXPECT_EQ(quarter->reduction, 4u);
  EXPECT_TRUE(quarter->oriented);
  EXPECT_EQ(quarter->full.width, 200u);
  EXPECT_EQ(quarter->full.height, 403u);
  EXPECT_EQ(quarter->image.width(), 50u);   // 200 / 4
  EXPECT_EQ(quarter->image.height(), 101u);  // 403 / 4, rounded up
  const auto whole = open_image(dir / "turned.jpg");
  ASSERT_TRUE(whole);
  // The reduced decode is compared with a full open scaled down afterwards. The two average pixels
  // differently, hence a tolerance of 6. At (25, 80) red is about 200; turned the other way it
  // would be about 50, far outside the tolerance.
  const auto expected = *resize_image(whole->image.view(), 50, 101, Filter::Triangle);
  const std::uint8_t* a = quarter->image.view().pixel(25, 80);
  const std::uint8_t* b = expected.view().pixel(25, 80);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], 6) << c;  // the same place, upright

  for (const char* name : {"plain.png", "turned.jpg"}) {
    SCOPED_TRACE(name);
    // The PNG is asked for a reduction of 8 and still opens at full size, since only the JPEG
    // decoder reduces. The JPEG is asked for 1, which means no reduction.
    const auto full = open_image_scaled(dir / name, [name](ImageSize) { return name[0] == 'p' ? 8u : 1u; }, JpegSplit::None);
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->reduction, 1u);
    // The longer side is 403 in both pictures, whether turned or not.
    EXPECT_EQ(std::max(full->image.width(), full->image.height()), 403u);
  }
  EXPECT_FALSE(open_image_scaled(dir / "missing.jpg", [](ImageSize) { return 8u; }, JpegSplit::None));
}

// What the user reads is ours, never a codec's text.
TEST(DescribeOpenFailure, SaysInPlainWordsWhatIsWrongWithTheFile) {
  const velmora::testing::TempDir dir;
  // Halved below for the "cut short" case.
  const Bytes jpeg = *encode_jpeg(pattern(64, 48, PixelFormat::Rgb8).view(), 90);
  Bytes huge = *encode_png(pattern(4, 4, PixelFormat::Rgb8).view());
  for (int i = 0; i < 2; ++i) {  // IHDR width and height: 100000 each
    // Offset 16 skips the 8-byte PNG signature and the chunk's length and type, 4 bytes each.
    // Width comes first, height 4 bytes later. The bytes 00 01 86 A0 are 100000, high byte first.
    // The chunk's checksum is left as it was, and the size is still expected in the message.
    const std::size_t at = 16 + 4 * static_cast<std::size_t>(i);
    huge[at] = 0, huge[at + 1] = 0x01, huge[at + 2] = 0x86, huge[at + 3] = 0xA0;
  }
  fs::create_directories(dir / "folder.jpg");
  struct Case {
    const char* name;
    // No value means that nothing is written, for the missing file and the folder. Empty Bytes are
    // a value, and write a file of length zero.
    std::optional<Bytes> bytes;
    const char* file;
    const char* expected;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "missing.jpg", "파일이 없어요"},
      {"a folder", std::nullopt, "folder.jpg", "파일이 아니라 폴더예요"},
      {"empty", Bytes{}, "empty.png", "빈 파일이에요"},
      {"text named jpg", text("not a picture", 13), "notes.jpg", "사진 파일이 아니에요"},
      {"cut short", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)), "cut.jpg",
       "사진 파일이 중간에 끊겼거나 망가졌어요"},
      {"too many pixels", huge, "huge.png", "사진이 너무 커요 (100000×100000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bytes) write_file(dir / c.file, *c.bytes);
    EXPECT_FALSE(open_image(dir / c.file));
    // The reason comes without the file name; open_image is the one that puts the name in front.
    EXPECT_EQ(describe_open_failure(dir / c.file), c.expected);
  }
}

TEST(DecodeImageFile, ReadsTheSizeFromTheHeaderOnly) {
  const velmora::testing::TempDir dir;
  // A JPEG whose frame header claims 40000 x 30000: far beyond the memory limit, yet its size is
  // read without decoding.
  Bytes jpeg = *encode_jpeg(blocks(2, 2).view(), 80);
  // Looks for FF C0, the marker of a baseline frame header, starting after the two-byte start
  // marker. The bound i + 9 keeps the write to i + 8 inside the buffer.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      // After the marker come two length bytes and one for precision, then height and width, high
      // byte first. 30000 is stored as 117 and 48, since 117 × 256 + 48 = 30000.
      jpeg[i + 5] = 30000 >> 8;
      jpeg[i + 6] = 30000 & 0xFF;
      jpeg[i + 7] = 40000 >> 8;
      jpeg[i + 8] = 40000 & 0xFF;
      break;
    }
  }
  // The quarter-turn tag is there to show that the size is reported as stored: 40000 stays the
  // width.
  write_file(dir / "huge.jpg", with_exif(jpeg, 6, false));
  auto size = decode_image_file(dir / "huge.jpg");
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size->width, 40000u);
  EXPECT_EQ(size->height, 30000u);
  auto decoded = open_image_file(dir / "huge.jpg");
  ASSERT_FALSE(decoded);
  // At three bytes a pixel, 40000 × 30000 needs 3.6 billion bytes. The lower-level message names
  // the limit; the one for the user, checked below, names the size instead.
  EXPECT_NE(decoded.error().find("512 MiB"), std::string::npos) << decoded.error();
  auto opened = open_image(dir / "huge.jpg");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "huge.jpg: 사진이 너무 커요 (40000×30000)");
}

TEST(OpenImage, RefusesAFileTooLargeForAnyPictureBeforeReadingIt) {
  const velmora::testing::TempDir dir;
  // A PNG signature and header in front of 1.5 GiB (sparse, so it takes no disk space).
  const Bytes png = *encode_png(pattern(4, 4, PixelFormat::Rgb8).view());
  write_file(dir / "big.png", png);
  // Grows the file without touching its beginning: signature and header stay valid, so the length
  // is what gets it refused.
  fs::resize_file(dir / "big.png", 3ull * 512 * 1024 * 1024);
  auto opened = open_image(dir / "big.png");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "big.png: 파일이 너무 커요");
  // The header alone is still read.
  auto size = decode_image_file(dir / "big.png");
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size->width, 4u);
}

TEST(DecodeImageFile, ReadsEachFormatsHeader) {
  const velmora::testing::TempDir dir;
  // An uneven 21 × 13, so exchanged width and height would be noticed in each format.
  const Image img = pattern(21, 13, PixelFormat::Rgb8);
  const std::pair<const char*, Bytes> files[] = {
      {"a.png", *encode_png(img.view())},
      {"a.jpg", *encode_jpeg(img.view(), 90)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    write_file(dir / name, bytes);
    auto size = decode_image_file(dir / name);
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size->width, 21u);
    EXPECT_EQ(size->height, 13u);
  }
  // The BMP is produced through save_image, which picks the format from the extension.
  ASSERT_TRUE(save_image(img.view(), dir / "a.bmp"));
  auto bmp = decode_image_file(dir / "a.bmp");
  ASSERT_TRUE(bmp) << bmp.error();
  EXPECT_EQ(bmp->width, 21u);
  EXPECT_EQ(bmp->height, 13u);
  // The format comes from the extension: a PNG named .xyz is not read.
  write_file(dir / "a.xyz", *encode_png(img.view()));
  EXPECT_FALSE(decode_image_file(dir / "a.xyz"));
}

TEST(SaveImage, WritesByExtensionAndNothingForUnknownOnes) {
  const velmora::testing::TempDir dir;
  for (const auto format : {PixelFormat::Grey8, PixelFormat::Rgb8, PixelFormat::Rgba8}) {
    SCOPED_TRACE(static_cast<int>(format));
    const Image img = pattern(10, 6, format);
    // "OUT.PNG" checks that capitals in the extension make no difference.
    for (const char* name : {"out.png", "out.bmp", "OUT.PNG", "out.gif"}) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(save_image(img.view(), dir / name));
      auto back = open_image_file(dir / name);
      ASSERT_TRUE(back) << back.error();
      // BMP has no grey layout: grey is stored as RGB. GIF stores RGB without alpha.
      const std::string n = name;
      // States which combinations lose their layout on the way through the file; the others have
      // to come back in the format they had.
      const bool to_rgb = (n == "out.bmp" && format == PixelFormat::Grey8) || n == "out.gif";
      const Image expected = to_rgb ? convert_image(img.view(), PixelFormat::Rgb8) : copy_image(img.view());
      EXPECT_TRUE(same_pixels(back->view(), expected.view()));
    }
    ASSERT_TRUE(save_image(img.view(), dir / "out.jpg"));
    auto jpeg = open_image(dir / "out.jpg");
    ASSERT_TRUE(jpeg) << jpeg.error();
    // Pixels are not compared, as JPEG is lossy. It has no alpha either, so RGBA comes back as
    // RGB, while grey stays grey.
    EXPECT_EQ(jpeg->image.format(), format == PixelFormat::Grey8 ? PixelFormat::Grey8 : PixelFormat::Rgb8);
  }
  const Image img = pattern(4, 4, PixelFormat::Rgb8);
  // WebP is among these because it is read but not written. A name without an extension is refused
  // the same way.
  for (const char* name : {"out.xyz", "out", "out.webp", "out.heic"}) {
    SCOPED_TRACE(name);
    auto saved = save_image(img.view(), dir / name);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "unsupported image format");
    // The refusal has to come before the file is created, so no empty file is left behind.
    EXPECT_FALSE(fs::exists(dir / name));
  }
}

TEST(SaveRgbImage, WritesByExtensionAndRefusesOthers) {
  const velmora::testing::TempDir dir;
  const Image picture = pattern(20, 10, PixelFormat::Rgb8);

  ASSERT_TRUE(save_rgb_image(picture.view(), dir / "a.png"));
  auto png = open_image_file(dir / "a.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->format(), PixelFormat::Rgb8);
  EXPECT_TRUE(std::equal(png->pixels().begin(), png->pixels().end(), picture.pixels().begin(),
                         picture.pixels().end()));

  // JPEG at quality 75, whatever the case of the extension.
  ASSERT_TRUE(save_rgb_image(picture.view(), dir / "b.JPG"));
  // The same encoder run on the same picture gives the same bytes, so equality with this result
  // proves both the format and the quality setting, which the pixels alone would not.
  const auto jpeg = encode_jpeg(picture.view(), 75);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(*files::read_all(dir / "b.JPG"), std::string(jpeg->begin(), jpeg->end()));

  EXPECT_FALSE(save_rgb_image(picture.view(), dir / "c.mp4"));
  // As with save_image, a refused name leaves nothing on disk.
  EXPECT_FALSE(fs::exists(dir / "c.mp4"));
}

TEST(DecodeImage, SniffsBytesAndKeepsTheStoredOrientation) {
  const Bytes plain = *encode_jpeg(blocks(3, 2).view(), 95);
  auto stored = decode_image(plain);
  ASSERT_TRUE(stored) << stored.error();
  // Bytes in memory follow the rule of open_image_file: tag 6 is present but not applied, so the
  // pixels equal those of the untagged JPEG.
  auto tagged = decode_image(with_exif(plain, 6, true));
  ASSERT_TRUE(tagged) << tagged.error();
  EXPECT_TRUE(same_pixels(tagged->view(), stored->view()));
  const std::string text = "hello";
  // There is no file name to fall back on here, so bytes without a known signature end in an
  // error.
  auto bad = decode_image({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "the image format could not be determined");
}

}  // namespace
}  // namespace velmora::image
