#pragma once
// Small PDFs written in code for tests and benchmarks: pages of Helvetica text placed run by run,
// Korean text placed glyph by glyph as a browser prints it, ruled lines, pages covered by a
// picture, and turned pages.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "image/image.hpp"

namespace velmora::testing {

struct TestPdfPage {
  std::string content;                 // content stream; /F1 is Helvetica, /F2 a Korean font
  std::optional<image::Image> picture;  // Rgb8, drawn over the whole page as /Im1 when present
  int rotate = 0;
  double width = 595.28;
  double height = 841.89;
};

// One text run with its baseline's left end at (x, y) points.
inline std::string pdf_text(double x, double y, const std::string& text, double size = 12) {
  return fmt::format("BT /F1 {:.3f} Tf {:.3f} {:.3f} Td ({}) Tj ET\n", size, x, y, text);
}

// A straight line from (x1, y1) to (x2, y2) points, half a point wide.
inline std::string pdf_line(double x1, double y1, double x2, double y2) {
  return fmt::format("0.5 w {:.3f} {:.3f} m {:.3f} {:.3f} l S\n", x1, y1, x2, y2);
}

// Korean and Latin text as a browser's print-to-PDF writes it: every glyph its own text object,
// placed by its own position. /F2 reads UTF-16 codes; Hangul advances a whole em, the rest half.
// `spacing`: letter spacing after every character, in sizes.
inline std::string pdf_glyphs(double x, double y, std::string_view utf8, double size = 10, double spacing = 0) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? lead : lead & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
    i += n;
    const bool wide = cp >= 0x1100;
    if (cp != U' ') {
      out += fmt::format("BT /F2 {:.3f} Tf {:.3f} {:.3f} Td <{:04X}> Tj ET\n", size, x, y, static_cast<unsigned>(cp));
    }
    x += size * ((wide ? 1.0 : 0.5) + spacing);
  }
  return out;
}

inline std::string pdf_stream(const std::string& data, const std::string& extra = "") {
  return fmt::format("<< /Length {}{} >>\nstream\n", data.size(), extra) + data + "\nendstream";
}

inline std::string write_test_pdf(const std::vector<TestPdfPage>& pages) {
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>", "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /HYGoThic-Medium /Encoding /UniKS-UCS2-H "
      "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HYGoThic-Medium "
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (Korea1) /Supplement 1 >> "
      "/FontDescriptor << /Type /FontDescriptor /FontName /HYGoThic-Medium /Flags 6 "
      "/FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >> "
      "/DW 1000 /W [1 95 500] >>] >>"};
  std::string kids;
  for (const TestPdfPage& page : pages) {
    const std::size_t page_no = objects.size() + 1;
    kids += fmt::format("{} 0 R ", page_no);
    std::string resources = "/Font << /F1 3 0 R /F2 4 0 R >>";
    std::string content = page.content;
    if (page.picture) {
      resources += fmt::format(" /XObject << /Im1 {} 0 R >>", page_no + 2);
      content = fmt::format("q {:.3f} 0 0 {:.3f} 0 0 cm /Im1 Do Q\n", page.width, page.height) + content;
    }
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {:.3f} {:.3f}] /Rotate {} "
                                  "/Resources << {} >> /Contents {} 0 R >>",
                                  page.width, page.height, page.rotate, resources, page_no + 1));
    objects.push_back(pdf_stream(content));
    if (page.picture) {
      const image::Image& p = *page.picture;
      const auto raw = p.pixels();
      uLongf size = compressBound(static_cast<uLong>(raw.size()));
      std::string packed(size, '\0');
      compress(reinterpret_cast<Bytef*>(packed.data()), &size, raw.data(), static_cast<uLong>(raw.size()));
      packed.resize(size);
      objects.push_back(pdf_stream(packed, fmt::format(" /Type /XObject /Subtype /Image /Width {} /Height {} "
                                                       "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                                                       p.width(), p.height())));
    }
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size());

  std::string out = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += fmt::format("{} 0 obj\n", i + 1) + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects.size() + 1);
  for (const std::size_t off : offsets) out += fmt::format("{:010} 00000 n \n", off);
  out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
  return out;
}

inline void save_test_pdf(const std::filesystem::path& path, const std::vector<TestPdfPage>& pages) {
  std::ofstream(path, std::ios::binary) << write_test_pdf(pages);
}

}  // namespace velmora::testing
