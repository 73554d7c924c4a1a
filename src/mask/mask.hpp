#pragma once
// Masking pictures and PDFs: the scan that finds what to black out on each page picture, the
// record the page edits (`MaskDoc`), and the masked copy in which every box that is on is painted
// black, written as one picture or as a new PDF made only of the painted page pictures.
//
// Boxes are fractions 0..1 of the page picture, origin top-left, single precision. The scan's
// work folder (a PDF work folder, 0700) keeps the page pictures the save reads later, and for a
// PDF the record (pdf::record_page_source) that draws those the scan left undrawn; it is left for
// the start-up clean-up. Errors are the Korean texts the page shows. No shared state here:
// the PDF engine lock, the named-entity model and the loaded engine come in as parameters.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model_runner.hpp"
#include "engine/models_dir.hpp"
#include "pdf/pdf.hpp"
#include "pii/ner.hpp"
#include "pii/pii.hpp"
#include "pii/text_mask.hpp"
#include "read/read.hpp"
#include "records/marked_area.hpp"
#include "records/text_source.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace velmora::mask {

// A box to black out; its kind is a kind key, or "manual" for a box the user drew.
struct Finding : records::MarkedArea {
  std::string label;
  std::string preview;
  bool operator==(const Finding&) const = default;
};

struct MaskPage {
  std::string image;  // the picture the boxes refer to
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  records::TextSource source = records::TextSource::Ocr;  // the text layer, or OCR
  std::vector<Finding> findings;
};

struct MaskDoc {
  std::string path;
  std::string name;
  bool is_pdf = false;
  std::vector<MaskPage> pages;
  std::vector<std::pair<float, float>> page_sizes;  // PDF points per page; empty for a picture
};

// JSON in declared key order ("isPdf", "pageSizes" as arrays of two numbers), floats by the f32 rule.
json::Json finding_json(const Finding& f);
json::Json mask_doc_json(const MaskDoc& doc);

// Each record as an object (unknown keys ignored) or as an array of its values in key order;
// `pageSizes` may be left out. Faults in the argument reader's words.
Result<MaskDoc> read_mask_doc(const json::Json& v);

// ---- Findings on a page -------------------------------------------------------------------------

struct Box {
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
};

// The box of characters [start, end) of a row: their extents widened by 0.3 of their mean width
// on each side and the height of the line `start` stands on by 0.12 above and below, clamped to 0..1. `start` is brought
// into the row and `end` to at least start + 1 and at most the character count.
Box span_box(const read::CharRow& row, std::size_t start, std::size_t end);

// The characters [start, end) of a row cut at the row's lines (a wrapped cell), each piece with its
// box on its own line.
struct LineSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  Box box;
};
std::vector<LineSpan> line_spans(const read::CharRow& row, std::size_t start, std::size_t end);

// Appends the finding of [start, end) of the row, switched on, one per line it runs over; nothing
// when start >= end.
void push_image_finding(std::vector<Finding>& findings, const read::CharRow& row, std::string_view kind,
                        std::size_t start, std::size_t end);

// False when another finding of the same kind, not equal to all[index] in every field, holds its
// box within 0.0001 on every side and is either strictly larger or earlier in the list (of two
// that hold each other, the first stays).
bool image_finding_not_covered(std::span<const Finding> all, std::size_t index);

// The clean-up of a page's findings: those not covered (above) are kept, and of consecutive ones
// of one kind whose left and top edges are both less than 0.002 apart only the first.
std::vector<Finding> drop_covered_and_near_duplicates(const std::vector<Finding>& found);

// Everything to black out on a page from its rows: the rule spans of the rows and of their layout
// (pii::page_rule_spans), then `read` (what the document's paragraphs gave on these rows), then
// every occurrence of the document's `values` they leave readable (pii::value_occurrences over the
// rows' texts), then the clean-up of contained boxes and of near duplicates. Findings keep the
// order they were found in.
std::vector<Finding> page_findings(const std::vector<read::CharRow>& rows, const pii::MaskOptions& options,
                                   const pii::FoundValues& values, const std::vector<pii::RowSpan>& read = {});

// ---- The scan ----------------------------------------------------------------------------------

// What a scan reaches besides the model: the PDF engine, and the named-entity model's slot with the
// folder it is loaded from.
struct ScanEnv {
  pdf::PdfEnv pdf;
  pii::NerSlot& ner;
  const engine::ModelsDir& models;
  // The refusal when a page needs OCR and no runner is given.
  std::string_view no_model = {};
};

// Finds what to black out on every page of the picture or PDF at `path`. `folder` (a name from
// pdf::new_pdf_temp_dir, created here) receives the pages drawn for OCR, the straightened copies
// and the record of the PDF, and is kept: the save reads them. A PDF page read from its text keeps
// the name of its picture ("page-001.png" …), drawn from the record on first need
// (pdf::draw_recorded_pages). A page's text is its text layer when it has one, else what `runner`
// reads on the upright picture (options.rotate, when not a multiple of 360, replaces the search
// for the upright turn). Without a runner (no model loaded) only a page that needs OCR fails.
// Any failure ends the whole scan with its text.
Result<MaskDoc> mask_scan_job(std::string_view path, const pii::MaskOptions& options,
                              const engine::ModelRunner* runner, const ScanEnv& env,
                              const std::filesystem::path& folder);

// The number of findings that are on, over all pages.
std::size_t findings_on(const MaskDoc& doc);

// ---- The masked copy ----------------------------------------------------------------------------

inline constexpr std::string_view kSaveFolder = "개인정보_가림";

// The default file name of the copy: "{stem}_가림.{pdf|png}", or "{stem}_가림{n}.{ext}" from n = 2
// on while the source's own folder holds a file of that name ("문서" for a stem that is missing or
// not valid text).
std::string masked_copy_name(const MaskDoc& doc);

// Paints every box that is on black; the rows and columns from floor(min × size) up to
// ceil(max × size), saturated and cut at the picture's edges. `picture` must be Rgb8.
void paint_findings(image::Image& picture, std::span<const Finding> findings);

// Writes the masked copy to `target` (through a temporary file beside it, renamed over it) and
// gives its path; the source file is never written. A PDF is a new file holding only the painted
// pictures, each page the size `pageSizes` gives (else the picture's, 842 points on its long side);
// a few pages are painted at a time. Page pictures the scan left undrawn are drawn first through
// `pdf`, with the errors of pdf::draw_recorded_pages.
Result<std::string> mask_save_job(const MaskDoc& doc, const std::filesystem::path& target, pdf::PdfEnv pdf);

}  // namespace velmora::mask
