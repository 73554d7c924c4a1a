#pragma once
// Sample documents for end-to-end tests and benchmarks, made by our own builders: a small HWPX and
// HWP 5 document holding a name, a phone number and an e-mail address in the body, a table, a
// hyperlink and the metadata; and the large benchmark document (2,000 paragraphs, each with one
// phone number, and 20 MB of pictures).
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "support/hwp_builder.hpp"
#include "support/hwpx_builder.hpp"

namespace velmora::testing {

inline constexpr int kBenchParagraphs = 2000;
inline constexpr std::size_t kBenchPictureBytes = 20u << 20;
inline constexpr int kBenchPictures = 10;

inline std::string sample_png(std::uint32_t w, std::uint32_t h) {
  auto picture = image::Image::filled(w, h, image::PixelFormat::Rgb8, {40, 90, 160, 255});
  auto png = image::encode_png(picture->view());
  return std::string(png->begin(), png->end());
}

// Bytes that do not compress, as photographs do not: a fixed xorshift sequence.
inline std::string noise(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x >> 56);
  }
  return out;
}

inline std::string bench_line(int i) {
  return "제" + std::to_string(i + 1) + "항 거래처 담당 연락처는 010-" + std::to_string(1000 + i % 9000) + "-" +
         std::to_string(5000 + i % 5000) + " 이며 납품 일정과 수량을 확인해 주시기 바랍니다.";
}

inline std::vector<std::uint8_t> sample_hwpx() {
  HwpxPackage p;
  p.sections = {{"Contents/section0.xml",
                 hwpx_section_xml(hwpx_text_para("개인정보 가림 예시 문서") +
                                  hwpx_text_para("담당자 홍길동, 연락처 010-1234-5678") +
                                  hwpx_table_para("주민등록번호 900101-1234567", "표 아래 문단") +
                                  hwpx_link_para("hong@example.com", "mailto:hong@example.com"))},
                {"Contents/section1.xml", hwpx_section_xml(hwpx_text_para("둘째 구역: 계좌 110-123-456789"))}};
  p.preview_text = "개인정보 가림 예시 문서\r\n담당자 홍길동, 연락처 010-1234-5678";
  p.previews = {{"Preview/PrvImage.png", sample_png(120, 160)}};
  p.bindata = {{"BinData/image1.png", sample_png(32, 32)}};
  p.title = "예시 문서";
  p.creator = "홍길동";
  return build_hwpx(p);
}

inline std::vector<std::uint8_t> sample_hwp(bool compressed) {
  HwpFile f;
  f.properties = compressed ? kHwpCompressed : 0;
  HwpBytes body = hwp_text_paragraph("개인정보 가림 예시 문서");
  for (const auto& more : {hwp_text_paragraph("담당자 홍길동, 연락처 010-1234-5678"),
                           hwp_paragraph(hwp_control(11, "tbl ")), hwp_text_paragraph("주민등록번호 900101-1234567"),
                           hwp_link_paragraph("hong@example.com", "mailto:hong@example.com")}) {
    body.insert(body.end(), more.begin(), more.end());
  }
  f.sections = {{"Section0", body}, {"Section1", hwp_text_paragraph("둘째 구역: 계좌 110-123-456789")}};
  const std::string png = sample_png(32, 32);
  f.bindata = {{"BIN0001.png", HwpBytes(png.begin(), png.end())}};
  f.doc_history = true;
  f.preview_text = utf16("개인정보 가림 예시 문서\r\n담당자 홍길동, 연락처 010-1234-5678");
  const std::string preview = sample_png(120, 160);
  f.preview_image = HwpBytes(preview.begin(), preview.end());
  f.summary = utf16le_bytes(utf16("예시 문서|홍길동"));
  return build_hwp(f);
}

inline std::vector<std::uint8_t> bench_hwpx() {
  std::string paragraphs;
  for (int i = 0; i < kBenchParagraphs; ++i) paragraphs += hwpx_text_para(bench_line(i));
  HwpxPackage p;
  p.sections = {{"Contents/section0.xml", hwpx_section_xml(paragraphs)}};
  p.preview_text = bench_line(0);
  p.previews = {{"Preview/PrvImage.png", sample_png(210, 297)}};
  for (int i = 0; i < kBenchPictures; ++i) {
    p.bindata.emplace_back("BinData/image" + std::to_string(i + 1) + ".jpg",
                           noise(kBenchPictureBytes / kBenchPictures, static_cast<std::uint64_t>(i)));
  }
  return build_hwpx(p);
}

inline std::vector<std::uint8_t> bench_hwp() {
  HwpFile f;
  HwpBytes body;
  for (int i = 0; i < kBenchParagraphs; ++i) {
    const HwpBytes para = hwp_text_paragraph(bench_line(i));
    body.insert(body.end(), para.begin(), para.end());
  }
  f.sections = {{"Section0", std::move(body)}};
  for (int i = 0; i < kBenchPictures; ++i) {
    const std::string data = noise(kBenchPictureBytes / kBenchPictures, static_cast<std::uint64_t>(i));
    f.bindata.emplace_back("BIN" + std::to_string(1001 + i) + ".jpg", HwpBytes(data.begin(), data.end()));
  }
  f.preview_text = utf16(bench_line(0));
  const std::string preview = sample_png(210, 297);
  f.preview_image = HwpBytes(preview.begin(), preview.end());
  return build_hwp(f);
}

}  // namespace velmora::testing
