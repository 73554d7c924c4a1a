/*
 * Turns recognition results and their parts into JSON. Each layout is written once, as a template
 * over the output: json::Writer puts text into a caller's string and json::Builder gathers a
 * json::Json value, so the two cannot drift apart. write_result opens the object and calls the
 * part writers in turn. Writers of a named field emit the key themselves and so need an open
 * object; element writers emit a bare object. An unset optional keeps its key and gets null. The
 * functions at the end choose the output and run one writer.
 */
#include "records/records.hpp"

namespace velmora::records {

namespace {

// The key is written in both cases: an unset text shows as null, a set but empty one as an empty
// string.
template <class Out>
void optional_text(Out& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}

// Amounts are handed over as 64-bit integers, not as floats, so no digit is rounded off here.
// Unset is null, which stays distinct from 0.
template <class Out>
void optional_amount(Out& w, std::string_view key, const std::optional<std::int64_t>& v) {
  w.key(key);
  if (v) {
    w.integer(*v);
  } else {
    w.null();
  }
}

// The list is not optional, so with no entries it is an empty array and not null.
template <class Out>
void text_list(Out& w, std::string_view key, const std::vector<std::string>& list) {
  w.key(key);
  w.begin_array();
  for (const std::string& s : list) w.string(s);
  w.end_array();
}

// Emits no key, so the object can be an array element in ocr_lines_to_json or a whole value in
// to_json.
template <class Out>
void write_ocr_line(Out& w, const OcrLine& line) {
  w.begin_object();
  w.key("text");
  w.string(line.text);
  w.key("confidence");
  w.f32(line.confidence);
  w.key("x1");
  w.f32(line.x1);
  w.key("y1");
  w.f32(line.y1);
  w.key("x2");
  w.f32(line.x2);
  w.key("y2");
  w.f32(line.y2);
  w.end_object();
}

// Keyless like write_ocr_line: write_detections_field calls it per element, to_json for a lone
// box.
template <class Out>
void write_detection(Out& w, const DetectionBox& b) {
  w.begin_object();
  w.key("x1");
  w.f32(b.x1);
  w.key("y1");
  w.f32(b.y1);
  w.key("x2");
  w.f32(b.x2);
  w.key("y2");
  w.f32(b.y2);
  w.key("class_id");
  w.unsigned_integer(b.class_id);
  w.key("label");
  w.string(b.label);
  w.key("confidence");
  w.f32(b.confidence);
  w.end_object();
}

template <class Out>
void write_prediction(Out& w, const ClassPrediction& p) {
  w.begin_object();
  w.key("class_id");
  w.unsigned_integer(p.class_id);
  w.key("label");
  w.string(p.label);
  w.key("confidence");
  w.f32(p.confidence);
  w.end_object();
}

// Supplies the braces that write_extracted_fields_members leaves out; with no fields the whole
// object is null rather than an object of nulls.
template <class Out>
void write_fields(Out& w, const std::optional<ExtractedFields>& fields) {
  w.key("fields");
  if (!fields) {
    w.null();
    return;
  }
  w.begin_object();
  write_extracted_fields_members(w, *fields);
  w.end_object();
}

}  // namespace

// Writes the members without braces, so a caller can put them in an object beside members of its
// own. That object must already be open. The order of the calls below is the order in which the
// keys are emitted.
template <class Out>
void write_extracted_fields_members(Out& w, const ExtractedFields& f) {
  w.key("doc_type");
  w.string(f.doc_type);
  w.key("vendor");
  w.string(f.vendor);
  w.key("biz_no");
  w.string(f.biz_no);
  w.key("doc_date");
  w.string(f.doc_date);
  optional_amount(w, "supply_amount", f.supply_amount);
  optional_amount(w, "vat_amount", f.vat_amount);
  optional_amount(w, "total_amount", f.total_amount);
  w.key("payment_method");
  w.string(f.payment_method);
  // This call and business_card_to_json below write their own key, so no w.key comes before them;
  // a second key would break the object.
  line_items_to_json(w, f.items);
  text_list(w, "warnings", f.warnings);
  text_list(w, "low_confidence", f.low_confidence);
  text_list(w, "suspects", f.suspects);
  // Pairs each key with a pointer to its member, so no text is copied. A new plain text field
  // needs only an entry here, and its place sets its place in the output.
  const std::pair<std::string_view, const std::string*> texts[] = {
      {"approval_no", &f.approval_no}, {"direction", &f.direction},   {"buyer_name", &f.buyer_name},
      {"buyer_biz_no", &f.buyer_biz_no}, {"source", &f.source},       {"evidence_path", &f.evidence_path}};
  for (const auto& [key, value] : texts) {
    w.key(key);
    w.string(*value);
  }
  business_card_to_json(w, f.card);
  const std::pair<std::string_view, const std::string*> card_payment[] = {
      {"quality", &f.quality},    {"card_company", &f.card_company}, {"card_no", &f.card_no},
      {"card_approval", &f.card_approval}, {"installment", &f.installment}};
  for (const auto& [key, value] : card_payment) {
    w.key(key);
    w.string(*value);
  }
}

// Writes the array alone. The key is the caller's task, as in write_ocr_lines_field.
template <class Out>
void ocr_lines_to_json(Out& w, std::span<const OcrLine> lines) {
  w.begin_array();
  for (const OcrLine& line : lines) write_ocr_line(w, line);
  w.end_array();
}

// Unset lines give null, while a set but empty list gives an empty array, so a reader can tell the
// two apart.
template <class Out>
void write_ocr_lines_field(Out& w, const std::optional<std::vector<OcrLine>>& lines) {
  w.key("ocr_lines");
  if (lines) {
    ocr_lines_to_json(w, *lines);
  } else {
    w.null();
  }
}

template <class Out>
void line_items_to_json(Out& w, std::span<const LineItem> items) {
  w.key("items");
  w.begin_array();
  for (const LineItem& item : items) {
    w.begin_object();
    w.key("name");
    w.string(item.name);
    w.key("quantity");
    // A quantity may be fractional, such as 1.5, so it goes out as a double, unlike the integer
    // price and amount.
    if (item.quantity) {
      w.f64(*item.quantity);
    } else {
      w.null();
    }
    optional_amount(w, "unit_price", item.unit_price);
    optional_amount(w, "amount", item.amount);
    w.end_object();
  }
  w.end_array();
}

template <class Out>
void business_card_to_json(Out& w, const std::optional<BusinessCard>& card) {
  w.key("card");
  if (!card) {
    w.null();
    return;
  }
  // Has to stay below the null test: the addresses are taken through the optional, which must hold
  // a card.
  const std::pair<std::string_view, const std::string*> keys[] = {
      {"name", &card->name},     {"company", &card->company}, {"title", &card->title}, {"dept", &card->dept},
      {"phone", &card->phone},   {"mobile", &card->mobile},   {"fax", &card->fax},     {"email", &card->email},
      {"address", &card->address}, {"website", &card->website}};
  w.begin_object();
  for (const auto& [key, value] : keys) {
    w.key(key);
    w.string(*value);
  }
  w.end_object();
}

template <class Out>
void write_u128_field(Out& w, std::string_view key, json::U128 value) {
  w.key(key);
  w.u128(value);
}

// Null means no detection list was set; an empty array means the list was set and holds no boxes.
template <class Out>
void write_detections_field(Out& w, const std::optional<std::vector<DetectionBox>>& boxes) {
  w.key("detections");
  if (!boxes) {
    w.null();
    return;
  }
  w.begin_array();
  for (const DetectionBox& b : *boxes) write_detection(w, b);
  w.end_array();
}

template <class Out>
void write_predictions_field(Out& w,
                             const std::optional<std::vector<ClassPrediction>>& predictions) {
  w.key("predictions");
  if (!predictions) {
    w.null();
    return;
  }
  w.begin_array();
  for (const ClassPrediction& p : *predictions) write_prediction(w, p);
  w.end_array();
}

// Writes the same keys whatever the result type, so a failed result also has "detections" and
// "fields", as null when unset.
template <class Out>
void write_result(Out& w, const ProcessResult& r) {
  w.begin_object();
  w.key("result_type");
  // The enum value is the index into kResultTypeNames: ResultType::Error is 3 and gives "error".
  w.string(result_type_name(r.result_type));
  w.key("model_id");
  w.string(r.model_id);
  w.key("file_name");
  w.string(r.file_name);
  w.key("file_path");
  w.string(r.file_path);
  w.key("image_width");
  w.unsigned_integer(r.image_width);
  w.key("image_height");
  w.unsigned_integer(r.image_height);
  write_u128_field(w, "processing_time_ms", r.processing_time_ms);
  optional_text(w, "extracted_text", r.extracted_text);
  w.key("ocr_confidence");
  if (r.ocr_confidence) {
    w.f32(*r.ocr_confidence);
  } else {
    w.null();
  }
  write_ocr_lines_field(w, r.ocr_lines);
  write_predictions_field(w, r.predictions);
  write_detections_field(w, r.detections);
  write_fields(w, r.fields);
  w.key("text_source");
  if (r.text_source) {
    // Uses the page words, so a text layer is written as "pdf" and not "text"; read_page_source
    // expects the same words.
    w.string(page_source_name(*r.text_source));
  } else {
    w.null();
  }
  optional_text(w, "view_path", r.view_path);
  optional_text(w, "error", r.error);
  w.end_object();
}

// Every writer for both outputs: the text and the value.
#define VELMORA_RECORD_WRITERS(Out)                                                                  \
  template void write_extracted_fields_members(Out&, const ExtractedFields&);                       \
  template void write_ocr_lines_field(Out&, const std::optional<std::vector<OcrLine>>&);            \
  template void line_items_to_json(Out&, std::span<const LineItem>);                                \
  template void business_card_to_json(Out&, const std::optional<BusinessCard>&);                    \
  template void write_u128_field(Out&, std::string_view, json::U128);                               \
  template void write_detections_field(Out&, const std::optional<std::vector<DetectionBox>>&);      \
  template void write_predictions_field(Out&, const std::optional<std::vector<ClassPrediction>>&);  \
  template void ocr_lines_to_json(Out&, std::span<const OcrLine>);
// The template bodies are visible only in this source file, so other files can link only to what
// is instantiated here. A new output type needs a line of its own, and a new shared writer an
// entry in the macro.
VELMORA_RECORD_WRITERS(json::Writer)
VELMORA_RECORD_WRITERS(json::Builder)
#undef VELMORA_RECORD_WRITERS

namespace {

// The value a field writer gives its key.
template <class Write>
json::Json field_value(const Write& write) {
  // A field writer emits a key and a value, which is valid only inside an object, so a one-member
  // object is built around it.
  json::Builder b;
  b.begin_object();
  write(b);
  b.end_object();
  // The writer must add exactly one key, as front() takes the first member's value. It is moved
  // into the result before the temporary from take() is destroyed.
  return std::move(b.take().front());
}

}  // namespace

void write_process_result(const ProcessResult& r, std::string& out) {
  json::Writer w(out);
  write_result(w, r);
}

// Only this overload lets the caller choose the builder's float handling; the others use the
// builder's default.
json::Json to_json(const ProcessResult& r, json::Builder::Floats floats) {
  json::Builder b(floats);
  write_result(b, r);
  return b.take();
}

json::Json to_json(const OcrLine& line) {
  json::Builder b;
  write_ocr_line(b, line);
  return b.take();
}

json::Json to_json(const DetectionBox& box) {
  json::Builder b;
  write_detection(b, box);
  return b.take();
}

json::Json to_json(const ClassPrediction& prediction) {
  json::Builder b;
  write_prediction(b, prediction);
  return b.take();
}

json::Json to_json(const std::optional<std::vector<DetectionBox>>& boxes) {
  return field_value([&](json::Builder& b) { write_detections_field(b, boxes); });
}

json::Json to_json(const std::optional<std::vector<ClassPrediction>>& predictions) {
  return field_value([&](json::Builder& b) { write_predictions_field(b, predictions); });
}

}  // namespace velmora::records
