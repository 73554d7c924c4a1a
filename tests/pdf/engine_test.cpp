// The real engine through the binding and its host: sizes, rendering, forms, text, the error
// table and files meant to break it.
#include <signal.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf/pdf.hpp"
#include "pdf_support.hpp"

namespace velmora {
namespace {

using testing::BoundEngine;
using testing::pdf_fixture;

TEST(PdfEngine, ReportsPageCountsSizesAndRotations) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  struct Case {
    const char* file;
    int pages;
    float width;
    float height;
    int rotation;
  };
  const Case cases[] = {
      {"latin_hangul.pdf", 1, 595.28f, 841.89f, 0}, {"three_pages.pdf", 3, 595.28f, 841.89f, 0},
      {"rotated.pdf", 1, 841.89f, 595.28f, 1},      {"letter.pdf", 1, 612.0f, 792.0f, 0},
      {"shifted.pdf", 1, 595.28f, 841.89f, 0},      {"scanned.pdf", 1, 595.28f, 841.89f, 0},
  };
  BoundEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    engine.with_document(pdf_fixture(c.file), [&](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
      auto count = pdf::pdf_page_count(doc);
      ASSERT_TRUE(count) << count.error();
      EXPECT_EQ(*count, c.pages);
      auto page = pdf::load_pdf_page(doc, 0);
      ASSERT_TRUE(page) << page.error();
      EXPECT_NEAR(page->width(), c.width, 0.01);
      EXPECT_NEAR(page->height(), c.height, 0.01);
      EXPECT_EQ(page->rotation(), c.rotation);
      EXPECT_FALSE(pdf::load_pdf_page(doc, c.pages));
    });
  }
}

// square.pdf holds a black 100 pt square whose top-left corner is at (100, 100) from the page's
// top-left; drawn at one pixel per point it covers pixels 100..199 in both directions.
TEST(PdfEngine, RendersTheSquareInItsPlaceInEitherByteOrder) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  engine.with_document(pdf_fixture("square.pdf"), [](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    auto page = pdf::load_pdf_page(doc, 0);
    ASSERT_TRUE(page);
    for (const bool rgba : {true, false}) {
      SCOPED_TRACE(rgba ? "rgba" : "bgra");
      auto picture = pdf::render_page_pixels(*page, 595, 842, rgba);
      ASSERT_TRUE(picture) << picture.error();
      ASSERT_EQ(picture->width(), 595u);
      const auto px = [&](std::uint32_t x, std::uint32_t y) { return picture->view().pixel(x, y); };
      for (const auto& [x, y] : {std::pair{105u, 105u}, {150u, 150u}, {195u, 195u}}) {
        EXPECT_EQ(px(x, y)[0], 0);
        EXPECT_EQ(px(x, y)[1], 0);
        EXPECT_EQ(px(x, y)[2], 0);
        EXPECT_EQ(px(x, y)[3], 255);
      }
      for (const auto& [x, y] : {std::pair{95u, 150u}, {150u, 95u}, {205u, 150u}, {150u, 205u}, {500u, 700u}}) {
        EXPECT_EQ(px(x, y)[0], 255);
        EXPECT_EQ(px(x, y)[1], 255);
        EXPECT_EQ(px(x, y)[2], 255);
      }
    }
  });
}

// The field's appearance is a half-transparent black box: once drawn it is mid grey; a second
// drawing (page render and form layer both) would make it darker.
TEST(PdfEngine, DrawsAFilledFormFieldOnce) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  engine.with_document(pdf_fixture("form.pdf"), [](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    EXPECT_TRUE(doc.has_form());
    auto page = pdf::load_pdf_page(doc, 0);
    ASSERT_TRUE(page);
    auto picture = pdf::render_page_pixels(*page, 595, 842);
    ASSERT_TRUE(picture) << picture.error();
    // Field rectangle: x 100..300, y 150..200 from the top.
    const std::uint8_t grey = picture->view().pixel(200, 175)[0];
    EXPECT_NEAR(grey, 128, 12);
  });
}

TEST(PdfEngine, ReadsTextRectanglesCharactersAndBoxesInPagePoints) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  engine.with_document(pdf_fixture("latin_hangul.pdf"), [](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    auto page = pdf::load_pdf_page(doc, 0);
    ASSERT_TRUE(page);
    auto text = pdf::load_text_page(*page);
    ASSERT_TRUE(text) << text.error();
    auto count = text->char_count();
    ASSERT_TRUE(count);
    auto rects = text->rects(0, *count);
    ASSERT_TRUE(rects) << rects.error();
    std::vector<std::u16string> texts;
    for (const pdf::PdfTextRect& r : *rects) texts.push_back(r.text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], u"Hello PDF world");
    EXPECT_EQ(texts[1], u"한글 문서");
    // The Latin line sits at x 72, baseline 760, 24 pt type.
    const pdf::PdfTextRect& hello = (*rects)[0];
    EXPECT_NEAR(hello.left, 72, 2);
    EXPECT_GT(hello.top, 770);
    EXPECT_LT(hello.bottom, 762);
    EXPECT_GT(hello.right, 200);

    auto chars = text->chars();
    ASSERT_TRUE(chars) << chars.error();
    // Only what the content draws: the line break the engine puts between the lines is left out.
    ASSERT_EQ(static_cast<int>(chars->size()), *count - 2);
    for (const pdf::PdfChar& c : *chars) EXPECT_NE(c.code, U'\n');
    const pdf::PdfChar& h = chars->front();
    EXPECT_EQ(h.code, U'H');
    ASSERT_TRUE(h.has_box);
    EXPECT_NEAR(h.left, 72, 2);
    EXPECT_GT(h.top, h.bottom);
    EXPECT_LT(h.bottom, 760);
    // The glyph's outline lies within its loose box.
    ASSERT_TRUE(h.has_outline);
    EXPECT_GE(h.outline_left, h.left - 0.01f);
    EXPECT_LE(h.outline_top, h.top + 0.01f);
    EXPECT_GE(h.outline_bottom, h.bottom - 0.01f);
    bool found_han = false;
    for (const pdf::PdfChar& c : *chars) found_han = found_han || c.code == U'한';
    EXPECT_TRUE(found_han);
  });
}

TEST(PdfEngine, OpeningFailuresGiveTheirTexts) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  struct Case {
    const char* file;
    std::string expected;  // empty: opens
  };
  const Case cases[] = {
      {"not_pdf.pdf", std::string(pdf::kDamaged)},
      {"empty.pdf", std::string(pdf::kDamaged)},
      {"hostile/header_only.pdf", std::string(pdf::kDamaged)},
      {"aes256_user.pdf", std::string(pdf::kPasswordNeeded)},
      {"owner_only.pdf", ""},
      {"truncated.pdf", ""},  // no cross-reference table or trailer: the engine rebuilds them
      {"cut_in_half.pdf", std::string(pdf::kDamaged)},
  };
  BoundEngine engine;
  pdf::PdfEngineGuard guard = pdf::lock_pdfium(engine.slot);
  ASSERT_TRUE(pdf::ensure_pdfium_bound(guard, testing::repo_models_dir()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto doc = pdf::open_pdf(guard, engine.passwords, pdf_fixture(c.file));
    if (c.expected.empty()) {
      EXPECT_TRUE(doc) << doc.error();
    } else {
      ASSERT_FALSE(doc);
      EXPECT_EQ(doc.error(), c.expected);
    }
  }
  auto missing = pdf::open_pdf(guard, engine.passwords, pdf_fixture("no such file.pdf"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("PDF 열기 실패: ", 0), 0u) << missing.error();
}

TEST(PdfEngine, RefusesARenderOverThePixelCapBeforeAllocating) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  engine.with_document(pdf_fixture("huge_page.pdf"), [](pdf::PdfEngineGuard& guard, pdf::OpenPdf& doc) {
    auto page = pdf::load_pdf_page(doc, 0);
    ASSERT_TRUE(page);
    EXPECT_NEAR(page->width(), 14400, 0.5);
    const pid_t host = guard.host_pid();
    auto picture = pdf::render_page_pixels(*page, 20000, 20000);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error(), "그림 크기 20000×20000 가 메모리 한도를 넘습니다");
    EXPECT_EQ(guard.host_pid(), host);  // refused here, the host was never asked
    EXPECT_TRUE(pdf::render_page_pixels(*page, 200, 200));
  });
}

// Each file runs in the host: whatever it does to the engine, every call here returns, and the
// next document opens normally.
TEST(PdfEngine, HostileFilesEndInAnAnswerNeverACrash) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  const char* files[] = {"bad_flate.pdf",     "bad_xref.pdf",       "count_lies.pdf", "count_negative.pdf",
                         "deep_arrays.pdf",   "header_only.pdf",    "mediabox_nan.pdf", "no_xref.pdf",
                         "ref_loop.pdf",      "stream_length_lies.pdf", "tree_loop.pdf", "tree_self_page.pdf",
                         "xref_garbage.pdf"};
  BoundEngine engine;
  for (const char* file : files) {
    SCOPED_TRACE(file);
    pdf::PdfEngineGuard guard = pdf::lock_pdfium(engine.slot);
    ASSERT_TRUE(pdf::ensure_pdfium_bound(guard, testing::repo_models_dir()));
    auto doc = pdf::open_pdf(guard, engine.passwords, pdf_fixture(std::string("hostile/") + file));
    if (!doc) {
      EXPECT_FALSE(doc.error().empty());
      continue;
    }
    auto count = pdf::pdf_page_count(*doc);
    ASSERT_TRUE(count) << count.error();
    EXPECT_LE(*count, 2) << "a count the page tree cannot hold";
    for (int i = 0; i < *count; ++i) {
      auto page = pdf::load_pdf_page(*doc, i);
      if (!page) continue;
      const auto w = static_cast<std::uint32_t>(std::clamp(page->width(), 1.0f, 400.0f));
      const auto h = static_cast<std::uint32_t>(std::clamp(page->height(), 1.0f, 400.0f));
      (void)pdf::render_page_pixels(*page, w, h);
      if (auto text = pdf::load_text_page(*page)) (void)text->chars();
    }
  }
  engine.with_document(pdf_fixture("three_pages.pdf"), [](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    EXPECT_EQ(*pdf::pdf_page_count(doc), 3);
  });
}

TEST(PdfEngine, AClaimedCountIsCutToTheReachablePages) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  engine.with_document(pdf_fixture("hostile/count_lies.pdf"), [](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    EXPECT_EQ(*pdf::pdf_page_count(doc), 1);
    EXPECT_TRUE(pdf::load_pdf_page(doc, 0));
    EXPECT_FALSE(pdf::load_pdf_page(doc, 1));
    EXPECT_FALSE(pdf::load_pdf_page(doc, 999999));
  });
}

// A page whose content inflates past the host's memory: the request fails with the memory text,
// the host is gone, and the next document opens in a new host.
TEST(PdfEngine, AMemoryBombFailsCleanlyAndTheNextFileWorks) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  engine.with_document(pdf_fixture("bomb.pdf"), [](pdf::PdfEngineGuard& guard, pdf::OpenPdf& doc) {
    // Loading the page parses its content, which inflates the stream.
    auto page = pdf::load_pdf_page(doc, 0);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), "PDF 처리 중 메모리 한도를 넘었습니다");
    EXPECT_EQ(guard.host_pid(), -1);
  });
  engine.with_document(pdf_fixture("plain.pdf"), [](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    EXPECT_EQ(*pdf::pdf_page_count(doc), 1);
  });
}

TEST(PdfEngine, AHostKilledDuringAnOperationFailsItAndTheNextSucceeds) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << testing::kNoPdfEngine;
  BoundEngine engine;
  engine.with_document(pdf_fixture("three_pages.pdf"), [](pdf::PdfEngineGuard& guard, pdf::OpenPdf& doc) {
    auto page = pdf::load_pdf_page(doc, 0);
    ASSERT_TRUE(page);
    ASSERT_EQ(::kill(guard.host_pid(), SIGKILL), 0);
    auto picture = pdf::render_page_pixels(*page, 100, 100);
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error(), "PDF 엔진이 비정상 종료되었습니다");
    // Handles of the dead host fail without asking anyone; closing them is harmless.
    EXPECT_FALSE(pdf::load_pdf_page(doc, 1));
  });
  engine.with_document(pdf_fixture("three_pages.pdf"), [](pdf::PdfEngineGuard&, pdf::OpenPdf& doc) {
    auto page = pdf::load_pdf_page(doc, 2);
    ASSERT_TRUE(page);
    EXPECT_TRUE(pdf::render_page_pixels(*page, 100, 100));
  });
}

}  // namespace
}  // namespace velmora
