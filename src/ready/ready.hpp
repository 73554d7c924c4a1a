#pragma once
// Turning documents into text. The kind of a file from its extension, and the readers that give any
// supported file (HWP/HWPX, PDF, picture, spreadsheet, plain text) as an ordered list of paragraphs;
// where each character of an OCR line lies (`estimate_char_extents`), with pieces of one line joined
// into rows, which the picture and PDF masking turns into boxes and the readers into reading order.
//
// Coordinates are fractions 0..1 of the picture, origin top-left; computed in single precision.
// Characters are Unicode scalar values of the row's text (invalid UTF-8 in a line's text is read
// as U+FFFD first, so a row always has exactly one extent per character).
//
// Errors are Korean texts for the user; a failed read gives no partial text. The readers keep no
// state and may run on several threads at once; PDF rendering takes the PDF engine's lock, OCR the
// engine's own. Nothing is written but a PDF's work folder, which is removed before the read returns.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model_runner.hpp"
#include "engine/models_dir.hpp"
#include "engine/records.hpp"
#include "pdf/pdf.hpp"
#include "pii/pii.hpp"
#include "util/json.hpp"
#include "util/result.hpp"
#include "util/time.hpp"

namespace velmora::engine {
struct EngineSlot;
}

namespace velmora::ready {

// ---- File kinds ---------------------------------------------------------------------------------

// Tried in this order: hwp (hwp, hwpx), pdf, image (png, jpg, jpeg, bmp, tif, tiff, webp),
// sheet (xlsx, xlsm, xls, ods), text (txt, csv, md, tsv).
enum class FileKind : std::uint8_t { Hwp, Pdf, Image, Sheet, Text };

// The extension without its dot, lower-cased (invalid UTF-8 replaced); empty when there is none.
std::string lowercase_extension(const std::filesystem::path& path);
std::optional<FileKind> file_kind_of(const std::filesystem::path& path);
bool is_hwp_path(const std::filesystem::path& path);

// ---- Documents ----------------------------------------------------------------------------------

// One piece of a document, as later stored and shown.
struct DocChunk {
  std::string text;
  std::vector<std::string> heading_path;  // outermost first
  std::string kind;                       // "text", "table" or "mixed"
  std::uint64_t tokens = 0;
  std::uint32_t tables = 0;  // tables the word-processor reader lists inside; 0 for our own chunks
  bool operator==(const DocChunk&) const = default;
};

struct TextDocument {
  std::string format;  // "hwp"/"hwpx", "pdf", "image", "xlsx" for every workbook, else the extension
  std::string source;  // "text", or "ocr" when any of it came from OCR
  std::vector<std::string> paragraphs;  // reading order
  std::vector<DocChunk> chunks;         // only for chunked HWP/HWPX: then one paragraph per chunk
};

inline constexpr std::string_view kSourceText = "text";
inline constexpr std::string_view kSourceOcr = "ocr";

inline constexpr std::string_view kNoKind = "읽지 않는 파일 종류예요";
inline constexpr std::string_view kCannotOpenSheet = "엑셀을 열 수 없어요: {}";
inline constexpr std::string_view kCannotReadFile = "파일을 열 수 없어요: {}";
// A sheet the reader refuses for its size: the file, the sheet and the limit; never read as empty.
inline constexpr std::string_view kSheetTooLarge = "{} ({} 시트): {}MB 가 넘어 읽지 않았어요";
inline constexpr std::string_view kSheetTooManyCells = "{} ({} 시트): 셀이 {}개가 넘어 읽지 않았어요";
inline constexpr std::string_view kEncryptedPdf = "암호가 걸린 PDF 예요";
inline constexpr std::string_view kScannedPdfNeedsModel =
    "스캔 PDF 는 글자 인식 모델이 있어야 읽어요 (위에서 모델 로드)";
inline constexpr std::string_view kPictureNeedsModel = "그림은 글자 인식 모델이 있어야 읽어요 (위에서 모델 로드)";
inline constexpr std::string_view kNoOcrModel = "글자 인식 모델이 없어요";
inline constexpr std::string_view kPageMark = "— {}쪽 —";

// The engine slot a read may take its OCR model from, asked once when a picture or a page without
// a text layer needs reading; it gives nullptr while no model is loaded.
using EngineSlotReader = std::function<std::shared_ptr<const engine::ModelRunner>()>;

// The application's engine slot as a reader sees it. `fine_detection` must outlive the reader.
EngineSlotReader engine_slot_reader(engine::EngineSlot& slot, const std::atomic<bool>& fine_detection);

struct ReadEnv {
  pdf::PdfEnv pdf;
  // None: the caller reads no pictures (pictures and scanned pages are refused).
  std::optional<EngineSlotReader> engine;
};

// The paragraphs of any supported file, by its kind.
Result<TextDocument> read_document_text(const std::filesystem::path& path, const ReadEnv& env);

// The paragraphs of a picture read by OCR: flattened when it is a photographed page, straightened,
// and turned by quarter turns of the straightened picture when the reading looks poor.
Result<std::vector<std::string>> ocr_picture_text(const engine::ModelRunner& engine, const std::filesystem::path& path);

// A plain-text file's bytes as its lines: valid UTF-8 as it is; otherwise decoded by its byte-order
// mark (UTF-8, UTF-16LE, UTF-16BE; the mark dropped) or else as CP949, U+FFFD for what does not
// decode. Lines end at line feeds (a carriage return before one removed; a final line feed opens no
// further line); trailing white space is trimmed, empty lines are kept.
std::vector<std::string> text_file_paragraphs(std::string_view bytes);

// ---- Reading order ------------------------------------------------------------------------------

// A stretch of recognised text on one line of a picture.
struct CharRow {
  std::string text;
  std::vector<std::pair<float, float>> extents;  // (left, right) per character, fractions of the width
  float top = 0.0f;                              // fractions of the height
  float bottom = 0.0f;
};

// The rows of a page from its lines, in the given order. Each line's width is shared among its
// characters by weight (ideographs and Hangul 1.0, ASCII letters and digits 0.55, other white space
// 0.35, anything else 0.45). A line joins the row before it when their vertical centres are less
// than half the taller height apart and it starts no further than one height (measured in page
// widths through `aspect` = width / height) after the row's end, nor overlaps it by more than 0.3
// of a height; a blank goes between two letters or digits more than 0.35 of a height apart.
std::vector<CharRow> estimate_char_extents(std::span<const records::OcrLine> lines, float aspect);

// The paragraphs of a page: its rows sorted by vertical centre, grouped greedily into visual lines
// (a row joins when its centre is less than half the taller height from the line's first row),
// each line's rows left to right joined by " | ". Rows of white space only are dropped.
std::vector<std::string> ocr_lines_to_reading_text(std::span<const records::OcrLine> lines, float aspect);

// ---- AI-ready records --------------------------------------------------------------------------
// The record of one document: its text with personal data masked or pseudonymised, where it came
// from, what was hidden, simple metadata, and empty fields for a later human check; and the folder
// walk the folder scan and the AI-ready run share.

// One file found by the folder scan. Its JSON keys follow the field order.
struct PiiScanItem {
  std::string path;
  std::string rel;     // relative to the scanned folder with '/', or the full path
  std::string format;  // the extension, then the document's format once read
  std::string status;  // "pii", "clean", "skipped" or "error"
  std::map<std::string, std::size_t> counts;  // kind label → findings
  std::size_t total = 0;
  std::size_t units = 0;  // non-blank paragraphs
  std::string source;     // "text" or "ocr"; empty when not read
  std::string message;
  std::string sha256;
};

json::Json pii_scan_item_json(const PiiScanItem& item);

// Kind label → number as a JSON object, labels in ascending byte order.
json::Json label_count_json(const std::map<std::string, std::size_t>& counts);

// A document's text after masking or pseudonyms. The headings of chunks go through the same call as
// the paragraphs, so one value keeps one pseudonym and what a heading hides stays hidden.
struct RewrittenDocument {
  std::map<std::string, std::size_t> counts;  // paragraphs and headings together
  std::vector<std::string> paragraphs;        // one per paragraph of the document
  std::vector<std::vector<std::string>> heading_paths;  // one per chunk
  json::Json metadata;  // from the rewritten paragraphs, with the date as read
};

RewrittenDocument rewrite_document(pii::NerSlot& ner, const engine::ModelsDir& models, const TextDocument& doc,
                                   const pii::MaskOptions& options, bool pseudonym, const timeutil::Clock& clock);

// The record as written: a JSON object of schema "1.2", every object's keys in ascending byte order.
using AiReadyDocument = json::Json;
inline constexpr std::string_view kAiReadySchema = "1.2";

AiReadyDocument build_ai_ready_record(const PiiScanItem& item, const TextDocument& doc, const RewrittenDocument& rewritten,
                                 const std::string& exported_at, bool pseudonym);

inline constexpr std::string_view kOcrNote = "그림 글자 인식 결과라 틀린 글자가 있을 수 있음 — 원본과 비교";
inline constexpr std::string_view kMaskedNote = "개인정보를 가렸음 — 빠진 곳이 없는지 확인";

// Whether `path` lies in `folder`, by whole components: "/a/bc" is not under "/a/b".
bool is_under(const std::filesystem::path& path, const std::filesystem::path& folder);

// Every file of a known kind under `root`, hidden ("."), lock ("~$") files and anything under
// `excluded` left out, sorted by path component by component. Folders reached through links are
// walked once, so a folder linking to itself ends.
std::vector<std::filesystem::path> walk_folder_files(const std::filesystem::path& root,
                                                     const std::filesystem::path& excluded);

}  // namespace velmora::ready
