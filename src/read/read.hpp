#pragma once
// Turning documents into text: the readers that give any supported file (HWP/HWPX, PDF, picture,
// spreadsheet, plain text; its kind by util/file_kind.hpp) as an ordered list of paragraphs; where
// each character of an OCR line lies (`estimate_char_extents`), with pieces of one line joined into
// rows, which the picture and PDF masking turns into boxes and the readers into reading order; and
// the walk through a folder for the files they read.
//
// Coordinates are fractions 0..1 of the picture, origin top-left; computed in single precision.
// Characters are Unicode scalar values of the row's text (invalid UTF-8 in a line's text is read
// as U+FFFD first, so a row always has exactly one extent per character).
//
// Errors are Korean texts for the user; a failed read gives no partial text. The readers keep no
// state and may run on several threads at once; PDF rendering takes the PDF engine's lock, OCR the
// engine's own. Nothing is written but a PDF's work folder, which is removed before the read returns.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/model_runner.hpp"
#include "pdf/pdf.hpp"
#include "records/char_row.hpp"
#include "records/document_text.hpp"
#include "records/records.hpp"
#include "util/file_kind.hpp"
#include "util/folder_walk.hpp"
#include "util/result.hpp"

namespace velmora::read {

// ---- Documents ----------------------------------------------------------------------------------

using records::DocChunk;
using records::TextDocument;
using records::TextSource;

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

struct ReadEnv {
  pdf::PdfEnv pdf;
  // None: the caller reads no pictures (pictures and scanned pages are refused).
  std::optional<EngineSlotReader> engine;
};

// The paragraphs of any supported file, by its kind.
Result<TextDocument> read_document_text(const std::filesystem::path& path, const ReadEnv& env);

// The rows of a picture read by OCR (`page_rows`): flattened when it is a photographed page,
// straightened, and turned by quarter turns of the straightened picture when the reading looks poor.
Result<std::vector<records::CharRow>> ocr_picture_rows(const engine::ModelRunner& engine,
                                                       const std::filesystem::path& path);

// A plain-text file's bytes as its lines: valid UTF-8 as it is; otherwise decoded by its byte-order
// mark (UTF-8, UTF-16LE, UTF-16BE; the mark dropped) or else as CP949, U+FFFD for what does not
// decode. Lines end at a line feed, a carriage return with a line feed, or a carriage return alone (a
// final line end opens no further line); trailing white space is trimmed, empty lines are kept.
std::vector<std::string> text_file_paragraphs(std::string_view bytes);

// A file name or path as the user reads it: each part between slashes valid UTF-8 as it is,
// otherwise read as CP949 (names a Windows archive left behind), an undecodable byte becoming
// U+FFFD.
std::string readable_name(std::string_view bytes);

// ---- Reading order ------------------------------------------------------------------------------

using records::CharRow;
using records::RowLine;

// The rows of a page from its lines, in the given order. Each line's width is shared among its
// characters by weight (ideographs and Hangul 1.0, ASCII letters and digits 0.55, other white space
// 0.35, anything else 0.45). A line joins the row before it when their vertical centres are less
// than half the taller height apart and it starts no further than one height (measured in page
// widths through `aspect` = width / height) after the row's end, nor overlaps it by more than 0.3
// of a height; a blank goes between two letters or digits more than 0.35 of a height apart, and
// between two ASCII digits any distance apart.
std::vector<CharRow> estimate_char_extents(std::span<const records::OcrLine> lines, float aspect);

// Rows that continue the row above them in their table cell, joined into it: a value broken over
// the lines of its own cell is one value for every reader of the page. A row continues the one
// above when it stands under it within a line's pitch, in a table (a line of several cells), where
// the line it stands on is no new row of the table (a new row's cells all stand under one line,
// within a row's height, that has something under each of its cells; a row centred on its height
// whose wrapped cells wrap into the same two lines has more cells halfway between them), when the
// row above is full (it reaches its column's edge within less than the next row's first
// character: a break inside a word, joined without a blank) and the word goes on in its script.
// The joined row spans the cell's lines.
void join_wrapped_cells(std::vector<CharRow>& rows);

// The rows of a page as every reader of it takes them: `estimate_char_extents`, then
// `join_wrapped_cells`.
std::vector<CharRow> page_rows(std::span<const records::OcrLine> lines, float aspect);

// A paragraph of a page and the rows it is made of, left to right: their texts joined by
// kRowJoin.
inline constexpr std::string_view kRowJoin = " | ";
struct ReadingLine {
  std::string text;
  std::vector<std::size_t> rows;  // indexes into the page's rows
};

// The paragraphs of a page from its rows: sorted by vertical centre, grouped greedily into visual
// lines (a row joins when its centre is less than half the taller height from the line's first
// row), each line's rows left to right joined by " | ". Rows of white space only are dropped.
std::vector<ReadingLine> reading_lines(const std::vector<CharRow>& rows);

// The texts of reading_lines.
std::vector<std::string> reading_text(const std::vector<CharRow>& rows);

// reading_text(page_rows(lines, aspect)).
std::vector<std::string> ocr_lines_to_reading_text(std::span<const records::OcrLine> lines, float aspect);

// ---- Folders ------------------------------------------------------------------------------------

// Every file of a known kind under `root`, hidden ("."), lock ("~$") files and anything under
// `excluded` left out, sorted by path component by component; links to folders and to files of a
// known kind are passed over and listed apart.
files::FolderFiles walk_folder_files(const std::filesystem::path& root, const std::filesystem::path& excluded);

}  // namespace velmora::read
