// Workbooks as the folder watch and the imports meet them: any bytes in a file. The first byte picks
// how it is opened (0 by content, 1 XLSX, 2 ODS, 3 XLS); every sheet is read and every cell turned
// into texts, dates and amounts, and XLSX files are read as e-tax-invoice lists too. Limits are
// lowered so that a hostile file stays within the run's memory under the sanitizers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "einvoice/einvoice.hpp"
#include "sheet/sheet.hpp"

namespace {

namespace sheet = velmora::sheet;

const std::filesystem::path& scratch_file() {
  static const std::filesystem::path path = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-fuzz-sheet-XXXXXX").string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) std::abort();
    ::close(fd);
    return std::filesystem::path(tmpl);
  }();
  return path;
}

void read_cells(const sheet::CellRange& range) {
  for (std::size_t r = 0; r < range.height() && r < 64; ++r) {
    for (const sheet::Cell& cell : range.row(r)) {
      (void)sheet::cell_date_text(cell);
      (void)sheet::cell_string(cell);
      (void)sheet::cell_amount(cell);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::filesystem::path& path = scratch_file();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  const sheet::ReadLimits limits{.max_part_bytes = 8u << 20, .max_cells = 200'000};
  static constexpr sheet::SheetFormat kChosen[] = {sheet::SheetFormat::kXlsx, sheet::SheetFormat::kOds,
                                                   sheet::SheetFormat::kXls};
  const int pick = data[0] % 4;
  auto book = pick == 0 ? sheet::open_workbook(path, limits) : sheet::open_workbook(path, kChosen[pick - 1], limits);
  (void)sheet::sniff_sheet_format(path);
  if (book) {
    for (std::size_t i = 0; i < book->sheet_names().size(); ++i) {
      auto range = book->range(i);
      if (range) read_cells(*range);
    }
  }
  if (pick == 1) (void)velmora::einvoice::read_tax_invoice_list(path, sheet::SheetFormat::kXlsx, limits);
  return 0;
}
