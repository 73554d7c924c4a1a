// Reading the result list the page sends back: the record rules of `ProcessResult` and its nested
// records, with the reader's fault descriptions.
#include "batch/export.hpp"
#include "util/json_read.hpp"

namespace velmora::batch {

namespace {

using json::Json;
using json::ObjectReader;

// Turns JSON back into `ProcessResult` records, for lists sent by the page and for the lines of a
// job's results file. Small readers for single values are combined into readers for nested
// records, and those into the reader of the whole result. Each record reader fills a local struct
// through an ObjectReader and ends in finish, which hands out either the struct or the fault, so a
// partly filled record doesn't leave this code.
Result<std::string> text(const Json& v) { return json::read_string(v); }
Result<float> f32(const Json& v) { return json::read_f32(v); }
Result<std::uint32_t> u32(const Json& v) { return json::read_unsigned<std::uint32_t>(v, "u32"); }
Result<std::uint64_t> u64(const Json& v) { return json::read_unsigned<std::uint64_t>(v, "u64"); }

// Reads through 64 bits and then widens, so a value above 18446744073709551615 is refused although
// the field could hold it. The "u128" label only names the expected type in the error.
Result<json::U128> u128(const Json& v) {
  auto n = json::read_unsigned<std::uint64_t>(v, "u128");
  if (!n) return std::move(n).take_error();
  return static_cast<json::U128>(*n);
}

// The last step of the record readers: the value counts only if the reader met no fault, otherwise
// it is dropped and the fault returned.
template <class T>
Result<T> finish(const ObjectReader& r, T value) {
  if (!r.ok()) return fail(r.error());
  return value;
}

Result<records::OcrLine> ocr_line(const Json& v) {
  ObjectReader r(v, "OcrLine");
  records::OcrLine line;
  r.required("text", line.text, text);
  r.required("confidence", line.confidence, f32);
  r.required_edges(line);
  return finish(r, std::move(line));
}

Result<records::DetectionBox> detection(const Json& v) {
  ObjectReader r(v, "DetectionBox");
  records::DetectionBox box;
  r.required_edges(box);
  r.required("class_id", box.class_id, u64);
  r.required("label", box.label, text);
  r.required("confidence", box.confidence, f32);
  return finish(r, std::move(box));
}

Result<records::ClassPrediction> prediction(const Json& v) {
  ObjectReader r(v, "ClassPrediction");
  records::ClassPrediction p;
  r.required("class_id", p.class_id, u64);
  r.required("label", p.label, text);
  r.required("confidence", p.confidence, f32);
  return finish(r, std::move(p));
}

// The element reader is a template argument, so each use is a plain function that can be passed as
// a field reader. The list comes wrapped in an optional because the fields it fills are optional:
// an empty array gives a present but empty list, unlike an absent key.
template <class T, Result<T> (*Read)(const Json&)>
Result<std::optional<std::vector<T>>> list_of(const Json& v) {
  auto list = json::read_list<T>(v, Read);
  if (!list) return std::move(list).take_error();
  return std::optional<std::vector<T>>(std::move(*list));
}

Result<std::optional<records::ExtractedFields>> fields(const Json& v) {
  if (!v.is_object()) return json::invalid_type(v, "struct ExtractedFields");
  records::ExtractedFields f;
  for (const auto& [key, value] : v.items()) {
    const auto id = records::ledger_field_id(key);
    // Keys that name no ledger field are skipped, not refused.
    if (!id) continue;
    // The value goes straight into `f`; the returned result matters only for its error, and one
    // bad field refuses the whole set.
    auto read = records::read_extracted_field(*id, value, f);
    if (!read) return std::move(read).take_error();
  }
  return std::optional<records::ExtractedFields>(std::move(f));
}

// Adapts a reader of T to a field of type optional<T>. The function pointer is captured by value,
// so the returned lambda stays valid after this call ends.
template <class T>
auto optional_of(Result<T> (*read)(const Json&)) {
  return [read](const Json& v) -> Result<std::optional<T>> {
    auto r = read(v);
    if (!r) return std::move(r).take_error();
    return std::optional<T>(std::move(*r));
  };
}

}  // namespace

Result<records::ProcessResult> read_process_result(const Json& v) {
  ObjectReader r(v, "ProcessResult");
  records::ProcessResult p;
  // Passed with each optional field, so a null leaves it empty, just as a missing key does.
  constexpr bool kNullIsAbsent = true;
  r.required("result_type", p.result_type, records::read_result_type);
  r.required("model_id", p.model_id, text);
  r.required("file_name", p.file_name, text);
  r.required("file_path", p.file_path, text);
  r.required("image_width", p.image_width, u32);
  r.required("image_height", p.image_height, u32);
  r.required("processing_time_ms", p.processing_time_ms, u128);
  r.optional("extracted_text", p.extracted_text, optional_of(text), kNullIsAbsent);
  r.optional("ocr_confidence", p.ocr_confidence, optional_of(f32), kNullIsAbsent);
  r.optional("ocr_lines", p.ocr_lines, list_of<records::OcrLine, ocr_line>, kNullIsAbsent);
  r.optional("predictions", p.predictions, list_of<records::ClassPrediction, prediction>, kNullIsAbsent);
  r.optional("detections", p.detections, list_of<records::DetectionBox, detection>, kNullIsAbsent);
  // Needs no optional_of, as this reader already returns an optional.
  r.optional("fields", p.fields, fields, kNullIsAbsent);
  r.optional("text_source", p.text_source, optional_of(records::read_page_source), kNullIsAbsent);
  r.optional("view_path", p.view_path, optional_of(text), kNullIsAbsent);
  r.optional("error", p.error, optional_of(text), kNullIsAbsent);
  return finish(r, std::move(p));
}

Result<std::vector<records::ProcessResult>> read_process_result_list(const Json& results) {
  return json::read_list<records::ProcessResult>(results, read_process_result);
}

}  // namespace velmora::batch
