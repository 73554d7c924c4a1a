#pragma once
// Table extraction: a picture, or every page of a PDF, turned into rows of cell texts. A PDF page
// with enough text of its own is read from its characters ("pdf"); any other page, and a picture,
// is flattened, read by OCR in its upright orientation ("ocr"). Either way one grid algorithm
// (table_grid.hpp) makes the rows.
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model_runner.hpp"
#include "pdf/pdf.hpp"
#include "table/table_grid.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::table {

struct TablePage {
  TableRows rows;      // [] when the page has no usable text
  std::string source;  // "pdf" or "ocr"
  std::string image;   // the picture the boxes belong to, shown beside the grid
};

struct TableScanResult {
  std::string path;  // the input path, unchanged
  std::string name;  // its file name, "unknown" when it has none
  std::vector<TablePage> pages;
};

// Keys in declaration order.
json::Json to_json(const TablePage& page);
json::Json to_json(const TableScanResult& result);

// What a long scan tells and reads as it goes: `progress` after every page (pages read, pages in
// all), and `stop`, read between pages, which ends the scan with kScanStopped.
struct ScanWatch {
  std::function<void(std::size_t done, std::size_t total)> progress;
  const std::atomic<bool>* stop = nullptr;
};

inline constexpr std::string_view kScanStopped = "표 찾기를 멈췄어요";

// Reads the tables of `path` (a PDF when its extension is "pdf" in any case, else a picture). The
// pages drawn for OCR, the straightened pictures and the PDF's record go into a new work folder,
// which is left for the page to show; a PDF page read upright from its words keeps the name of its
// picture ("page-001.png" …), drawn from the record on first need (pdf::draw_recorded_pages). The first failure ends the scan with its text: the PDF's texts unchanged (password
// markers included), "{}쪽 그림을 열 수 없어요: {}", the OCR's text, the picture library's text.
// Pages are read one after the other, each as soon as it is drawn, so a long PDF costs time in
// proportion to its pages and is told and stopped page by page; a page of one flat colour has no
// table and goes to no OCR (its picture, drawn again when shown, is not kept).
Result<TableScanResult> scan_tables(const engine::ModelRunner& engine, pdf::PdfEnv pdf, std::string_view path,
                                    const ScanWatch& watch = {});

// The total number of rows over the pages.
std::size_t total_rows(const TableScanResult& result);

}  // namespace velmora::table
