#pragma once
// Sample documents for end-to-end tests and benchmarks, made by our own builders: a small HWPX and
// HWP 5 document holding a name, a phone number and an e-mail address in the body, a table, a
// hyperlink and the metadata; the AI-ready samples (an HWPX report with headings and a captioned
// table, a workbook, a CP949 text file, a picture); and the large benchmark document (2,000
// paragraphs, each with one phone number, and 20 MB of pictures).
#include <iconv.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image.hpp"
#include "support/hwp_builder.hpp"
#include "support/hwpx_builder.hpp"
#include "support/structured_docs.hpp"
#include "support/xlsx_builder.hpp"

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

// A report with a title, two outline headings and a captioned table whose first column joins two
// rows; a phone number and an e-mail address in the body, another phone number in a cell.
inline std::vector<std::uint8_t> ready_report_hwpx() {
  TableSpec table{3, 3, texts({"표 1. 분기별 예산"}), {}};
  table.cells = {CellSpec{0, 0, 1, 1, texts({"항목"}), true},
                 CellSpec{0, 1, 1, 1, texts({"금액"}), true},
                 CellSpec{0, 2, 1, 1, texts({"담당"}), true},
                 CellSpec{1, 0, 2, 1, texts({"인건비 및 운영비"})},
                 CellSpec{1, 1, 1, 1, texts({"1,200만 원"})},
                 CellSpec{1, 2, 1, 1, texts({"총무팀 010-8765-4321"})},
                 CellSpec{2, 1, 1, 1, texts({"800만 원"})},
                 CellSpec{2, 2, 1, 1, texts({"회계팀"})}};
  return structured_hwpx({ParaSpec{"2025년 사업 계획 보고서"}, heading(1, "추진 배경"),
                          ParaSpec{"담당자 연락처는 010-2345-6789, 메일은 kim.minsu@example.com 입니다."},
                          heading(1, "예산 계획"), table_para(std::move(table)),
                          ParaSpec{"예산은 분기마다 다시 살펴봅니다."}});
}

// A workbook with one sheet of contacts, a phone number among them.
inline bool write_ready_xlsx(const std::filesystem::path& path) {
  return write_xlsx(path, {SheetToWrite{"연락처",
                                        {{0, {std::string("이름"), std::string("부서"), std::string("전화")}},
                                         {1, {std::string("김민수"), std::string("총무팀"), std::string("010-3456-7890")}},
                                         {2, {std::string("박서연"), std::string("회계팀"), 1200.0}}}}});
}

// `utf8` in CP949 (the old Korean Windows encoding), through iconv; empty when it cannot convert.
inline std::string cp949_bytes(const std::string& utf8) {
  iconv_t cd = iconv_open("CP949", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = utf8;
  std::string out(in.size() * 2 + 16, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t src_left = in.size();
  std::size_t dst_left = out.size();
  const std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return {};
  out.resize(out.size() - dst_left);
  return out;
}

// A memo in CP949 with an e-mail address in it.
inline std::string ready_memo_cp949() {
  return cp949_bytes("회의 메모\r\n다음 회의는 3월 둘째 주에 엽니다.\r\n자료는 lee.jiwon@example.com 으로 보내 주세요.\r\n");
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
