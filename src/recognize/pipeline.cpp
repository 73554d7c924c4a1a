// One file through recognition: the upright picture, its text layer or flattening and the model,
// then fields and the blur check.
#include "recognize/recognize.hpp"

#include <tbb/parallel_for.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <new>

#include <fmt/format.h>

#include "einvoice/einvoice.hpp"
#include "engine/flatten.hpp"
#include "engine/model_category.hpp"
#include "engine/model_output.hpp"
#include "engine/model_runner.hpp"
#include "engine/ocr.hpp"
#include "engine/page_ocr.hpp"
#include "extract/extract.hpp"
#include "image/image.hpp"
#include "pdf/pdf.hpp"
#include "recognize/record_parts.hpp"
#include "util/file_naming.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace velmora::recognize {

namespace {

constexpr std::string_view kBlurred = "흐림";
constexpr double kBlurThreshold = 15.0;
constexpr std::string_view kFlatName = "flat.png";
constexpr std::string_view kUprightName = "upright.png";
// A reading that lost this many more lines than the other reading of the same page lost does not
// win: a line or two of the surround is not the sheet.
constexpr std::size_t kLostLines = 2;
// A text layer under 5 % of whose letters are Hangul is checked against the page's own reading,
// which is a Korean page's when at least 30 % of its letters are Hangul.
constexpr float kAlmostNoHangul = 0.05f;
constexpr float kKoreanPage = 0.3f;

// Each field the form reader left empty, taken from the general reading of the same lines with
// its low-confidence mark; a number, date or amount both read and read differently is marked (two
// readings of one page that disagree). True when the total so taken was made up from other amounts.
bool fill_empty_fields(records::ExtractedFields& form, records::ExtractedFields general) {
  const auto marked = [&](std::string_view key) {
    return std::find(form.low_confidence.begin(), form.low_confidence.end(), key) != form.low_confidence.end();
  };
  const auto take = [&](std::string_view key, auto& mine, auto& theirs, bool empty) {
    if (!empty) return;
    mine = std::move(theirs);
    if (std::find(general.low_confidence.begin(), general.low_confidence.end(), key) != general.low_confidence.end()) {
      form.low_confidence.emplace_back(key);
    }
  };
  const auto cross_check = [&](std::string_view key, const auto& mine, const auto& theirs, bool both) {
    if (both && mine != theirs && !marked(key)) form.low_confidence.emplace_back(key);
  };
  cross_check("biz_no", form.biz_no, general.biz_no, !form.biz_no.empty() && !general.biz_no.empty());
  cross_check("doc_date", form.doc_date, general.doc_date, !form.doc_date.empty() && !general.doc_date.empty());
  cross_check("supply_amount", form.supply_amount, general.supply_amount, form.supply_amount && general.supply_amount);
  cross_check("vat_amount", form.vat_amount, general.vat_amount, form.vat_amount && general.vat_amount);
  cross_check("total_amount", form.total_amount, general.total_amount, form.total_amount && general.total_amount);
  cross_check("buyer_biz_no", form.buyer_biz_no, general.buyer_biz_no,
              !form.buyer_biz_no.empty() && !general.buyer_biz_no.empty());
  const bool made_up_total = !form.total_amount && general.total_amount &&
                             std::find(general.warnings.begin(), general.warnings.end(), extract::kFallbackWarning) !=
                                 general.warnings.end();
  take("vendor", form.vendor, general.vendor, form.vendor.empty());
  take("biz_no", form.biz_no, general.biz_no, form.biz_no.empty());
  take("doc_date", form.doc_date, general.doc_date, form.doc_date.empty());
  take("supply_amount", form.supply_amount, general.supply_amount, !form.supply_amount);
  take("vat_amount", form.vat_amount, general.vat_amount, !form.vat_amount);
  take("total_amount", form.total_amount, general.total_amount, !form.total_amount);
  take("items", form.items, general.items, form.items.empty());
  return made_up_total;
}

// A tax-invoice form's own reader first, any field it leaves empty read by the general parser, the
// result checked like any other; the general parser (which runs the checks itself) otherwise.
records::ExtractedFields read_fields(std::span<const records::OcrLine> page_lines, const timeutil::Clock& clock) {
  const std::vector<records::OcrLine> lines = extract::rejoin_wrapped_lines(page_lines);
  if (auto form = einvoice::read_tax_invoice_form(lines)) {
    const bool made_up_total = fill_empty_fields(*form, extract::parse_receipt_fields(lines, clock));
    const bool off_picture =
        std::any_of(lines.begin(), lines.end(), [](const records::OcrLine& l) { return l.confidence < 1.0f; });
    const auto mark = [&](std::string_view key) {
      if (std::find(form->low_confidence.begin(), form->low_confidence.end(), key) == form->low_confidence.end()) {
        form->low_confidence.emplace_back(key);
      }
    };
    if (!form->vendor.empty() && extract::name_in_doubt(form->vendor, off_picture)) mark("vendor");
    if (!form->buyer_name.empty() && extract::name_in_doubt(form->buyer_name, off_picture)) mark("buyer_name");
    if (extract::items_in_doubt(form->items, off_picture)) mark("items");
    std::string compact;
    for (const records::OcrLine& l : lines) compact += text::strip_spaces(l.text);
    for (const std::string_view key : extract::unread_or_cut_fields(*form, compact)) mark(key);
    extract::finalize_fields(*form, clock);
    if (made_up_total) form->warnings.insert(form->warnings.begin(), std::string(extract::kFallbackWarning));
    return std::move(*form);
  }
  return extract::parse_receipt_fields(lines, clock);
}

// The box around every line; coordinates that are not numbers are left out.
struct Box {
  float left = 1.0f;
  float top = 1.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

Box lines_box(std::span<const records::OcrLine> lines) {
  Box b;
  for (const records::OcrLine& l : lines) {
    if (!std::isnan(l.x1)) b.left = std::min(b.left, l.x1);
    if (!std::isnan(l.y1)) b.top = std::min(b.top, l.y1);
    if (!std::isnan(l.x2)) b.right = std::max(b.right, l.x2);
    if (!std::isnan(l.y2)) b.bottom = std::max(b.bottom, l.y2);
  }
  return b;
}

// The reading of lines found on a turned picture, as run_model gives it.
engine::OcrOutput reading_of(std::vector<engine::OcrLine> lines) {
  engine::OcrOutput out;
  out.text = engine::join_ocr_lines(lines);
  out.confidence = engine::mean_confidence(lines);
  out.lines = std::move(lines);
  return out;
}

// A page read poorly is tried turned, as table extraction tries it. When a turn reads clearly
// better, `picture` and `reading` become that turn's and the answer is true.
Result<bool> turn_poor_reading(const engine::ModelRunner& model, image::Image& picture, engine::OcrOutput& reading) {
  const float aspect = engine::picture_aspect(picture.width(), picture.height());
  if (reading.lines.empty() || !engine::needs_rotation(reading.lines, aspect)) return false;
  auto turned = engine::turned_reading(model, picture.view(), false, reading.lines, aspect);
  if (!turned) return std::move(turned).take_error();
  if (!*turned) return false;
  picture = std::move((*turned)->picture);
  reading = reading_of(std::move((*turned)->lines));
  return true;
}

// The picture the lines lie on, written as `name` into a new work folder; its path.
Result<std::string> save_view(const image::ImageView& picture, std::string_view name) {
  const std::filesystem::path dir = pdf::new_pdf_temp_dir();
  if (auto made = pdf::create_pdf_work_dir(dir); !made) return std::move(made).take_error();
  const std::filesystem::path path = dir / name;
  // A working copy shown beside the record: zlib level 1 writes a page in a fraction of the
  // default level's time, for a somewhat larger file.
  constexpr int kViewPngLevel = 1;
  auto encoded = image::encode_png(picture, kViewPngLevel);
  if (!encoded) return std::move(encoded).take_error();
  const std::string_view data(reinterpret_cast<const char*>(encoded->data()), encoded->size());
  if (auto written = files::atomic_write(path, data); !written) return fail("I/O error: " + written.error());
  return path.string();
}

// The file read once and decoded upright, as the user sees it; the failures in the user's words.
Result<image::Image> open_upright(const std::filesystem::path& file) {
  auto read = files::read_all(file);
  if (!read) return fail(fmt::format("이미지 읽기 실패: {}", image::describe_open_failure_of(file)));
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(read->data()), read->size());
  auto opened = image::open_image_bytes(bytes, file);
  // The decoder of the extension once more, and the text for the user.
  if (!opened) opened = image::open_image(file);
  if (!opened) return fail(fmt::format("이미지 디코딩 실패: {}", opened.error()));
  return std::move(opened->image);
}

// What a page read hands the field step: the lines over the picture shown, and the rows as the
// model read them when it straightened the page.
struct PageLines {
  std::vector<records::OcrLine> lines;
  std::vector<records::OcrLine> level_lines;
};

// The file's own text layer, taken as read. A page whose text runs down or up the picture (a turned
// PDF page) is read, and shown, upright.
Result<PageLines> read_by_text_layer(std::vector<records::OcrLine> layer, image::Image& picture,
                                     records::ProcessResult& result) {
  const std::uint16_t angle = pdf::text_layer_turn(layer, engine::picture_aspect(picture.width(), picture.height()));
  if (angle != 0) {
    picture = image::rotate_image(picture.view(), angle);
    layer = pdf::turn_lines(std::move(layer), angle);
    auto saved = save_view(picture.view(), kUprightName);
    if (!saved) return std::move(saved).take_error();
    result.view_path = std::move(*saved);
  }
  result.image_width = picture.width();
  result.image_height = picture.height();
  result.text_source = records::TextSource::Text;
  result.extracted_text = engine::join_ocr_lines(layer);
  result.ocr_confidence = 1.0f;
  return PageLines{std::move(layer), {}};
}

// Objects found: how many of each label as the text, the boxes kept.
void record_detections(engine::DetectionOutput& found, records::ProcessResult& result) {
  result.result_type = records::ResultType::ObjectDetection;
  std::map<std::string, std::size_t> counts;
  for (const records::DetectionBox& box : found.boxes) ++counts[box.label];
  result.extracted_text = fmt::format("{}", fmt::join(format_label_counts(counts), ", "));
  result.detections = std::move(found.boxes);
}

// Classes: the first one as the text, with its confidence.
void record_classes(engine::ClassificationOutput& classes, records::ProcessResult& result) {
  result.result_type = records::ResultType::Classification;
  if (!classes.predictions.empty()) {
    result.extracted_text = classes.predictions.front().label;
    result.ocr_confidence = classes.predictions.front().confidence;
  }
  result.predictions = std::move(classes.predictions);
}

// A photographed page is read flattened, unless the picture as taken reads better or holds lines
// the flattened reading lost (flattening that took part of the sheet for all of it, as the lit part
// of a sheet under a shadow): then `flat` is dropped and `reading` is the whole picture's.
Result<void> keep_better_reading(const engine::ModelRunner& model, const image::Image& picture,
                                 std::optional<image::Image>& flat, engine::OcrOutput& reading) {
  if (!flat) return ok();
  auto whole = model.run(picture.view());
  if (!whole) return fail(whole.error().display());
  auto* whole_text = std::get_if<engine::OcrOutput>(&*whole);
  if (whole_text == nullptr) return ok();
  const std::size_t lost_by_flat = engine::lines_lost_by(whole_text->lines, reading.lines);
  const std::size_t lost_by_whole = engine::lines_lost_by(reading.lines, whole_text->lines);
  const bool flat_lost_lines = lost_by_flat >= lost_by_whole + kLostLines;
  if (flat_lost_lines || (lost_by_whole < lost_by_flat + kLostLines &&
                          engine::ocr_score(whole_text->lines) > engine::ocr_score(reading.lines))) {
    reading = std::move(*whole_text);
    flat.reset();
  }
  return ok();
}

// The page shows the picture the lines lie on: flattened, turned, or the photo as it is. `picture`
// becomes that one; when it is not the file's own, it is saved and named in `view_path`.
Result<void> settle_view(const engine::ModelRunner& model, bool reads_text, std::optional<image::Image> flat,
                         image::Image& picture, engine::OcrOutput& reading, records::ProcessResult& result) {
  std::string_view view_name;
  if (flat) {
    picture = std::move(*flat);
    view_name = kFlatName;
  }
  if (reads_text) {
    auto turned = turn_poor_reading(model, picture, reading);
    if (!turned) return std::move(turned).take_error();
    if (*turned) view_name = kUprightName;
  }
  if (!view_name.empty()) {
    auto saved = save_view(picture.view(), view_name);
    if (!saved) return std::move(saved).take_error();
    result.view_path = std::move(*saved);
  }
  return ok();
}

// The lines of a reading over `picture`, as the fields step takes them.
std::optional<PageLines> page_lines(engine::OcrOutput reading, const image::Image& picture,
                                    records::ProcessResult& result) {
  result.image_width = picture.width();
  result.image_height = picture.height();
  result.text_source = records::TextSource::Ocr;
  result.extracted_text = std::move(reading.text);
  result.ocr_confidence = reading.confidence;
  return std::optional<PageLines>(PageLines{std::move(reading.lines), std::move(reading.level_lines)});
}

// A page standing on its head, turned by 180: the picture its lines lie on and their reading.
struct HalfTurn {
  image::Image picture;
  engine::OcrOutput reading;
  bool reads_well = false;
};

// The half turn of `first`: the runner's reading of it when it read the turn at once from its look
// (`looked`), else read_half_turn's.
Result<HalfTurn> read_turned_half(const engine::ModelRunner& model, const image::ImageView& first,
                                  std::optional<engine::ModelRunner::UprightOutput> looked) {
  if (looked) {
    auto* text = std::get_if<engine::OcrOutput>(&looked->output);
    if (text == nullptr) return fail(std::string(engine::kNotOcrModel));
    HalfTurn half{image::rotate_image(first, looked->angle), std::move(*text), false};
    half.reads_well = !engine::needs_rotation(half.reading.lines,
                                              engine::picture_aspect(half.picture.width(), half.picture.height()));
    return half;
  }
  auto half = engine::read_half_turn(model, first, false);
  if (!half) return fail(half.error());
  const bool well = engine::reads_well(*half);
  return HalfTurn{std::move(half->picture), reading_of(std::move(half->lines)), well};
}

// The picture through the model. Objects and classes make the whole record (no lines); a reading
// of text goes on to the fields, with `picture` the one its lines lie on. A page whose lines the
// model finds upside down is read turned at once, as every reader of a picture does.
Result<std::optional<PageLines>> read_by_model(const engine::ModelRunner& model, bool reads_text,
                                               image::Image& picture, records::ProcessResult& result) {
  std::optional<image::Image> flat;
  if (reads_text) flat = engine::flatten_document(picture.view());
  const image::ImageView first = flat ? flat->view() : picture.view();
  result.image_width = first.width;
  result.image_height = first.height;

  auto looked = model.run_upright(first);
  if (!looked) return fail(looked.error().display());
  std::optional<engine::ModelOutput> output;
  if (*looked && (*looked)->angle == 0) output = std::move((*looked)->output);
  if (!output) {
    auto half = read_turned_half(model, first, std::move(*looked));
    if (!half) return std::move(half).take_error();
    if (half->reads_well) {
      picture = std::move(half->picture);
      auto saved = save_view(picture.view(), kUprightName);
      if (!saved) return std::move(saved).take_error();
      result.view_path = std::move(*saved);
      return page_lines(std::move(half->reading), picture, result);
    }
    auto plain = model.run(first);
    if (!plain) return fail(plain.error().display());
    output = std::move(*plain);
  }
  if (auto* found = std::get_if<engine::DetectionOutput>(&*output)) {
    record_detections(*found, result);
    return std::optional<PageLines>();
  }
  if (auto* classes = std::get_if<engine::ClassificationOutput>(&*output)) {
    record_classes(*classes, result);
    return std::optional<PageLines>();
  }
  auto& reading = std::get<engine::OcrOutput>(*output);
  if (auto better = keep_better_reading(model, picture, flat, reading); !better) return std::move(better).take_error();
  auto shown = settle_view(model, reads_text, std::move(flat), picture, reading, result);
  if (!shown) return std::move(shown).take_error();
  return page_lines(std::move(reading), picture, result);
}

// A text layer with letters and almost no Hangul among them.
bool latin_only(std::span<const records::OcrLine> layer) {
  const bool letters = std::any_of(layer.begin(), layer.end(), [](const records::OcrLine& l) { return text::has_alphabetic(l.text); });
  return letters && pdf::hangul_share(layer) < kAlmostNoHangul;
}

// A layer without Hangul over a page may be a phone scanner's Latin-only OCR of a Korean receipt:
// the page is read by the model too, and that reading is taken (with its picture and record) when
// it reads as Korean; otherwise nothing changes and the layer stands.
Result<std::optional<PageLines>> korean_reading_under_layer(const engine::ModelRunner& model, image::Image& picture,
                                                            records::ProcessResult& result) {
  image::Image seen = image::copy_image(picture.view());
  records::ProcessResult by_model = result;
  auto read = read_by_model(model, true, seen, by_model);
  if (!read) return std::move(read).take_error();
  if (!*read || pdf::hangul_share((*read)->lines) < kKoreanPage) return std::optional<PageLines>();
  picture = std::move(seen);
  result = std::move(by_model);
  return std::move(*read);
}

// The picture is blurred where its text lies: sharpness is measured there, on the picture the model
// read.
bool text_is_blurred(const image::Image& picture, std::span<const records::OcrLine> lines) {
  const Box box = lines_box(lines);
  return crop_sharpness(picture.view(), box.left, box.top, box.right, box.bottom) < kBlurThreshold;
}

// The document fields of a page read as text, and the blur check of a photographed one.
void read_page_fields(PageLines page, const image::Image& picture, records::ProcessResult& result,
                      const timeutil::Clock& clock) {
  // Full-width and other compatibility forms become plain before fields are read ("，" is ",").
  for (std::vector<engine::OcrLine>* list : {&page.lines, &page.level_lines}) {
    for (engine::OcrLine& line : *list) line.text = text::nfkc(line.text);
  }
  if (result.extracted_text) result.extracted_text = text::nfkc(*result.extracted_text);

  // Fields are read where a row's words share one level; the lines kept are those over the picture.
  records::ExtractedFields fields = read_fields(page.level_lines.empty() ? page.lines : page.level_lines, clock);
  // The ledger and the history say where a record came from.
  if (result.text_source) fields.source = records::page_source_name(*result.text_source);

  if (result.text_source == records::TextSource::Ocr && !page.lines.empty() && text_is_blurred(picture, page.lines)) {
    fields.quality = kBlurred;
    extract::finalize_fields(fields, clock);
  }
  result.fields = std::move(fields);
  result.ocr_lines = std::move(page.lines);
}

}  // namespace

records::ProcessResult new_error_result(const engine::ModelRunner& model, std::string_view path) {
  records::ProcessResult r;
  r.result_type = records::ResultType::Error;
  r.model_id = model.card().model_id;
  r.file_name = naming::file_name_or_unknown(path);
  r.file_path = path;
  return r;
}

Result<void> process_file(const engine::ModelRunner& model, std::string_view path, records::ProcessResult& result,
                          const timeutil::Clock& clock) {
  const std::filesystem::path file{std::string(path)};
  auto picture = open_upright(file);
  if (!picture) return std::move(picture).take_error();
  return process_image(model, file, std::move(*picture), result, clock);
}

Result<void> process_image(const engine::ModelRunner& model, const std::filesystem::path& file, image::Image picture,
                           records::ProcessResult& result, const timeutil::Clock& clock) {
  const bool reads_text = model.card().category == engine::ModelCategory::Ocr;
  std::optional<std::vector<records::OcrLine>> layer;
  if (reads_text) layer = pdf::read_text_layer(file);

  std::optional<PageLines> page;
  if (layer && latin_only(*layer)) {
    auto korean = korean_reading_under_layer(model, picture, result);
    if (!korean) return std::move(korean).take_error();
    page = std::move(*korean);
  }
  if (!page && layer) {
    auto read = read_by_text_layer(std::move(*layer), picture, result);
    if (!read) return std::move(read).take_error();
    page = std::move(*read);
  } else if (!page) {
    auto read = read_by_model(model, reads_text, picture, result);
    if (!read) return std::move(read).take_error();
    if (!*read) return ok();  // objects or classes: the record is whole
    page = std::move(*read);
  }
  result.result_type = records::ResultType::Ocr;
  read_page_fields(std::move(*page), picture, result, clock);
  return ok();
}

namespace {

// `step` fills the record; its failure, also an unexpected exception, becomes the record's error.
template <typename Step>
records::ProcessResult timed_record(const engine::ModelRunner& model, std::string_view path, Step&& step) {
  const auto start = std::chrono::steady_clock::now();
  records::ProcessResult result = new_error_result(model, path);
  std::optional<std::string> error;
  try {
    if (auto done = step(result); !done) error = done.error();
  } catch (const std::bad_alloc&) {
    error = "메모리가 부족합니다";
  } catch (const std::exception& e) {
    error = fmt::format("처리 중 오류: {}", e.what());
  } catch (...) {
    error = "처리 중 알 수 없는 오류";
  }
  if (error) {
    result.result_type = records::ResultType::Error;
    result.error = std::move(error);
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  result.processing_time_ms = static_cast<json::U128>(std::max<std::int64_t>(elapsed.count(), 0)) / 1'000'000;
  return result;
}

}  // namespace

records::ProcessResult process_file_timed(const engine::ModelRunner& model, std::string_view path,
                                 const timeutil::Clock& clock) {
  return timed_record(model, path, [&](records::ProcessResult& result) { return process_file(model, path, result, clock); });
}

records::ProcessResult process_image_timed(const engine::ModelRunner& model, const std::filesystem::path& file,
                                  image::Image picture, const timeutil::Clock& clock) {
  return timed_record(model, file.string(), [&](records::ProcessResult& result) {
    return process_image(model, file, std::move(picture), result, clock);
  });
}

records::ProcessResult process_document_task(const engine::ModelRunner& model, std::string_view path,
                                    const timeutil::Clock& clock) {
  return process_file_timed(model, path, clock);
}

std::vector<records::ProcessResult> process_batch_task(const engine::ModelRunner& model, std::span<const std::string> paths,
                                              const timeutil::Clock& clock) {
  std::vector<records::ProcessResult> results(paths.size());
  tbb::parallel_for(std::size_t{0}, paths.size(),
                    [&](std::size_t i) { results[i] = process_file_timed(model, paths[i], clock); });
  return results;
}

Result<json::Json> process_document_reply(const engine::ModelRunner& model, std::string_view path,
                                          const timeutil::Clock& clock) {
  const records::ProcessResult result = process_document_task(model, path, clock);
  logging::log_line("INFO", logging::format_capped("추론 {} → {} ({}ms)", result.file_name, records::result_type_name(result.result_type),
                                        json::u128_decimal(result.processing_time_ms)));
  if (result.error) {
    logging::log_line("ERROR", logging::format_capped("{}: {}", "추론", *result.error));
    return fail(*result.error);
  }
  return records::to_json(result);
}

Result<json::Json> process_batch_reply(const engine::ModelRunner& model, std::span<const std::string> paths,
                                       const timeutil::Clock& clock) {
  const std::vector<records::ProcessResult> results = process_batch_task(model, paths, clock);
  json::Json out = json::Json::array();
  for (const records::ProcessResult& r : results) out.push_back(records::to_json(r));
  return out;
}

}  // namespace velmora::recognize
