// Writing image-only documents: pages of given sizes, each covered by one picture, checked in the
// file's own cross-reference table and read back through the engine.
#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "pdf/image_pdf.hpp"
#include "pdf/pdf.hpp"
#include "pdf_support.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Writes image-only PDFs with write_image_pdf, which asks a callback for its pages by index, and
// checks the result in two ways. One test reads the raw bytes and follows the cross-reference
// table without needing the engine library; another opens the file in the engine and compares
// sizes and colours with the same table of cases. The last test checks that an error tells whether
// a page or the file was at fault. The helper here supplies the one-colour pictures.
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

// One page to write and what must be read back. The read size differs from the given one when a
// side is unusable: NaN × 50 with a 40 × 30 picture reads as 40 × 30, so the usable 50 is dropped
// too.
struct PageCase {
  double w, h;            // as given
  float read_w, read_h;   // as the engine reads them
  std::uint32_t px_w, px_h;
  std::uint8_t r, b;
};

// Two pages of given sizes and one whose size is unusable, so it takes its picture's.
const PageCase kPages[] = {{100, 200, 100, 200, 10, 20, 200, 0},
                           {300, 150, 300, 150, 60, 30, 0, 200},
                           {std::numeric_limits<double>::quiet_NaN(), 50, 40, 30, 40, 30, 0, 200}};

// Each page is made when the writer asks for its index. The order of the cases is therefore the
// page order that the reading test relies on.
Result<void, pdf::ImagePdfError> write_cases(const fs::path& target) {
  return pdf::write_image_pdf(target, std::size(kPages), [](std::size_t i) -> Result<pdf::ImagePdfPage> {
    const PageCase& c = kPages[i];
    return pdf::ImagePdfPage{c.w, c.h, filled(c.px_w, c.px_h, c.r, 0, c.b)};
  });
}

TEST(ImagePdf, EveryObjectStandsWhereTheCrossReferenceTableSays) {
  testing::TempDir dir;
  const fs::path target = dir / "masked.pdf";
  ASSERT_TRUE(write_cases(target));
  const std::string file = *files::read_all(target);
  ASSERT_TRUE(file.starts_with("%PDF-1.7\n"));
  ASSERT_TRUE(file.ends_with("%%EOF\n"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(file, m, std::regex("startxref\n(\\d+)\n%%EOF\n$")));
  // The number before the end marker is the byte offset of the table from the start of the file.
  const std::size_t xref = std::stoul(m[1]);
  ASSERT_EQ(file.compare(xref, 5, "xref\n"), 0);
  // 2 + 3 objects a page, plus the free entry 0.
  const std::string head = "xref\n0 12\n0000000000 65535 f \n";
  ASSERT_EQ(file.compare(xref, head.size(), head), 0);
  for (int n = 1; n < 12; ++n) {
    SCOPED_TRACE(n);
    // A table entry is 20 bytes and starts with a ten-digit offset. The head already covers entry
    // 0, so object n stands (n - 1) × 20 bytes after it: object 3 at 40. Leading zeros do no harm,
    // as stoul reads base 10 by default.
    const std::size_t offset = std::stoul(file.substr(xref + head.size() + (n - 1) * 20, 10));
    const std::string object = std::to_string(n) + " 0 obj\n";
    EXPECT_EQ(file.compare(offset, object.size(), object), 0);
  }
  // The size counts the free entry 0 as well, so eleven objects give 12.
  EXPECT_NE(file.find("trailer\n<< /Size 12 /Root 1 0 R >>"), std::string::npos);
  // No document information dictionary is referred to or written.
  EXPECT_EQ(file.find("/Info"), std::string::npos);
}

TEST(ImagePdf, PagesOfTheGivenSizesHoldTheirPicturesAndNoText) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << "libpdfium.so is not installed";
  testing::TempDir dir;
  const fs::path target = dir / "masked.pdf";
  ASSERT_TRUE(write_cases(target));
  testing::BoundEngine engine;
  engine.with_document(target.string(), [](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    ASSERT_EQ(*pdf::pdf_page_count(doc), 3);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const PageCase& c = kPages[i];
      auto page = pdf::load_pdf_page(doc, i);
      ASSERT_TRUE(page);
      EXPECT_FLOAT_EQ(page->width(), c.read_w);
      EXPECT_FLOAT_EQ(page->height(), c.read_h);
      auto text = pdf::load_text_page(*page);
      ASSERT_TRUE(text);
      EXPECT_EQ(*text->char_count(), 0);
      text->close();
      // Drawn at one pixel per point, using the size the engine should read and not the given one,
      // which is NaN on the last page.
      const auto wide = static_cast<std::uint32_t>(c.read_w);
      const auto high = static_cast<std::uint32_t>(c.read_h);
      auto picture = pdf::render_page_pixels(*page, wide, high);
      ASSERT_TRUE(picture);
      // Two opposite corners, each the third pixel from its edges; on the 40 × 30 page the far one
      // is (37, 27).
      for (const auto& [x, y] : {std::pair{2u, 2u}, {wide - 3, high - 3}}) {
        const std::uint8_t* px = picture->view().pixel(x, y);
        EXPECT_NEAR(px[0], c.r, 2);
        EXPECT_NEAR(px[2], c.b, 2);
      }
    }
  });
}

TEST(ImagePdf, TellsAPagesOwnFailureFromAWriteFailure) {
  testing::TempDir dir;
  auto page_failed = pdf::write_image_pdf(dir / "a.pdf", 20, [](std::size_t i) -> Result<pdf::ImagePdfPage> {
    // Index 11 is the twelfth page, hence the 12 in the text. The text must come back unchanged,
    // with the page flag set.
    if (i == 11) return fail("12쪽 그림을 열 수 없어요");
    return pdf::ImagePdfPage{10, 10, filled(4, 4, 0, 0, 0)};
  });
  ASSERT_FALSE(page_failed);
  EXPECT_TRUE(page_failed.error().page);
  EXPECT_EQ(page_failed.error().text, "12쪽 그림을 열 수 없어요");

  // Here the page itself is fine and only the target folder is missing, so the flag must be false
  // and the text is the system's.
  auto unwritable = pdf::write_image_pdf(dir / "no such folder" / "x.pdf", 1, [](std::size_t) -> Result<pdf::ImagePdfPage> {
    return pdf::ImagePdfPage{10, 10, filled(4, 4, 0, 0, 0)};
  });
  ASSERT_FALSE(unwritable);
  EXPECT_FALSE(unwritable.error().page);
  EXPECT_EQ(unwritable.error().text, "No such file or directory");
}

}  // namespace
}  // namespace velmora
