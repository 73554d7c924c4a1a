// Decoders of the formats we read but do not write (WebP, TIFF, GIF), fed by their own libraries'
// encoders.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <webp/encode.h>

#include "image/image.hpp"
#include "image/pictures.hpp"
#include "support/temp_dir.hpp"

namespace velmora::image {
namespace {

namespace fs = std::filesystem;
using testing::pattern;
using testing::same_pixels;
using testing::write_file;

TEST(DecodeWebp, ReadsLosslessRgbAndRgba) {
  const velmora::testing::TempDir dir;
  Image rgba = pattern(17, 11, PixelFormat::Rgba8);
  // Steps over the alpha bytes (3, 7, 11 and so on). The simple lossless encoder may discard the
  // colour under fully transparent pixels, which would break the exact comparison; 200 also
  // differs from 255, so a lost alpha channel shows.
  for (std::uint32_t i = 3; i < rgba.pixels().size(); i += 4) rgba.pixels()[i] = 200;  // no fully clear pixel
  // Made from the changed picture, so both encodings carry the same colours and differ only in
  // having alpha.
  const Image rgb = convert_image(rgba.view(), PixelFormat::Rgb8);
  // The cast gives both list elements the type const Image*; with Image* beside const Image* the
  // list's type could not be deduced.
  for (const Image* img : {&rgb, static_cast<const Image*>(&rgba)}) {
    SCOPED_TRACE(img->channels());
    // The library allocates this buffer and returns its size, 0 on failure. It has to be released
    // with WebPFree, and only after the bytes are in the file.
    std::uint8_t* out = nullptr;
    const std::size_t size =
        img->channels() == 4
            ? WebPEncodeLosslessRGBA(img->data(), int(img->width()), int(img->height()), int(img->stride()), &out)
            : WebPEncodeLosslessRGB(img->data(), int(img->width()), int(img->height()), int(img->stride()), &out);
    ASSERT_GT(size, 0u);
    write_file(dir / "a.webp", std::span<const std::uint8_t>(out, size));
    WebPFree(out);
    auto opened = open_image(dir / "a.webp");
    ASSERT_TRUE(opened) << opened.error();
    // Lossless coding allows a byte-for-byte comparison with the source.
    EXPECT_TRUE(same_pixels(opened->image.view(), img->view()));
    auto size_only = decode_image_file(dir / "a.webp");
    ASSERT_TRUE(size_only);
    EXPECT_EQ(size_only->width, 17u);
  }
}

// Returns void so that ASSERT can be used. A failure leaves just this helper, not the calling
// test. An orientation of 0 means the tag is not written at all, which differs from writing the
// value 1.
void write_tiff(const fs::path& path, const Image& img, std::uint16_t orientation) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, img.width());
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, img.height());
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, img.channels());
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, img.channels() == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // With 9 rows this gives strips of 4, 4 and 1, so the reader has to cross strip borders and
  // handle a short last strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
  if (img.channels() == 4) {
    // RGB accounts for three samples; the fourth has to be declared. Unassociated alpha means the
    // colours are not multiplied by it, so they can come back unchanged.
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (orientation != 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
  for (std::uint32_t y = 0; y < img.height(); ++y) {
    // The library's parameter is not const, hence the cast. Rows go in from the top as they lie in
    // memory; the orientation tag does not change what is written.
    ASSERT_EQ(TIFFWriteScanline(tif, const_cast<std::uint8_t*>(img.row(y)), y, 0), 1);
  }
  // Closing writes out the directory with the tags set above, so the file cannot be read back
  // before this.
  TIFFClose(tif);
}

TEST(DecodeTiff, ReadsGreyRgbAndRgbaAndTheOrientationTag) {
  const velmora::testing::TempDir dir;
  for (const auto format : {PixelFormat::Grey8, PixelFormat::Rgb8, PixelFormat::Rgba8}) {
    SCOPED_TRACE(int(format));
    const Image img = pattern(19, 9, format);
    write_tiff(dir / "a.tif", img, 0);
    auto opened = open_image(dir / "a.tif");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_FALSE(opened->oriented);
    EXPECT_TRUE(same_pixels(opened->image.view(), img.view()));
    auto size = decode_image_file(dir / "a.tif");
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size->width, 19u);
    EXPECT_EQ(size->height, 9u);
  }
  // Width and height differ, so a missing turn already shows in the size: 6 × 4 stored becomes 4 ×
  // 6 upright.
  const Image img = pattern(6, 4, PixelFormat::Rgb8);
  write_tiff(dir / "turned.tiff", img, ORIENTATION_RIGHTTOP);  // tag value 6
  auto opened = open_image(dir / "turned.tiff");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->oriented);
  EXPECT_TRUE(same_pixels(opened->image.view(), rotate_image(img.view(), 90).view()));
  // The entry that goes by extension returns the pixels as stored, with the tag ignored.
  auto stored = open_image_file(dir / "turned.tiff");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(same_pixels(stored->view(), img.view()));
}

// A GIF of w x h whose pixel (x, y) has palette index (x + 3 y) % 8; index 5 transparent when asked.
void write_gif(const fs::path& path, std::uint32_t w, std::uint32_t h, bool interlaced, bool transparent) {
  int err = 0;
  // The false argument lets an existing file be overwritten; the test writes the same name four
  // times.
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &err);
  ASSERT_NE(gif, nullptr);
  GifColorType colours[8];
  // The test recomputes these formulas to check the colours. Index 5, for instance, is (150, 155,
  // 55), and even index 7 stays within a byte.
  for (int i = 0; i < 8; ++i) colours[i] = {GifByteType(i * 30), GifByteType(255 - i * 20), GifByteType(i * 11)};
  // The library takes only powers of two as a palette size; 8 qualifies.
  ColorMapObject* map = GifMakeMapObject(8, colours);
  // Extensions belong to the 89a version, and the version is part of the header that the screen
  // descriptor call writes, so it has to be set first.
  EGifSetGifVersion(gif, true);
  ASSERT_EQ(EGifPutScreenDesc(gif, int(w), int(h), 8, 0, map), GIF_OK);
  if (transparent) {
    // Transparency lives in a graphics control block: no disposal, no user input, no delay,
    // transparent index 5. It applies to the image that follows, so it goes out before the image
    // descriptor.
    GraphicsControlBlock gcb{0, false, 0, 5};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
  }
  ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, int(w), int(h), interlaced, nullptr), GIF_OK);
  std::vector<std::uint32_t> order;
  if (interlaced) {
    // The interlace flag does not reorder anything in the encoder; lines have to be supplied in
    // pass order. For 11 rows the passes are 0 8, then 4, then 2 6 10, then 1 3 5 7 9.
    for (const auto& [start, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}}) {
      for (std::uint32_t y = start; y < h; y += step) order.push_back(y);
    }
  } else {
    for (std::uint32_t y = 0; y < h; ++y) order.push_back(y);
  }
  std::vector<GifPixelType> line(w);
  for (const std::uint32_t y : order) {
    // Neighbouring rows are shifted by 3, so rows put back in the wrong place change the picture.
    // Pixel (2, 1) has index 5 and is a transparent one.
    for (std::uint32_t x = 0; x < w; ++x) line[x] = GifPixelType((x + 3 * y) % 8);
    ASSERT_EQ(EGifPutLine(gif, line.data(), int(w)), GIF_OK);
  }
  EGifCloseFile(gif, &err);
  // The encoder works with its own copy of the palette, so this one still has to be freed here.
  GifFreeMapObject(map);
}

TEST(DecodeGif, ReadsTheFirstFrameWithInterlaceAndTransparency) {
  const velmora::testing::TempDir dir;
  for (const bool interlaced : {false, true}) {
    for (const bool transparent : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "interlaced " << interlaced << " transparent " << transparent);
      write_gif(dir / "a.gif", 13, 11, interlaced, transparent);
      auto opened = open_image(dir / "a.gif");
      ASSERT_TRUE(opened) << opened.error();
      const Image& img = opened->image;
      // Alpha appears in the decoded format only if the file names a transparent index.
      ASSERT_EQ(img.format(), transparent ? PixelFormat::Rgba8 : PixelFormat::Rgb8);
      ASSERT_EQ(img.width(), 13u);
      ASSERT_EQ(img.height(), 11u);
      // Gathers 143 pixels into one result, so a wrong decode gives one failure instead of a
      // flood.
      bool all_match = true;
      for (std::uint32_t y = 0; y < 11; ++y) {
        for (std::uint32_t x = 0; x < 13; ++x) {
          const int index = int((x + 3 * y) % 8);
          const std::uint8_t* p = img.view().pixel(x, y);
          if (transparent && index == 5) {
            // Just the alpha is checked; the colour under a clear pixel is left open.
            all_match &= p[3] == 0;
            continue;
          }
          all_match &= p[0] == index * 30 && p[1] == 255 - index * 20 && p[2] == index * 11;
          if (transparent) all_match &= p[3] == 255;
        }
      }
      EXPECT_TRUE(all_match);
    }
  }
  auto size = decode_image_file(dir / "a.gif");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 13u);
  EXPECT_EQ(size->height, 11u);
}

TEST(EncodeGif, KeepsFewColoursExactlyAndReducesMany) {
  // 8 x 8 blocks: few colours, kept exactly (grey and RGBA are brought to RGB).
  const Image few = testing::blocks(3, 2);
  auto gif = encode_gif(few.view());
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(guess_image_format(*gif), ImageFormat::Gif);
  auto back = decode_image(*gif);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(same_pixels(back->view(), few.view()));
  // Every pixel different: more than 256 colours, reduced but close.
  const Image many = pattern(40, 30, PixelFormat::Rgb8);
  auto reduced = decode_image(*encode_gif(many.view()));
  ASSERT_TRUE(reduced);
  ASSERT_EQ(reduced->width(), 40u);
  int worst = 0;
  // Compares byte by byte, which relies on both pictures being RGB of the same size. The 1200
  // distinct colours have to share at most 256 palette entries, so a small error per channel is
  // allowed.
  for (std::size_t i = 0; i < many.pixels().size(); ++i) {
    worst = std::max(worst, std::abs(reduced->pixels()[i] - many.pixels()[i]));
  }
  EXPECT_LT(worst, 48);
  const Image grey = *Image::filled(5, 5, PixelFormat::Grey8, {77});
  auto grey_back = decode_image(*encode_gif(grey.view()));
  ASSERT_TRUE(grey_back);
  // Index 1 is the green channel: grey 77 comes back as RGB, with the value unchanged.
  EXPECT_EQ(grey_back->view().pixel(4, 4)[1], 77);
}

// Inputs found by fuzzing: each is refused with an error, never decoded into a picture of no pixels.
TEST(DecodeImage, RefusesPicturesWithoutPixels) {
  // A BMP header of 71 columns and zero rows, as the library accepts it.
  std::vector<std::uint8_t> bmp = {'B', 'M', 0x66, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 0x47, 0,
                                   0, 0, 0, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 0x30, 0, 0, 0, 0x13, 0x0b,
                                   0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Adds data after the header, so the refusal comes from the zero height and not from a file that
  // ends too early.
  bmp.resize(bmp.size() + 48, 0x80);
  const auto decoded = decode_image(bmp);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), "BMP decoding error: no pixels");

  // An empty file named like a GIF is read by the GIF decoder through its byte source.
  const velmora::testing::TempDir dir;
  // There are no bytes to sniff, so the extension has to choose the decoder. Just the refusal is
  // checked, not its wording.
  write_file(dir / "empty.gif", std::string());
  EXPECT_FALSE(open_image_file(dir / "empty.gif"));
}

TEST(ReadImageSize, GuessesTheFormatAndReadsTheHeaderOfBytes) {
  const Image img = *Image::filled(23, 17, PixelFormat::Rgb8, {255, 255, 255, 0});
  struct Case {
    const char* name;
    Bytes bytes;
    ImageFormat format;
  };
  // The encoders' results are dereferenced directly, as encoding a plain white RGB picture is a
  // precondition here. The size of 23 × 17 would reveal swapped width and height.
  const Case cases[] = {
      {"png", *encode_png(img.view()), ImageFormat::Png},
      {"jpeg", *encode_jpeg(img.view(), 80), ImageFormat::Jpeg},
      {"gif", *encode_gif(img.view()), ImageFormat::Gif},
      {"bmp", *encode_bmp(img.view()), ImageFormat::Bmp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(guess_image_format(c.bytes), c.format);
    auto size = read_image_size(c.bytes, c.format);
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size->width, 23u);
    EXPECT_EQ(size->height, 17u);
  }
  const Bytes text{'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(guess_image_format(text), ImageFormat::Unknown);
  // Bytes that do not match the format asked for give an error, not a size.
  EXPECT_FALSE(read_image_size(text, ImageFormat::Png));
  // An empty span is a valid question and gives Unknown.
  EXPECT_EQ(guess_image_format({}), ImageFormat::Unknown);
}

}  // namespace
}  // namespace velmora::image
