/*
 * Builds the count workbook in one pass. The export opens the book at the output path, adds its
 * two shared formats, then loads each camera's days for the requested range and hands them to the
 * sheet writer. Writer errors travel up unchanged and become user-facing text only in the export
 * function, which stops at the first one.
 */
#include "counter/workbook.hpp"

#include <fmt/format.h>

#include "counter/day.hpp"
#include "util/text.hpp"
#include "xlsx/xlsx.hpp"

namespace velmora::counter {

namespace {

constexpr std::uint32_t kHeaderFill = 0xB45309;
constexpr double kDateColumnWidth = 12;

std::string failed(const xlsx::XlsxError& e) {
  // A failed rename is the file system's own text, a full disk says so; everything else the writer's.
  return e.kind != xlsx::Failure::kWriter ? e.detail : fmt::format("Excel 작성 실패: {}", e.detail);
}

// Row 0 holds the titles, days follow from row 1 in the order given, and the totals come last.
// With no days, the totals row lands in row 1 with zeros.
xlsx::XlsxResult<void> write_camera(xlsx::Worksheet& sheet, const std::vector<Day>& days, const xlsx::Format& header,
                                    const xlsx::Format& bold) {
  // Three titles come before the hours, so hour h sits in column 3 + h; the day loop below relies
  // on the same offset.
  std::vector<std::string> titles = {"날짜", "들어옴", "나감"};
  for (int h = 0; h < 24; ++h) titles.push_back(fmt::format("{}시", h));
  for (std::size_t c = 0; c < titles.size(); ++c) {
    if (auto w = sheet.write_text(0, c, titles[c], &header); !w) return w;
  }
  double total_in = 0;
  double total_out = 0;
  std::size_t row = 1;
  for (const Day& day : days) {
    const double in = hours_total(day.inn);
    const double out = hours_total(day.out);
    total_in += in;
    total_out += out;
    if (auto w = sheet.write_text(row, 0, day.date); !w) return w;
    if (auto w = sheet.write_number(row, 1, in); !w) return w;
    if (auto w = sheet.write_number(row, 2, out); !w) return w;
    for (std::size_t h = 0; h < 24; ++h) {
      // An hour without entries stays a blank cell, while the day's totals are written even when
      // they are 0.
      if (day.inn[h] == 0) continue;
      if (auto w = sheet.write_number(row, 3 + h, day.inn[h]); !w) return w;
    }
    ++row;
  }
  // After the loop, row is one past the last day: two days fill rows 1 and 2, so the totals go in
  // row 3. They are plain sums, not formulas.
  if (auto w = sheet.write_text(row, 0, "합계", &bold); !w) return w;
  if (auto w = sheet.write_number(row, 1, total_in); !w) return w;
  if (auto w = sheet.write_number(row, 2, total_out); !w) return w;
  if (auto w = sheet.set_column_width(0, kDateColumnWidth); !w) return w;
  sheet.freeze_panes(1, 1);
  return {};
}

}  // namespace

std::string count_sheet_name(std::string_view camera_name) { return xlsx::clean_sheet_name(camera_name, "카메라"); }

Result<void> export_counts_xlsx(const std::filesystem::path& counts_folder, const std::vector<CountExportCamera>& cams,
                                const std::string& from, const std::string& to, const std::filesystem::path& out) {
  auto book = xlsx::Workbook::create(out);
  if (!book) return fail(failed(book.error()));
  const xlsx::Format header = book->add_format({.bold = true, .font_rgb = 0xFFFFFF, .fill_rgb = kHeaderFill, .center = true, .number_format = {}});
  const xlsx::Format bold = book->add_format({.bold = true, .font_rgb = {}, .fill_rgb = {}, .center = false, .number_format = {}});
  // A workbook needs at least one sheet, so an export without cameras gets one that says there are
  // no records.
  if (cams.empty()) {
    auto sheet = book->add_worksheet("Sheet1");
    if (!sheet) return fail(failed(sheet.error()));
    if (auto w = sheet->write_text(0, 0, "기록 없음"); !w) return fail(failed(w.error()));
  }
  // Two cameras of one name are told apart, " (2)" and on, instead of failing the whole export.
  xlsx::SheetNames names(" ({})");
  for (const auto& [id, name] : cams) {
    auto sheet = book->add_worksheet(names.take(count_sheet_name(name)));
    if (!sheet) return fail(failed(sheet.error()));
    if (auto w = write_camera(*sheet, load_days_range(counts_folder, id, from, to), header, bold); !w) {
      return fail(failed(w.error()));
    }
  }
  // Finishing comes after the last sheet is written, and its failure fails the export like any
  // other.
  if (auto saved = book->finish(); !saved) return fail(failed(saved.error()));
  return ok();
}

}  // namespace velmora::counter
