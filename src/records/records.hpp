#pragma once
// The records of a recognised document: what a model run finds (`OcrLine`, `DetectionBox`,
// `ClassPrediction`; picture coordinates are fractions 0..1 of the picture, origin top-left), the
// record of one processed file (`ProcessResult`), the document fields read from it
// (`ExtractedFields` with its `LineItem`s and `BusinessCard`), and their one JSON form, writers and
// readers side by side. Every feature that makes or reads these stands on this folder.
//
// The JSON form is compact, keeps every key in declaration order (null ones too), writes empty
// optionals and non-finite floats as null, whole floats with a fraction part (1.0), the 128-bit
// processing time in full and empty lists as []. One set of writers gives both the text, streamed
// straight into the caller's buffer, and the JSON value replies and events carry, built without
// writing the text and parsing it back.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/text_source.hpp"
#include "util/json.hpp"
#include "util/json_writer.hpp"
#include "util/result.hpp"

namespace velmora::records {

struct OcrLine {
  std::string text;
  float confidence = 0.0f;  // 1.0 for lines taken from a PDF's own text
  float x1 = 0.0f;
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
  // Where each character of `text` stands, as shares (0..1) of the line's width along the way it
  // reads, when the reader knows (a PDF's own glyphs, the steps a recogniser read them at); empty
  // otherwise. Never written to a file.
  std::vector<std::pair<float, float>> glyphs{};
};

struct DetectionBox {
  float x1 = 0.0f;  // edges clamped to 0..1
  float y1 = 0.0f;
  float x2 = 0.0f;
  float y2 = 0.0f;
  std::uint64_t class_id = 0;
  std::string label;
  float confidence = 0.0f;
};

struct ClassPrediction {
  std::uint64_t class_id = 0;
  std::string label;
  float confidence = 0.0f;  // probability 0..1
};

// The values of `ExtractedFields::doc_type`.
namespace doc_type {
inline constexpr std::string_view kTaxInvoice = "세금계산서";
inline constexpr std::string_view kInvoice = "계산서";
inline constexpr std::string_view kEstimate = "견적서";
inline constexpr std::string_view kStatement = "거래명세서";
inline constexpr std::string_view kReceipt = "영수증";
inline constexpr std::string_view kBusinessCard = "명함";
inline constexpr std::string_view kOther = "기타";
}  // namespace doc_type

struct LineItem {
  std::string name;
  std::optional<double> quantity;
  std::optional<std::int64_t> unit_price;  // won
  std::optional<std::int64_t> amount;      // won
};

struct BusinessCard {
  std::string name;
  std::string company;
  std::string title;
  std::string dept;
  std::string phone;
  std::string mobile;
  std::string fax;
  std::string email;
  std::string address;
  std::string website;
};

struct ExtractedFields {
  std::string doc_type;
  std::string vendor;
  std::string biz_no;
  std::string doc_date;  // YYYY-MM-DD when it reads as a date
  std::optional<std::int64_t> supply_amount;
  std::optional<std::int64_t> vat_amount;
  std::optional<std::int64_t> total_amount;
  std::string payment_method;
  std::vector<LineItem> items;
  std::vector<std::string> warnings;
  std::vector<std::string> low_confidence;
  std::vector<std::string> suspects;
  std::string approval_no;
  std::string direction;  // set by the ledger, never by recognition
  std::string buyer_name;
  std::string buyer_biz_no;
  std::string source;         // set by the ledger
  std::string evidence_path;  // set by the ledger
  std::optional<BusinessCard> card;
  std::string quality;  // "흐림" for a blurred picture
  std::string card_company;
  std::string card_no;
  std::string card_approval;
  std::string installment;
};

struct ProcessResult {
  ResultType result_type = ResultType::Error;
  std::string model_id;
  std::string file_name;
  std::string file_path;
  std::uint32_t image_width = 0;
  std::uint32_t image_height = 0;
  json::U128 processing_time_ms = 0;
  std::optional<std::string> extracted_text;
  std::optional<float> ocr_confidence;
  std::optional<std::vector<OcrLine>> ocr_lines;
  std::optional<std::vector<ClassPrediction>> predictions;
  std::optional<std::vector<DetectionBox>> detections;
  std::optional<ExtractedFields> fields;
  std::optional<TextSource> text_source;  // where the lines came from
  std::optional<std::string> view_path;
  std::optional<std::string> error;
};

// Appends the JSON form of `result` to `out`.
void write_process_result(const ProcessResult& result, std::string& out);

// The JSON value of `result`, the value its text reads as; single-precision values kept as `floats`
// says (json::Builder).
json::Json to_json(const ProcessResult& result, json::Builder::Floats floats = json::Builder::Floats::shortest);

// The writers below write into `Out`, a json::Writer (text) or a json::Builder (a value); both are
// instantiated.

// The 24 members of `ExtractedFields`, keys and values, written into an open object (the ledger
// record holds them flat).
template <class Out>
void write_extracted_fields_members(Out& w, const ExtractedFields& fields);

// The position (0..23) of an `ExtractedFields` key, compared exactly; nullopt for any other key.
// Every reader of the fields matches keys through this one function.
std::optional<std::size_t> ledger_field_id(std::string_view key);

// Reads one member's value into field `id` of `fields`. Null is taken only by the three amounts
// and `card` (as absent); amounts are integer literals that fit i64. Fails with the reader's
// description of the value ("invalid type: null, expected a string").
Result<void> read_extracted_field(std::size_t id, const json::Json& value, ExtractedFields& fields);

// The writers of the nested parts; each writes its key and value into an open object.
template <class Out>
void write_ocr_lines_field(Out& w, const std::optional<std::vector<OcrLine>>& lines);
template <class Out>
void line_items_to_json(Out& w, std::span<const LineItem> items);
template <class Out>
void business_card_to_json(Out& w, const std::optional<BusinessCard>& card);
template <class Out>
void write_u128_field(Out& w, std::string_view key, json::U128 value);
template <class Out>
void write_detections_field(Out& w, const std::optional<std::vector<DetectionBox>>& boxes);
template <class Out>
void write_predictions_field(Out& w, const std::optional<std::vector<ClassPrediction>>& predictions);

// The array form of a list of OCR lines (the text-layer form): objects with `text`, `confidence`,
// `x1`, `y1`, `x2`, `y2`.
template <class Out>
void ocr_lines_to_json(Out& w, std::span<const OcrLine> lines);

// JSON objects with the fields as keys, in declaration order; floats by the f32 rule.
json::Json to_json(const OcrLine& line);
json::Json to_json(const DetectionBox& box);
json::Json to_json(const ClassPrediction& prediction);

// The list forms shared by every reply and event that carries findings: an array of the objects
// above ([] when empty), or null for an absent list.
json::Json to_json(const std::optional<std::vector<DetectionBox>>& boxes);
json::Json to_json(const std::optional<std::vector<ClassPrediction>>& predictions);

}  // namespace velmora::records
