// The masked copy: painted pixels, names, the picture file and the image-only PDF, and what of the
// source must not reach it (text, document information, picture metadata).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mask/mask.hpp"
#include "pdf/pdf.hpp"
#include "pdf/pdf_support.hpp"
#include "support/log_watch.hpp"
#include "support/run_program.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using json::Json;
using mask::Finding;

// A phone number planted in the source metadata, then searched for in the saved PNG and in the
// unpacked PDF streams. A hit there means the copy carried more than pixels.
constexpr std::string_view kSecret = "010-1234-5678";

// Dereferences the result of `filled` unchecked, so the sizes passed must be ones it accepts. The
// fill takes four components even for the three-channel format.
image::Image white(std::uint32_t w, std::uint32_t h) {
  return *image::Image::filled(w, h, image::PixelFormat::Rgb8, {255, 255, 255, 255});
}

// Corners are fractions of the picture's width and height, not pixels: 0.5 on a picture 40 wide is
// pixel 20. The two texts stay empty because painting is tested by box and switch alone.
Finding area(float x1, float y1, float x2, float y2, bool on = true, std::string kind = "phone") {
  return Finding{{std::move(kind), x1, y1, x2, y2, on}, "", ""};
}

// The black pixels of a picture as "x,y" texts.
std::set<std::pair<std::uint32_t, std::uint32_t>> black_pixels(const image::ImageView& p) {
  // Pairs in a set make the comparison independent of scan order. A pixel counts when all three
  // channels are exactly 0, so this suits lossless pictures; a JPEG's near-black would be missed.
  std::set<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::uint32_t y = 0; y < p.height; ++y) {
    for (std::uint32_t x = 0; x < p.width; ++x) {
      const std::uint8_t* px = p.pixel(x, y);
      if (px[0] == 0 && px[1] == 0 && px[2] == 0) out.insert({x, y});
    }
  }
  return out;
}

// The right and bottom edges are excluded, as in the painted range: rect(1, 2, 4, 4) is columns 1
// to 3 and rows 2 to 3, six pixels.
std::set<std::pair<std::uint32_t, std::uint32_t>> rect(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                                                       std::uint32_t y1) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) out.insert({x, y});
  }
  return out;
}

TEST(PaintFindings, PaintsTheBoxesThatAreOnBetweenFloorAndCeiling) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // On a picture of 10 by 10, the first case runs from floor(1.5) = 1 to ceil(3.2) = 4 across and
  // from floor(2.5) = 2 to ceil(4.0) = 4 down. Widening outwards keeps a partly covered pixel from
  // showing through. Reversed corners are ordered first. With one NaN edge the other stands in for
  // both, so 0.2 to 0.2 is an empty span.
  const struct {
    const char* name;
    Finding finding;
    std::set<std::pair<std::uint32_t, std::uint32_t>> black;
  } cases[] = {
      {"fractions widen to whole pixels", area(0.15f, 0.25f, 0.32f, 0.4f), rect(1, 2, 4, 4)},
      {"off leaves its area", area(0.0f, 0.0f, 1.0f, 1.0f, false), {}},
      {"a hand-drawn box is painted", area(0.5f, 0.5f, 0.7f, 0.6f, true, "manual"), rect(5, 5, 7, 6)},
      {"reversed corners paint between them", area(0.7f, 0.6f, 0.5f, 0.5f), rect(5, 5, 7, 6)},
      {"beyond the picture is cut at its edges", area(-0.5f, 0.8f, 1.5f, 7.0f), rect(0, 8, 10, 10)},
      {"zero width at a whole pixel paints nothing", area(0.3f, 0.1f, 0.3f, 0.9f), {}},
      {"a NaN edge gives way to the other one", area(nan, 0.0f, 0.2f, 0.2f), {}},
      {"NaN on both edges paints nothing", area(nan, 0.0f, nan, 0.2f), {}},
      {"negative edges count as 0", area(-0.3f, -0.1f, 0.2f, 0.2f), rect(0, 0, 2, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh picture for each case, since painting changes it in place and black from an earlier
    // case would count in the next.
    image::Image p = white(10, 10);
    const std::vector<Finding> findings = {c.finding};
    mask::paint_findings(p, findings);
    EXPECT_EQ(black_pixels(p.view()), c.black);
  }
}

// The chunk types of a PNG file, in order.
std::vector<std::string> png_chunks(const std::string& png) {
  // Walks the chunks by their lengths. The first starts at 8, after the PNG signature, and each
  // takes 12 bytes besides its data: length, type and checksum. An IHDR with 13 data bytes
  // therefore moves the position from 8 to 33.
  std::vector<std::string> out;
  std::size_t at = 8;
  // Reading a length and a type needs 8 bytes; with fewer left the walk ends instead of reading
  // past the string.
  while (at + 8 <= png.size()) {
    // Going through unsigned char matters where plain char is signed: a byte such as 0x80 would
    // otherwise widen to a huge number and spoil the length.
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + i])); };
    const std::uint32_t length = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
    out.push_back(png.substr(at + 4, 4));
    at += 12 + length;
  }
  return out;
}

// A JPEG of a white picture carrying EXIF with a GPS position and an XMP packet that holds `secret`.
std::string jpeg_with_metadata(std::uint32_t w, std::uint32_t h, std::string_view secret) {
  // Builds the file by encoding plain white first and then splicing two metadata segments into the
  // encoded bytes, so the picture data itself stays a valid JPEG.
  const auto encoded = image::encode_jpeg(white(w, h).view(), 90);
  const std::string jpeg(encoded->begin(), encoded->end());
  // Big-endian TIFF: IFD0 with one GPS pointer, a GPS IFD with the latitude reference "N".
  std::string tiff("MM\0*\0\0\0\x08", 8);
  // The explicit lengths keep the zero bytes, at which a plain literal would be cut. The pointer
  // 0x1A is 26, the 8 bytes of the header plus the 18 of this directory, so changing either length
  // means changing the pointer.
  tiff += std::string("\0\x01\x88\x25\0\x04\0\0\0\x01\0\0\0\x1A\0\0\0\0", 18);
  tiff += std::string("\0\x01\0\x01\0\x02\0\0\0\x02N\0\0\0\0\0\0\0", 18);
  const std::string exif = std::string("Exif\0\0", 6) + tiff;
  // The length 29 includes the zero byte that ends the 28-character identifier; without it the
  // segment would not be recognised as XMP.
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) +
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><dc:description>" + std::string(secret) +
                          "</dc:description></x:xmpmeta>";
  const auto segment = [](char marker, const std::string& body) {
    // A JPEG segment length is big-endian and counts its own two bytes but not the marker. A body
    // of 300 bytes gives 302, stored as 0x01 0x2E. The field has 16 bits, so the body must stay
    // below 65534 bytes.
    const std::size_t n = body.size() + 2;
    return std::string{'\xFF', marker, static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)} + body;
  };
  // Both segments go directly behind the two-byte start marker, where readers look for metadata,
  // and the rest of the encoded picture follows untouched.
  return jpeg.substr(0, 2) + segment('\xE1', exif) + segment('\xE1', xmp) + jpeg.substr(2);
}

// Runs the save command inside a test app with its own folders. Sources go to "in", apart from the
// default output folder, so tests can check what appears in the latter.
class MaskSave : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::test_program_log();
    source_dir_ = app_.dir() / "in";
    fs::create_directories(source_dir_);
  }
  // Where copies land when the command gets no target, a blank one or null.
  fs::path out_dir() { return app_.dir() / "home" / "Velmora" / "개인정보_가림"; }
  // Gives the test app's models folder the repository's PDF engine.
  bool with_pdf_engine() {
    // Returns false without touching the models folder when the library is not installed, so the
    // caller can skip. It has to run before the first command or call that needs the engine.
    if (!testing::pdfium_installed()) return false;
    testing::link_repo_pdf_engine(app_.dir() / "models");
    return true;
  }
  // Describes one OCR page of 40 by 20 whatever the real size of the file. Tests with smaller
  // pictures still expect boxes scaled to the file's own pixels, so painting must not rely on
  // these numbers.
  Json picture_doc(const fs::path& path, std::vector<Finding> findings) {
    return mask::mask_doc_json({path.string(), path.filename().string(), false,
                                {{path.string(), 40, 20, records::TextSource::Ocr, std::move(findings)}}, {}});
  }

  testing::TestApp app_;
  fs::path source_dir_;
};

// A missing, blank and null target all mean the default folder. The same document saved three
// times must yield three files, numbered from 2, and the answer names the path actually used.
TEST_F(MaskSave, APictureBecomesAPngOfPixelsOnlyNamedAfterItWithoutReplacingAnything) {
  const fs::path source = source_dir_ / "사진.jpg";
  ASSERT_TRUE(files::atomic_write(source, jpeg_with_metadata(40, 20, kSecret)));
  const Json doc = picture_doc(source, {area(0.0f, 0.0f, 0.5f, 0.5f)});
  testing::LogWatch log;
  EXPECT_EQ(app_.value("mask_save", {{"doc", doc}}), (out_dir() / "사진_가림.png").string());
  EXPECT_EQ(app_.value("mask_save", {{"doc", doc}, {"out", " \t "}}), (out_dir() / "사진_가림2.png").string());
  EXPECT_EQ(app_.value("mask_save", {{"doc", doc}, {"out", nullptr}}), (out_dir() / "사진_가림3.png").string());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO] 가린 파일 저장: " + (out_dir() / "사진_가림.png").string(),
                                                   "[INFO] 가린 파일 저장: " + (out_dir() / "사진_가림2.png").string(),
                                                   "[INFO] 가린 파일 저장: " + (out_dir() / "사진_가림3.png").string()}));

  const auto png = files::read_all(out_dir() / "사진_가림.png");
  ASSERT_TRUE(png);
  // Text, EXIF and similar data would need chunks of other types, so allowing just these three
  // rules out metadata of any kind, not merely the strings searched for below.
  for (const std::string& chunk : png_chunks(*png)) EXPECT_TRUE(chunk == "IHDR" || chunk == "IDAT" || chunk == "IEND") << chunk;
  EXPECT_EQ(png_chunks(*png).front(), "IHDR");
  EXPECT_EQ(png_chunks(*png).back(), "IEND");
  // After the 8-byte signature and the 8 bytes of chunk length and type, width and height fill
  // bytes 16 to 23, which puts bit depth at 24 and colour type at 25.
  EXPECT_EQ(png->substr(24, 2), std::string("\x08\x02", 2));  // 8 bits, RGB
  EXPECT_EQ(png->find(kSecret), std::string::npos);
  EXPECT_EQ(png->find("Exif"), std::string::npos);
  auto saved = image::open_image_file(out_dir() / "사진_가림.png");
  ASSERT_TRUE(saved);
  // Half of 40 by half of 20 gives 20 by 10 black pixels. The set must match exactly, so stray
  // black elsewhere fails as well.
  EXPECT_EQ(black_pixels(saved->view()), rect(0, 0, 20, 10));
}

// The output folder is empty here, yet the copy gets number 2: a file of that name next to the
// source also counts as taken. With no findings the picture is still saved.
TEST_F(MaskSave, ANameTakenBesideTheSourceIsSkipped) {
  const fs::path source = source_dir_ / "사진.png";
  ASSERT_TRUE(image::save_image(white(40, 20).view(), source));
  ASSERT_TRUE(files::atomic_write(source_dir_ / "사진_가림.png", "x"));
  EXPECT_EQ(app_.value("mask_save", {{"doc", picture_doc(source, {})}}), (out_dir() / "사진_가림2.png").string());
}

// A target the user names is replaced without numbering, while the source path is refused. The box
// covers the whole picture, so a source that was overwritten would show up as black pixels at the
// end.
TEST_F(MaskSave, AGivenTargetIsWrittenOverButNeverTheSource) {
  const fs::path source = source_dir_ / "scan.png";
  ASSERT_TRUE(image::save_image(white(40, 20).view(), source));
  const fs::path given = app_.dir() / "given.jpg";
  ASSERT_TRUE(files::atomic_write(given, "old"));
  EXPECT_EQ(app_.value("mask_save", {{"doc", picture_doc(source, {area(0, 0, 1, 1)})}, {"out", given.string()}}),
            given.string());
  // The old content is gone and the first bytes are the JPEG marker, so the format follows the
  // extension of the target although the source is a PNG.
  EXPECT_EQ(files::read_all(given)->substr(0, 2), "\xFF\xD8");

  testing::LogWatch log;
  EXPECT_EQ(app_.error("mask_save", {{"doc", picture_doc(source, {area(0, 0, 1, 1)})}, {"out", source.string()}}),
            "원본과 다른 이름으로 저장해 주세요");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[ERROR] 가린 파일 저장: 원본과 다른 이름으로 저장해 주세요"}));
  EXPECT_TRUE(black_pixels(image::open_image_file(source)->view()).empty());
}

// Goes through three failures: a document without pages, a page whose picture is gone, and a
// target type that cannot be written. Each must answer with its own message, log one line and
// leave nothing in either place.
TEST_F(MaskSave, FailuresLeaveNoFileBehind) {
  const fs::path missing = source_dir_ / "gone.png";
  testing::LogWatch log;
  EXPECT_EQ(app_.error("mask_save", {{"doc", mask::mask_doc_json({missing.string(), "gone.png", false, {}, {}})}}),
            "그림이 없어요");
  const std::string unreadable = app_.error("mask_save", {{"doc", picture_doc(missing, {})}});
  // Just the start is compared, because the text after the colon comes from the failed open and is
  // not fixed here.
  EXPECT_EQ(unreadable.rfind("1쪽 그림을 열 수 없어요: ", 0), 0u) << unreadable;
  const fs::path source = source_dir_ / "ok.png";
  ASSERT_TRUE(image::save_image(white(4, 4).view(), source));
  const std::string unsupported =
      app_.error("mask_save", {{"doc", picture_doc(source, {})}, {"out", (app_.dir() / "x.mp4").string()}});
  EXPECT_EQ(unsupported.rfind("저장하지 못했어요: ", 0), 0u) << unsupported;
  EXPECT_EQ(log.lines().size(), 3u);
  EXPECT_EQ(log.lines().at(0), "[ERROR] 가린 파일 저장: 그림이 없어요");
  // is_empty throws for a folder that does not exist, so this also requires that the output folder
  // was created, with no half-written file in it.
  EXPECT_TRUE(fs::is_empty(out_dir()));
  EXPECT_FALSE(fs::exists(app_.dir() / "x.mp4"));

  // A document that does not parse is turned down with the argument error, which names the first
  // missing field, rather than with one of the save messages above.
  EXPECT_EQ(app_.error("mask_save", {{"doc", Json::object({{"path", "a"}})}}),
            "invalid args `doc` for command `mask_save`: missing field `name`");
}

// The source is black with alpha 0. Merely dropping the alpha would make all 8 pixels black;
// blending on white leaves black to the painted box alone, which is one pixel: 0.25 of 4 by 0.5 of
// 2.
TEST_F(MaskSave, APictureWithAlphaIsLaidOnWhite) {
  const fs::path source = source_dir_ / "clear.png";
  ASSERT_TRUE(image::save_image(image::Image::filled(4, 2, image::PixelFormat::Rgba8, {0, 0, 0, 0})->view(), source));
  const fs::path out = app_.dir() / "clear_out.png";
  app_.value("mask_save", {{"doc", picture_doc(source, {area(0.0f, 0.0f, 0.25f, 0.5f)})}, {"out", out.string()}});
  auto saved = image::open_image_file(out);
  ASSERT_TRUE(saved);
  // Ends the test if the format differs, since the checks below read three-byte pixels.
  ASSERT_EQ(saved->format(), image::PixelFormat::Rgb8);
  EXPECT_EQ(black_pixels(saved->view()), rect(0, 0, 1, 1));
  EXPECT_EQ(saved->view().pixel(3, 1)[0], 255);
}

// Every stream of a PDF, inflated where it inflates.
std::string inflated_streams(const std::string& pdf) {
  // Searches for the keyword instead of parsing the PDF's objects. For each stream it appends what
  // inflates and then the raw bytes, so a value is found whether or not the stream was compressed.
  std::string out;
  // Stepping 6 past the last position also clears the closing keyword: `at` is then at
  // "endstream", whose inner "stream" begins at offset 3 and so lies behind the next search.
  for (std::size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at + 6)) {
    std::size_t begin = at + 6;
    // A stream's data starts after a line break. The word without one, for instance inside some
    // text, is not the start of a stream and is passed over.
    if (pdf.compare(begin, 2, "\r\n") == 0) begin += 2;
    else if (pdf.compare(begin, 1, "\n") == 0) begin += 1;
    else continue;
    const std::size_t end = pdf.find("endstream", begin);
    if (end == std::string::npos) break;
    z_stream z{};
    inflateInit(&z);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + begin));
    // The range may include the line break before "endstream". That does no harm, because inflate
    // stops at the end of its own data.
    z.avail_in = static_cast<uInt>(end - begin);
    std::vector<char> buffer(1 << 16);
    int rc = Z_OK;
    // Each round empties up to 64 KiB into the result. The loop ends when zlib reports the end of
    // the data, an error for a stream that is not zlib data, or no progress because the input ran
    // out.
    while (rc == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(buffer.data());
      z.avail_out = static_cast<uInt>(buffer.size());
      rc = inflate(&z, Z_NO_FLUSH);
      out.append(buffer.data(), buffer.size() - z.avail_out);
    }
    inflateEnd(&z);
    out.append(pdf, begin, end - begin);
    at = end;
  }
  return out;
}

// Renders the source pages to pictures, saves them as a masked copy and then inspects that copy
// with outside tools, by its raw streams and by rendering it again. Each check covers a different
// way in which source content could survive.
TEST_F(MaskSave, APdfHoldsOnlyOnePaintedPicturePerPageAtTheSourceSizes) {
  if (!with_pdf_engine()) GTEST_SKIP() << "libpdfium.so is not installed";
  const fs::path source = source_dir_ / "personal.pdf";
  fs::copy_file(testing::pdf_fixture("personal.pdf"), source);
  const fs::path work = app_.dir() / "work";
  auto pages = pdf::pdf_pages_to_images(pdf::pdf_env(app_.context()), source.string(), work);
  ASSERT_TRUE(pages) << pages.error();
  ASSERT_EQ(pages->size(), 2u);
  mask::MaskDoc doc{source.string(), "personal.pdf", true, {}, {{595.28f, 841.89f}, {612.0f, 792.0f}}};
  // Every page gets a box over its top half. Width and height are 0, so the save must take the
  // pixel size from the picture files.
  for (const std::string& page : *pages) doc.pages.push_back({page, 0, 0, records::TextSource::Text, {area(0.0f, 0.0f, 1.0f, 0.5f)}});

  const Json saved = app_.value("mask_save", {{"doc", mask::mask_doc_json(doc)}});
  const fs::path out = out_dir() / "personal_가림.pdf";
  EXPECT_EQ(saved, out.string());
  // The file is written under a temporary name first; after success that name must be gone.
  EXPECT_FALSE(fs::exists(out_dir() / "personal_가림.vlm-tmp"));

  const auto text = testing::run_program({"pdftotext", out.string(), "-"});
  ASSERT_EQ(text.exit_code, 0);
  // Whitespace is allowed because pdftotext puts a form feed after each page even when there is no
  // text.
  EXPECT_TRUE(std::regex_match(text.output, std::regex(R"(\s*)"))) << text.output;
  const auto images = testing::run_program({"pdfimages", "-list", out.string()});
  ASSERT_EQ(images.exit_code, 0);
  std::vector<std::string> image_pages;
  std::istringstream rows(images.output);
  for (std::string line; std::getline(rows, line);) {
    std::istringstream cols(line);
    std::string first;
    cols >> first;
    // The list opens with a heading and a dashed line, so rows are recognised by a leading digit,
    // the page number. One entry per page in the result means one picture per page.
    if (!first.empty() && std::isdigit(static_cast<unsigned char>(first[0]))) image_pages.push_back(first);
  }
  EXPECT_EQ(image_pages, (std::vector<std::string>{"1", "2"})) << images.output;
  const auto info = testing::run_program({"pdfinfo", out.string()});
  ASSERT_EQ(info.exit_code, 0);
  for (const char* field : {"Title:", "Author:", "Subject:", "Keywords:"}) {
    EXPECT_EQ(info.output.find(field), std::string::npos) << info.output;
  }
  const std::string streams = inflated_streams(*files::read_all(out));
  // pdftotext shows text it can read from the pages; this looks for the source's values in the
  // bytes of every stream found, including data that no page displays.
  for (std::string_view value : {kSecret, std::string_view("hong.gildong"), std::string_view("4111-1111")}) {
    EXPECT_EQ(streams.find(value), std::string::npos) << value;
  }

  testing::BoundEngine engine;
  engine.with_document(out.string(), [&](pdf::PdfEngineGuard&, pdf::OpenPdf& copy) {
    // An ASSERT inside the lambda leaves the lambda alone, not the test, so the engine's own
    // cleanup still runs.
    ASSERT_EQ(*pdf::pdf_page_count(copy), 2);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      auto page = pdf::load_pdf_page(copy, i);
      ASSERT_TRUE(page);
      EXPECT_FLOAT_EQ(page->width(), doc.page_sizes[static_cast<std::size_t>(i)].first);
      EXPECT_FLOAT_EQ(page->height(), doc.page_sizes[static_cast<std::size_t>(i)].second);
      // Rendering to 100 by 100 regardless of the page's proportions makes pixel positions
      // percentages: (50, 25) is inside the painted top half and (50, 90) well below it. The loose
      // limits allow for small shifts in colour from encoding and rendering.
      auto pixels = pdf::render_page_pixels(*page, 100, 100);
      ASSERT_TRUE(pixels);
      EXPECT_LT(pixels->view().pixel(50, 25)[0], 8);   // painted half
      EXPECT_GT(pixels->view().pixel(50, 90)[0], 200);  // white paper below
    }
  });
}

// A mobile number typed into a form field is drawn on the page but is no part of its text: the scan
// finds it where it is drawn, and the copy is black there. A field holding its value without an
// appearance of its own is found the same way; the copy carries no form, so no value either.
TEST_F(MaskSave, AValueTypedIntoAPdfFormIsFoundAndPaintedOver) {
  if (!with_pdf_engine()) GTEST_SKIP() << "libpdfium.so is not installed";
  // The text is just part of the typed value, searched for in the output of pdftotext, so it must
  // not occur elsewhere on the fixture's page.
  for (const auto& [fixture, digits_text] : {std::pair{"form_filled.pdf", "4321"}, std::pair{"form_unstyled.pdf", "2468"}}) {
    SCOPED_TRACE(fixture);
    const fs::path source = source_dir_ / fixture;
    fs::copy_file(testing::pdf_fixture(fixture), source);
    // The scan's answer is read back and handed to the save unchanged, so the test covers the
    // round trip through JSON as well as both commands.
    const Json scanned = app_.value("mask_scan", {{"path", source.string()}});
    auto doc = mask::read_mask_doc(scanned);
    ASSERT_TRUE(doc) << doc.error();
    ASSERT_EQ(doc->pages.size(), 1u);
    EXPECT_EQ(doc->pages[0].source, records::TextSource::Text);
    const auto phone = std::find_if(doc->pages[0].findings.begin(), doc->pages[0].findings.end(),
                                    [](const Finding& f) { return f.kind == "phone"; });
    ASSERT_NE(phone, doc->pages[0].findings.end()) << json::dump(scanned);
    // Inside the field: 200..400 across, 650..680 up on an A4 page.
    EXPECT_GT(phone->x1, 200 / 595.28f);
    EXPECT_LT(phone->x2, 400 / 595.28f);
    // PDF heights count from the bottom edge and findings from the top, hence the subtraction: 680
    // points up becomes about 0.192 and 650 up about 0.228, with the higher edge giving the
    // smaller value.
    EXPECT_GT(phone->y1, 1 - 680 / 841.89f);
    EXPECT_LT(phone->y2, 1 - 650 / 841.89f);

    const fs::path out = app_.dir() / (std::string(fixture) + ".copy.pdf");
    app_.value("mask_save", {{"doc", mask::mask_doc_json(*doc)}, {"out", out.string()}});
    const auto text = testing::run_program({"pdftotext", out.string(), "-"});
    ASSERT_EQ(text.exit_code, 0);
    EXPECT_EQ(text.output.find(digits_text), std::string::npos) << text.output;
    const auto bytes = files::read_all(out);
    ASSERT_TRUE(bytes);
    // Looks for the names in the file's raw bytes: neither a form nor annotations may be written,
    // as either could still hold the typed value.
    EXPECT_EQ(bytes->find("/AcroForm"), std::string::npos);
    EXPECT_EQ(bytes->find("/Annots"), std::string::npos);
    testing::BoundEngine engine;
    engine.with_document(out.string(), [&](pdf::PdfEngineGuard&, pdf::OpenPdf& copy) {
      auto page = pdf::load_pdf_page(copy, 0);
      ASSERT_TRUE(page);
      // Close to one pixel per point on this page, so point positions can be used directly. A
      // label 600 points up is in row 842 - 600 = 242.
      auto pixels = pdf::render_page_pixels(*page, 595, 842);
      ASSERT_TRUE(pixels);
      // The middle of the phone number's digits, and the label beside the field left as it was.
      const std::uint8_t* digits = pixels->view().pixel(std::uint32_t((phone->x1 + phone->x2) / 2 * 595),
                                                        std::uint32_t((phone->y1 + phone->y2) / 2 * 842));
      EXPECT_LT(digits[0], 8);
      EXPECT_GT(pixels->view().pixel(60, 842 - 600)[0], 200);
    });
  }
}

// With no page sizes the page takes its proportions from the picture: 300 by 100 becomes 842 by
// about 280.67 points.
TEST_F(MaskSave, WithoutPageSizesAPdfPageIs842PointsOnItsLongSide) {
  if (!with_pdf_engine()) GTEST_SKIP() << "libpdfium.so is not installed";
  const fs::path picture = source_dir_ / "wide.png";
  ASSERT_TRUE(image::save_image(white(300, 100).view(), picture));
  const fs::path out = app_.dir() / "wide.pdf";
  // Neither of the two PDFs named as sources exists on disk, so saving has to manage with the page
  // pictures listed in the document.
  const mask::MaskDoc doc{(source_dir_ / "scan.pdf").string(), "scan.pdf", true, {{picture.string(), 0, 0, records::TextSource::Ocr, {}}}, {}};
  app_.value("mask_save", {{"doc", mask::mask_doc_json(doc)}, {"out", out.string()}});
  const fs::path empty = app_.dir() / "empty.pdf";
  // A PDF document without pages is saved as a PDF with no pages, whereas a picture document
  // without pages is refused.
  app_.value("mask_save", {{"doc", mask::mask_doc_json({(source_dir_ / "none.pdf").string(), "none.pdf", true, {}, {}})}, {"out", empty.string()}});

  testing::BoundEngine engine;
  engine.with_document(out.string(), [](pdf::PdfEngineGuard&, pdf::OpenPdf& copy) {
    auto page = pdf::load_pdf_page(copy, 0);
    ASSERT_TRUE(page);
    EXPECT_FLOAT_EQ(page->width(), 842.0f);
    EXPECT_NEAR(page->height(), 842.0f / 3.0f, 1e-3);
  });
  engine.with_document(empty.string(), [](pdf::PdfEngineGuard&, pdf::OpenPdf& copy) {
    EXPECT_EQ(*pdf::pdf_page_count(copy), 0);
  });
}

}  // namespace
}  // namespace velmora
