// Our own reduced-scale JPEG decoder against libjpeg-turbo: same sizes, the same picture to the eye,
// the same pixels however the coded data is split between threads, and every file it does not take
// left to libjpeg-turbo; and libjpeg-turbo itself on bands of the file, which must give its own
// pixels exactly.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "image/detail.hpp"
#include "image/image.hpp"
#include "image/pictures.hpp"
#include "support/psnr.hpp"

namespace velmora::image {
namespace {

using testing::same_pixels;
using velmora::testing::psnr;

// How a test file is coded, through libjpeg's own compressor (TurboJPEG cannot write restart
// markers, arithmetic coding or CMYK).
struct Coding {
  int h = 2;  // luma sampling factors; chroma is 1 x 1
  int v = 2;
  unsigned restart_mcus = 0;
  bool grey = false;
  bool progressive = false;
  bool arithmetic = false;
  bool cmyk = false;
  int quality = 92;
  bool rgb = false;  // three components coded as RGB, not YCbCr
  bool adobe_marker = true;  // with rgb: say so in Adobe's marker, else only by the component names
};

// A photo-like picture: smooth light, hard edges and grain, so blocks have many coefficients.
Image scene(std::uint32_t w, std::uint32_t h) {
  Image img = *Image::create(w, h, PixelFormat::Rgb8);
  std::mt19937 rng(7);
  std::normal_distribution<float> grain(0.0f, 6.0f);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.row(y) + std::size_t{x} * 3;
      const float light = 120.0f + 80.0f * std::sin(x * 0.03f) * std::cos(y * 0.02f);
      const bool edge = ((x / 23) + (y / 17)) % 3 == 0;
      for (int c = 0; c < 3; ++c) {
        const float base = edge ? 40.0f + 60.0f * static_cast<float>(c) : light + 25.0f * static_cast<float>(c);
        p[c] = static_cast<std::uint8_t>(std::clamp(base + grain(rng), 0.0f, 255.0f));
      }
    }
  }
  return img;
}

Bytes write_jpeg(const Image& rgb, const Coding& coding) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = rgb.width();
  cinfo.image_height = rgb.height();
  cinfo.input_components = coding.grey ? 1 : (coding.cmyk ? 4 : 3);
  cinfo.in_color_space = coding.grey ? JCS_GRAYSCALE : (coding.cmyk ? JCS_CMYK : JCS_RGB);
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, coding.quality, TRUE);
  if (coding.rgb) {
    jpeg_set_colorspace(&cinfo, JCS_RGB);
    cinfo.write_Adobe_marker = coding.adobe_marker ? TRUE : FALSE;
  }
  if (!coding.grey && !coding.cmyk && !coding.rgb) {
    cinfo.comp_info[0].h_samp_factor = coding.h;
    cinfo.comp_info[0].v_samp_factor = coding.v;
  }
  cinfo.restart_interval = coding.restart_mcus;
  cinfo.arith_code = coding.arithmetic ? TRUE : FALSE;
  if (coding.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const Image source = coding.grey ? convert_image(rgb.view(), PixelFormat::Grey8)
                       : coding.cmyk ? convert_image(rgb.view(), PixelFormat::Rgba8)
                                     : copy_image(rgb.view());
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(source.row(cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

// libjpeg-turbo's own decoding at 1/d.
Image turbo_reduced(const Bytes& jpeg, std::uint32_t d, bool grey) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsamp, &colorspace);
  Image out = *Image::create((static_cast<std::uint32_t>(w) + d - 1) / d, (static_cast<std::uint32_t>(h) + d - 1) / d,
                             grey ? PixelFormat::Grey8 : PixelFormat::Rgb8);
  tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), static_cast<int>(out.width()), static_cast<int>(out.stride()),
                static_cast<int>(out.height()), grey ? TJPF_GRAY : TJPF_RGB, 0);
  tjDestroy(tj);
  return out;
}

// The full-size decoding with each d x d square averaged (cut at the edges): what a reduced
// decoding stands for.
Image box_reduced(const Image& full, std::uint32_t d) {
  Image out = *Image::create((full.width() + d - 1) / d, (full.height() + d - 1) / d, full.format());
  const std::uint32_t ch = full.channels();
  for (std::uint32_t y = 0; y < out.height(); ++y) {
    for (std::uint32_t x = 0; x < out.width(); ++x) {
      for (std::uint32_t c = 0; c < ch; ++c) {
        std::uint32_t sum = 0, n = 0;
        for (std::uint32_t sy = y * d; sy < std::min(full.height(), (y + 1) * d); ++sy) {
          for (std::uint32_t sx = x * d; sx < std::min(full.width(), (x + 1) * d); ++sx, ++n) {
            sum += full.row(sy)[sx * ch + c];
          }
        }
        out.row(y)[x * ch + c] = static_cast<std::uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

// A scene of the given size, coded so.
struct SceneCase {
  const char* name;
  std::uint32_t w, h;
  Coding coding;
};

TEST(OwnReducedJpeg, MatchesLibjpegTurboAndGivesOnePictureHoweverTheDataIsShared) {
  const SceneCase cases[] = {
      {"4:2:0", 333, 251, {2, 2}},
      {"4:4:4", 301, 203, {1, 1}},
      {"4:2:2", 250, 199, {2, 1}},
      {"4:4:0", 211, 150, {1, 2}},
      {"grey", 317, 229, {1, 1, 0, true}},
      {"4:2:0 with restart markers", 333, 251, {2, 2, 5}},
      {"grey with restart markers", 203, 147, {1, 1, 1, true}},
      {"low quality, mostly empty blocks", 290, 240, {2, 2, 0, false, false, false, false, 20}},
      {"quality 100", 120, 90, {1, 1, 0, false, false, false, false, 100}},
  };
  for (const SceneCase& c : cases) {
    const Bytes jpeg = write_jpeg(scene(c.w, c.h), c.coding);
    for (const std::uint32_t d : {2u, 4u, 8u}) {
      SCOPED_TRACE(::testing::Message() << c.name << " at 1/" << d);
      const auto one = detail::decode_baseline_reduced(jpeg, d, 1);
      ASSERT_TRUE(one);
      const Image turbo = turbo_reduced(jpeg, d, c.coding.grey);
      ASSERT_EQ(one->width(), turbo.width());
      ASSERT_EQ(one->height(), turbo.height());
      ASSERT_EQ(one->format(), turbo.format());
      EXPECT_GE(psnr(*one, box_reduced(turbo_reduced(jpeg, 1, c.coding.grey), d)), 40.0);
      // Shares far smaller than real use, so that guessing threads start in every kind of place.
      for (const std::size_t shares : {2u, 7u, 16u}) {
        const auto shared = detail::decode_baseline_reduced(jpeg, d, shares);
        ASSERT_TRUE(shared) << shares;
        EXPECT_TRUE(same_pixels(shared->view(), one->view())) << shares << " shares";
      }
    }
  }
}

TEST(OwnReducedJpeg, LeavesToLibjpegTurboWhatItDoesNotTake) {
  const Image picture = scene(160, 120);
  const Bytes plain = write_jpeg(picture, {});
  ASSERT_TRUE(detail::decode_baseline_reduced(plain, 2, 4));

  Bytes cut_short(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plain.size() * 2 / 3));
  Bytes no_end = plain;
  no_end.resize(plain.size() - 2);  // the end-of-image marker gone
  Bytes bad_table = plain;
  // The first Huffman table's 16 counts all at 255: more codes than any length holds.
  for (std::size_t i = 2; i + 1 < bad_table.size(); ++i) {
    if (bad_table[i] == 0xFF && bad_table[i + 1] == 0xC4) {
      std::fill_n(bad_table.begin() + static_cast<std::ptrdiff_t>(i) + 5, 16, 0xFF);
      break;
    }
  }
  struct Case {
    const char* name;
    Bytes jpeg;
    std::uint32_t d;
  };
  const Case cases[] = {
      {"progressive", write_jpeg(picture, {2, 2, 0, false, true}), 2},
      {"arithmetic coding", write_jpeg(picture, {2, 2, 0, false, false, true}), 2},
      {"CMYK", write_jpeg(picture, {1, 1, 0, false, false, false, true}), 2},
      {"RGB in Adobe's marker", write_jpeg(picture, {1, 1, 0, false, false, false, false, 92, true}), 2},
      {"RGB by component names", write_jpeg(picture, {1, 1, 0, false, false, false, false, 92, true, false}), 2},
      {"cut short", cut_short, 2},
      {"no end marker", no_end, 2},
      {"impossible Huffman table", bad_table, 2},
      {"full size", plain, 1},
      {"not a JPEG", Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0}, 2},
      {"empty", Bytes{}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(detail::decode_baseline_reduced(c.jpeg, c.d, 1));
    EXPECT_FALSE(detail::decode_baseline_reduced(c.jpeg, c.d, 5));
  }
}

TEST(TurboInBands, GivesLibjpegTurbosOwnPixelsHoweverTheFileIsBanded) {
  // Sizes off the block-group grid, so that the last band is cut short as the whole picture is.
  const SceneCase cases[] = {
      {"4:2:0", 333, 251, {}},
      {"4:4:4", 301, 203, {1, 1}},
      {"4:2:2", 250, 199, {2, 1}},
      {"grey", 317, 229, {1, 1, 0, true}},
      {"low quality, mostly empty blocks", 290, 240, {2, 2, 0, false, false, false, false, 20}},
      {"quality 100, DC values up to the largest category", 320, 96, {2, 2, 0, false, false, false, false, 100}},
      // 21 block groups a row: bands start at intervals 8, 16, ...
      {"4:2:0, a restart marker every row", 333, 700, {2, 2, 21}},
      // 40 blocks a row, a marker after each: bands start at intervals 40, 80, ...
      {"grey, a restart marker every block", 317, 229, {1, 1, 1, true}},
  };
  for (const SceneCase& c : cases) {
    Image picture = scene(c.w, c.h);
    // Black and white stripes: DC values far from the predictor at a band's start.
    for (std::uint32_t y = 0; y < c.h; ++y) {
      if ((y / 16) % 3 == 1) std::fill_n(picture.row(y), c.w * 3, static_cast<std::uint8_t>(y % 2 == 0 ? 0 : 255));
    }
    const Bytes jpeg = write_jpeg(picture, c.coding);
    for (const std::uint32_t d : {2u, 4u, 8u}) {
      const Image turbo = turbo_reduced(jpeg, d, c.coding.grey);
      for (const std::size_t shares : {2u, 5u, 16u}) {
        SCOPED_TRACE(::testing::Message() << c.name << " at 1/" << d << " in " << shares << " shares");
        const auto banded = detail::decode_turbo_in_bands(jpeg, d, shares);
        ASSERT_TRUE(banded);
        EXPECT_TRUE(same_pixels(banded->view(), turbo.view()));
      }
    }
  }
}

TEST(TurboInBands, LeavesWholeWhatItCannotBand) {
  const Image picture = scene(320, 240);
  const Bytes plain = write_jpeg(picture, {});
  ASSERT_TRUE(detail::decode_turbo_in_bands(plain, 2, 4));
  Bytes damaged = plain;
  // A stretch of the coded data overwritten: libjpeg-turbo would warn about the band.
  std::fill_n(damaged.end() - static_cast<std::ptrdiff_t>(plain.size() / 3), 400, 0x5A);
  struct Case {
    const char* name;
    Bytes jpeg;
    std::uint32_t d;
  };
  const Case cases[] = {
      // At 1/2 its colour planes are upsampled from the rows above and below.
      {"4:4:0", write_jpeg(picture, {1, 2}), 2},
      // Three rows of 20 groups, a marker every 7: no interval numbered 8 starts a row.
      {"restart markers never in step with the rows", write_jpeg(scene(320, 48), {2, 2, 7}), 2},
      {"progressive", write_jpeg(picture, {2, 2, 0, false, true}), 2},
      {"damaged", damaged, 2},
      {"full size", plain, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(detail::decode_turbo_in_bands(c.jpeg, c.d, 4));
  }
}

}  // namespace
}  // namespace velmora::image
