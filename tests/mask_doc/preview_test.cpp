// The preview text and the blank preview picture both masked formats write into their copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image.hpp"
#include "mask_doc/mask_doc.hpp"
#include "support/masking.hpp"

namespace velmora {
namespace {

// Joining comes before cutting, so line breaks count towards the limit: the short texts give 2 + 2
// + 0 + 2 + 1 = 7. Two lines of 510 with one break make 1022, which leaves room for the next CR
// but not its LF. In the Korean case 1026 characters lose the last three, though the 1023 kept
// take 1029 bytes.
TEST(MaskedPreviewText, JoinsWithCrLfAndCutsAfter1023Characters) {
  const std::string line(510, 'a');
  const std::string korean = "가나다";
  const struct {
    const char* name;
    std::vector<std::string> texts;
    std::size_t chars;
    std::string tail;
  } cases[] = {
      {"short texts", {"하나", "", "셋"}, 7, "하나\r\n\r\n셋"},
      {"cut inside the line break", {line, line, "b"}, 1023, "a\r"},
      {"cut counts characters, not bytes", {std::string(1020, 'x') + korean + korean}, 1023, "x가나다"},
      {"exactly 1023 characters stay", {std::string(1023, 'y')}, 1023, "yy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string preview = mask_doc::masked_preview_text(c.texts);
    EXPECT_EQ(testing::chars_of(preview).size(), c.chars);
    EXPECT_TRUE(preview.ends_with(c.tail)) << preview.substr(preview.size() > 10 ? preview.size() - 10 : 0);
  }
  // Indexes 508 and 509 end the first line, 510 and 511 are the break, and the second line starts
  // at 512.
  EXPECT_EQ(mask_doc::masked_preview_text({line, line, "b"}).substr(508, 8), "aa\r\naaaa");
}

TEST(BlankPreviewImage, WhitePictureOfTheSameSizeAndFormat) {
  auto picture = image::Image::filled(9, 4, image::PixelFormat::Rgb8, {200, 10, 10, 255});
  const auto png = *image::encode_png(picture->view());
  const auto jpeg = *image::encode_jpeg(picture->view(), 80);
  const auto gif = *image::encode_gif(picture->view());
  const auto bmp = *image::encode_bmp(picture->view());
  // Eight signature bytes and the four of the first chunk's length: enough to recognise a PNG, but
  // the width and height come later. The result keeps the format and falls back to 1 by 1, as it
  // does for input that is no picture.
  std::vector<std::uint8_t> broken_png(png.begin(), png.begin() + 12);  // signature, no header
  const struct {
    const char* name;
    std::vector<std::uint8_t> input;
    image::ImageFormat format;
    std::uint32_t width, height;
  } cases[] = {
      {"PNG", png, image::ImageFormat::Png, 9, 4},
      {"JPEG", jpeg, image::ImageFormat::Jpeg, 9, 4},
      {"GIF", gif, image::ImageFormat::Gif, 9, 4},
      {"BMP", bmp, image::ImageFormat::Bmp, 9, 4},
      {"not a picture", {'h', 'i'}, image::ImageFormat::Png, 1, 1},
      {"nothing at all", {}, image::ImageFormat::Png, 1, 1},
      {"a PNG whose size cannot be read", broken_png, image::ImageFormat::Png, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blank = mask_doc::blank_preview_image(c.input);
    // The format is judged from the bytes written, since no file name is involved.
    EXPECT_EQ(image::guess_image_format(blank), c.format);
    auto decoded = image::decode_image(blank);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width(), c.width);
    EXPECT_EQ(decoded->height(), c.height);
    // JPEG is lossy and may shift white slightly, so samples from 250 up pass. The red source
    // picture, with 10 in two channels, would still fail.
    const bool white = std::all_of(decoded->pixels().begin(), decoded->pixels().end(), [](std::uint8_t v) { return v >= 250; });
    EXPECT_TRUE(white);
  }
}

}  // namespace
}  // namespace velmora
