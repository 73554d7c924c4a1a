// Writing image-only documents: pages of given sizes, each covered by one picture, saved and read
// back through the engine.
#include <filesystem>
#include <tuple>

#include <gtest/gtest.h>

#include "pdf/pdf.hpp"
#include "pdf_support.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Builds a PDF from plain coloured pictures through the engine, saves it, then opens the saved
// file and checks page sizes, absence of text and colours near two opposite corners. The helper
// makes a picture of one colour, which lets a single pixel tell which page's picture was drawn.
// Writing and reading each take the engine lock in turn, so the writing half sits in its own
// block.
image::Image filled(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto picture = image::Image::create(w, h, image::PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = picture->row(y) + std::size_t{x} * 3;
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
  return std::move(picture).value();
}

TEST(PdfBuild, PagesOfTheGivenSizesHoldTheirPicturesAndNoText) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << "libpdfium.so is not installed";
  testing::TempDir dir;
  const fs::path target = dir / "masked.pdf";
  testing::BoundEngine engine;
  {
    // The guard and the new document end with this block, before with_document takes the lock on
    // the same slot again.
    pdf::PdfEngineGuard guard = pdf::lock_pdfium(engine.slot);
    ASSERT_TRUE(pdf::ensure_pdfium_bound(guard, testing::repo_models_dir()));
    auto doc = pdf::new_pdf_document(guard);
    ASSERT_TRUE(doc) << doc.error();
    // Each picture has its page's proportions: 10 × 20 pixels fill 100 × 200 points at ten points
    // a pixel, and 60 × 30 fill 300 × 150 at five.
    for (const auto& [w, h, picture] : {std::tuple{100.0, 200.0, filled(10, 20, 200, 0, 0)},
                                         std::tuple{300.0, 150.0, filled(60, 30, 0, 0, 200)}}) {
      auto added = pdf::add_image_page(*doc, w, h, picture.view());
      ASSERT_TRUE(added) << added.error().text;
    }
    auto saved = pdf::save_pdf_copy(*doc, target);
    ASSERT_TRUE(saved) << saved.error();
    // The document has already been saved once; a failed second save must report the system's own
    // text for a missing folder.
    auto unwritable = pdf::save_pdf_copy(*doc, dir / "no such folder" / "x.pdf");
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error(), "No such file or directory");
  }
  engine.with_document(target.string(), [](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    ASSERT_EQ(*pdf::pdf_page_count(doc), 2);
    const struct {
      float w, h;
      std::uint8_t r, b;
    } pages[] = {{100, 200, 200, 0}, {300, 150, 0, 200}};
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      auto page = pdf::load_pdf_page(doc, i);
      ASSERT_TRUE(page);
      EXPECT_FLOAT_EQ(page->width(), pages[i].w);
      EXPECT_FLOAT_EQ(page->height(), pages[i].h);
      auto text = pdf::load_text_page(*page);
      ASSERT_TRUE(text);
      EXPECT_EQ(*text->char_count(), 0);
      text->close();
      // One pixel per point, so page positions and pixel positions are the same numbers.
      auto picture = pdf::render_page_pixels(*page, static_cast<std::uint32_t>(pages[i].w),
                                             static_cast<std::uint32_t>(pages[i].h));
      ASSERT_TRUE(picture);
      // On the 100 × 200 page this gives x 97 and y 197, the third pixel from the far edges, as 2
      // is the third from the near ones. Matching colours at both corners show that the picture
      // spans the page.
      const auto right = static_cast<std::uint32_t>(pages[i].w) - 3;
      const auto bottom = static_cast<std::uint32_t>(pages[i].h) - 3;
      for (const auto& [x, y] : {std::pair{2u, 2u}, {right, bottom}}) {
        const std::uint8_t* px = picture->view().pixel(x, y);
        EXPECT_NEAR(px[0], pages[i].r, 2);
        EXPECT_NEAR(px[2], pages[i].b, 2);
      }
    }
  });
}

}  // namespace
}  // namespace velmora
