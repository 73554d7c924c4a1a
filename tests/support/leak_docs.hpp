#pragma once
// Small documents whose personal data stands where only a table's header or label cell names it
// (a one-column table, a header of two rows, a printed form's label of two words, a label beside
// its value), broken over the lines of its cell or spaced out letter by letter, or where no body
// text holds it (a hyperlink's target, an XML comment, the linked-document path of an HWP 5 file,
// a file reached only through a link), each with the values every output of it must hide. For the
// leak tests and the sample folder of make_docs.
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/hwp_builder.hpp"
#include "support/hwpx_builder.hpp"
#include "support/structured_docs.hpp"
#include "support/test_pdf.hpp"
#include "support/xlsx_builder.hpp"

namespace velmora::testing {

// A staff list whose names stand only under the column header "성명".
inline const std::vector<std::vector<std::string>>& staff_rows() {
  static const std::vector<std::vector<std::string>> rows = {
      {"성명", "연락처", "이메일", "부서"},
      {"백승우", "010-3141-5926", "swbaek@example.co.kr", "인사팀"},
      {"윤서진", "010-2718-2818", "sjyoon@example.co.kr", "총무팀"},
  };
  return rows;
}

inline TableSpec table_of(const std::vector<std::vector<std::string>>& rows) {
  TableSpec table{static_cast<std::uint32_t>(rows.size()), static_cast<std::uint32_t>(rows.front().size()), {}, {}};
  for (std::uint32_t r = 0; r < rows.size(); ++r) {
    for (std::uint32_t c = 0; c < rows[r].size(); ++c) table.cells.push_back({r, c, 1, 1, texts({rows[r][c]}), r == 0});
  }
  return table;
}

// A reply slip whose values stand in a one-column table, each cell under its label's cell.
inline std::vector<ParaSpec> one_column_document() {
  return {ParaSpec{"가정통신문 회신"}, table_para(table_of({{"성명"}, {"최예린"}, {"보호자"}, {"문가온"}}))};
}

// A contact table under a header of two rows: "성명" and "연락처" in the second, under the merged
// "인적 사항", beside "구분" and "비고" that span both rows.
inline std::vector<ParaSpec> two_row_header_document() {
  TableSpec table{4, 4, {}, {}};
  table.cells = {{0, 0, 2, 1, texts({"구분"}), true},   {0, 1, 1, 2, texts({"인적 사항"}), true},
                 {0, 3, 2, 1, texts({"비고"}), true},   {1, 1, 1, 1, texts({"성명"}), true},
                 {1, 2, 1, 1, texts({"연락처"}), true}, {2, 0, 1, 1, texts({"1"}), false},
                 {2, 1, 1, 1, texts({"한지수"}), false}, {2, 2, 1, 1, texts({"010-5555-1212"}), false},
                 {2, 3, 1, 1, texts({"-"}), false},     {3, 0, 1, 1, texts({"2"}), false},
                 {3, 1, 1, 1, texts({"오세린"}), false}, {3, 2, 1, 1, texts({"010-6666-3434"}), false},
                 {3, 3, 1, 1, texts({"휴직"}), false}};
  return {ParaSpec{"비상 연락망"}, table_para(std::move(table))};
}

// A printed form page: labels of two words ("보호자 성명") with the name alone on the line below.
inline std::vector<TestPdfPage> two_word_label_pages() {
  return {{pdf_glyphs(72, 780, "가정통신문 회신서", 14) + pdf_glyphs(72, 740, "보호자 성명") + pdf_glyphs(72, 726, "권도윤") +
               pdf_glyphs(72, 700, "학생 성명") + pdf_glyphs(72, 686, "권나래"),
           std::nullopt}};
}

// The staff list with one more row whose last cells are merged, and a form row whose account stands
// beside the label cell "급여 계좌".
inline std::vector<ParaSpec> staff_document() {
  TableSpec staff = table_of(staff_rows());
  ++staff.rows;
  staff.cells.push_back({3, 0, 1, 1, texts({"정다은"}), false});
  staff.cells.push_back({3, 1, 1, 3, texts({"육아휴직 중"}), false});
  return {ParaSpec{"직원 연락망"}, table_para(std::move(staff)), table_para(table_of({{"급여 계좌", "110-234-567890"}}))};
}

// Lines of a form spaced out by 0.3 and 0.6 of their size, as headings and whole lines are printed.
inline std::vector<TestPdfPage> spaced_out_pages() {
  return {{pdf_glyphs(72, 780, "개인정보 이용 동의서", 14, 0.5) + pdf_glyphs(72, 740, "연락처 010-6621-3390", 10, 0.3) +
               pdf_glyphs(72, 720, "비상연락 010-8042-5517", 10, 0.6),
           std::nullopt}};
}

// A form of label and value pairs, and a staff row whose resident number and phone wrap in their
// narrow cells.
inline std::vector<TestPdfPage> form_and_wrapped_cell_pages() {
  return {{pdf_glyphs(72, 780, "고객명") + pdf_glyphs(160, 780, "함소율") + pdf_glyphs(72, 760, "받는사람") +
               pdf_glyphs(160, 760, "봉준서") + pdf_glyphs(72, 700, "1") + pdf_glyphs(100, 700, "850314-") +
               pdf_glyphs(160, 700, "홍길동") + pdf_glyphs(200, 700, "010-2345-") + pdf_glyphs(100, 688, "1234567") +
               pdf_glyphs(200, 688, "6789"),
           std::nullopt}};
}

// A delivery form: names beside their labels, then written again in sentences.
inline std::vector<TestPdfPage> names_said_again_pages() {
  return {{pdf_glyphs(72, 780, "고객명") + pdf_glyphs(160, 780, "함소율") + pdf_glyphs(72, 760, "받는사람") +
               pdf_glyphs(160, 760, "봉준서") + pdf_glyphs(72, 720, "봉준서 앞으로 보내는 물품은 파손 주의") +
               pdf_glyphs(72, 700, "함소율님께 도착 문자를 보냅니다."),
           std::nullopt}};
}

// A staff list whose rows are centred on their height, 9 points, lines 11 apart: in the header
// "번호" and "급여계좌번호" wrap into the same two lines around "성명 | 연락처 | 부서"; in the row
// below, the name and the account wrap around the cells that fit.
inline std::vector<TestPdfPage> wrapped_together_pages() {
  const auto line = [](double y, std::initializer_list<std::pair<double, const char*>> cells) {
    std::string out;
    for (const auto& [x, t] : cells) out += pdf_glyphs(x, y, t, 9);
    return out;
  };
  return {{pdf_glyphs(72, 740, "신규 입사자 명단", 12) + line(700, {{72, "번"}, {125, "급여계좌"}}) +
               line(694.5, {{95, "성명"}, {175, "연락처"}, {245, "부서"}}) + line(689, {{72, "호"}, {125, "번호"}}) +
               line(670, {{95, "서문"}, {125, "110-471-"}}) +
               line(664.5, {{72, "2"}, {175, "010-9174-2268"}, {245, "재무팀"}}) +
               line(659, {{95, "도윤"}, {125, "882913"}}),
           std::nullopt}};
}

// A notice whose table header holds "발령 내용" after "성명", a name merged over two rows, label
// and value pairs one above the other, and the name again in a sentence.
inline std::vector<ParaSpec> transfer_notice_document() {
  TableSpec staff{4, 3, {}, {}};
  staff.cells = {{0, 0, 1, 1, texts({"성명"}), true},          {0, 1, 1, 1, texts({"발령 내용"}), true},
                 {0, 2, 1, 1, texts({"연락처"}), true},        {1, 0, 2, 1, texts({"옥채원"}), false},
                 {1, 1, 1, 1, texts({"영업1팀 전보"}), false}, {1, 2, 1, 1, texts({"010-6120-4471"}), false},
                 {2, 1, 1, 1, texts({"과장 승진"}), false},    {2, 2, 1, 1, texts({"02-3471-8820"}), false},
                 {3, 0, 1, 1, texts({"편도훈"}), false},       {3, 1, 1, 1, texts({"휴직"}), false},
                 {3, 2, 1, 1, texts({"010-2287-9034"}), false}};
  return {ParaSpec{"상반기 인사 발령"}, table_para(std::move(staff)),
          table_para(table_of({{"비상연락", "010-4402-7718"}, {"주민번호", "910822-1357924"}, {"받는사람", "맹서준"}})),
          ParaSpec{"발령일 이후 옥채원 과장은 본사로 출근합니다."}};
}

inline bool write_bytes_to(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

struct LeakDoc {
  std::string what;
  std::string file;
  std::function<bool(const std::filesystem::path&)> write;  // false when it cannot be written
  std::vector<std::string> secrets;
  bool link = false;  // the file is a link: every folder reader passes it over
  std::vector<std::string> keep = {};  // headers and labels every output shows as they stand
};

// A file and a folder beside `p`, both links to a folder outside the one given, whose list holds
// the values to hide; `p` is the link to the file.
inline bool write_outside_links(const std::filesystem::path& p) {
  namespace fs = std::filesystem;
  const fs::path outside = p.parent_path().parent_path() / "밖";
  std::error_code ec;
  fs::create_directories(outside / "공유", ec);
  std::ofstream(outside / "명단.txt", std::ios::binary) << "담당 문태오 010-9753-1357\n";
  std::ofstream(outside / "공유" / "명단.csv", std::ios::binary) << "성명,연락처\n설보람,010-8642-9753\n";
  fs::create_symlink(outside / "명단.txt", p, ec);
  if (ec) return false;
  fs::create_directory_symlink(outside / "공유", p.parent_path() / "공유", ec);
  return !ec;
}

inline std::vector<LeakDoc> leak_docs() {
  const std::vector<std::string> staff = {"백승우", "윤서진", "3141", "2718", "swbaek", "sjyoon"};
  std::vector<std::string> staff_and_account = staff;
  staff_and_account.push_back("정다은");
  staff_and_account.push_back("234-567");
  const std::string link_text = "메일 보내기";
  const std::string link_target = "mailto:jiwoo.kang@example.com";
  return {
      {"HWPX tables", "연락망.hwpx",
       [](const std::filesystem::path& p) { return write_bytes_to(p, structured_hwpx(staff_document())); },
       staff_and_account},
      {"HWP 5 tables", "연락망.hwp",
       [](const std::filesystem::path& p) { return write_bytes_to(p, structured_hwp(staff_document())); },
       staff_and_account},
      {"HWPX link target and XML comment", "안내.hwpx",
       [=](const std::filesystem::path& p) {
         HwpxPackage package;
         package.sections = {{"Contents/section0.xml",
                              hwpx_section_xml(hwpx_text_para("문의는 아래로 보내 주세요.") +
                                               "<!-- 담당 연락처 010-8765-4321 -->" +
                                               hwpx_link_para(link_text, link_target))}};
         return write_bytes_to(p, build_hwpx(package));
       },
       {"8765", "jiwoo.kang"}},
      {"HWP 5 link target and linked-document path", "안내.hwp",
       [=](const std::filesystem::path& p) {
         HwpFile file;
         HwpBytes body = hwp_text_paragraph("문의는 아래로 보내 주세요.");
         append(body, hwp_link_paragraph(link_text, link_target));
         file.sections = {{"Section0", body}};
         HwpBytes link = utf16le_bytes(utf16("C:\\Users\\kimjihoon\\Documents\\계약서.hwp"));
         link.resize(524, 0);
         file.extra.push_back({{"DocOptions", "_LinkDoc"}, link});
         return write_bytes_to(p, build_hwp(file));
       },
       {"jiwoo.kang", "kimjihoon"}},
      {"CSV", "연락망.csv",
       [](const std::filesystem::path& p) {
         std::ofstream(p, std::ios::binary)
             << "이름,연락처,부서\r\n백승우,010-3141-5926,인사팀\r\n\r\n\"윤서진\",010-2718-2818,총무팀\r\n";
         return true;
       },
       {"백승우", "윤서진", "3141", "2718"}},
      {"HWPX one-column table", "회신.hwpx",
       [](const std::filesystem::path& p) { return write_bytes_to(p, structured_hwpx(one_column_document())); },
       {"최예린", "문가온"}},
      {"HWP 5 one-column table", "회신.hwp",
       [](const std::filesystem::path& p) { return write_bytes_to(p, structured_hwp(one_column_document())); },
       {"최예린", "문가온"}},
      {"HWPX two-row header", "비상연락망.hwpx",
       [](const std::filesystem::path& p) { return write_bytes_to(p, structured_hwpx(two_row_header_document())); },
       {"한지수", "오세린", "5555", "6666"}},
      {"PDF two-word label", "회신서.pdf",
       [](const std::filesystem::path& p) {
         save_test_pdf(p, two_word_label_pages());
         return std::filesystem::exists(p);
       },
       {"권도윤", "권나래"}},
      {"PDF letter-spaced lines", "동의서.pdf",
       [](const std::filesystem::path& p) {
         save_test_pdf(p, spaced_out_pages());
         return std::filesystem::exists(p);
       },
       {"6621", "8042"}},
      {"PDF labels beside their values and a wrapped cell", "신청서.pdf",
       [](const std::filesystem::path& p) {
         save_test_pdf(p, form_and_wrapped_cell_pages());
         return std::filesystem::exists(p);
       },
       {"함소율", "봉준서", "1234567", "2345"}},
      {"PDF names beside their labels said again in sentences", "배송.pdf",
       [](const std::filesystem::path& p) {
         save_test_pdf(p, names_said_again_pages());
         return std::filesystem::exists(p);
       },
       {"함소율", "봉준서"}, false, {"앞으로", "물품은", "도착"}},
      {"PDF a header and a row whose cells wrap together", "입사자.pdf",
       [](const std::filesystem::path& p) {
         save_test_pdf(p, wrapped_together_pages());
         return std::filesystem::exists(p);
       },
       {"서문", "도윤", "471", "882913", "9174"}, false, {"급여계좌", "성명", "연락처", "재무팀"}},
      {"HWPX a header cell after 성명 and a name said again", "발령.hwpx",
       [](const std::filesystem::path& p) { return write_bytes_to(p, structured_hwpx(transfer_notice_document())); },
       {"옥채원", "6120", "편도훈", "4402", "1357924", "맹서준"}, false, {"발령 내용", "비상연락", "주민번호"}},
      {"HWP 5 a header cell after 성명 and a name said again", "발령.hwp",
       [](const std::filesystem::path& p) { return write_bytes_to(p, structured_hwp(transfer_notice_document())); },
       {"옥채원", "6120", "편도훈", "4402", "1357924", "맹서준"}, false, {"발령 내용", "비상연락", "주민번호"}},
      {"Links to files and folders outside", "명단.txt", write_outside_links, {"문태오", "설보람", "9753"}, true},
      {"XLSX", "연락망.xlsx",
       [](const std::filesystem::path& p) {
         SheetToWrite sheet{"직원", {}};
         for (std::uint32_t r = 0; r < staff_rows().size(); ++r) {
           sheet.rows.push_back({r, XlsxRow(staff_rows()[r].begin(), staff_rows()[r].end())});
         }
         return write_xlsx(p, {sheet});
       },
       staff},
  };
}

}  // namespace velmora::testing
