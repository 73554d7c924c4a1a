/*
 * Pins the JSON form of a ProcessResult, which two routes produce: write_process_result appends
 * text to a string, and to_json builds a value. Each golden case starts from base(), sets the
 * members it is about and states the full expected text, mostly put together from head() and
 * literal tails. One loop then compares the written text with it and checks that the built value
 * dumps like the parsed text. A second test gives both routes an error string with control and
 * invalid bytes.
 */
#include "records/records.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "util/json.hpp"

namespace velmora::records {
namespace {

// The values set here are spelled out again in kHead, so the two must change together. Optional
// members stay unset and are expected as null.
ProcessResult base(ResultType type) {
  ProcessResult r;
  r.result_type = type;
  r.model_id = "m";
  r.file_name = "a.png";
  r.file_path = "/d/a.png";
  r.processing_time_ms = 12;
  return r;
}

// The first seven keys in output order. The result type is written as error so that head() has a
// word to swap.
constexpr const char* kHead =
    R"({"result_type":"error","model_id":"m","file_name":"a.png","file_path":"/d/a.png",)"
    R"("image_width":0,"image_height":0,"processing_time_ms":12,)";

// The fields object from warnings to its closing brace when none of these are set: lists print as
// [], strings as "" and the card as null.
constexpr const char* kEmptyFieldsTail =
    R"("warnings":[],"low_confidence":[],"suspects":[],"approval_no":"","direction":"","buyer_name":"",)"
    R"("buyer_biz_no":"","source":"","evidence_path":"","card":null,"quality":"","card_company":"",)"
    R"("card_no":"","card_approval":"","installment":""})";

std::string head(std::string_view type) {
  std::string h = kHead;
  // The first "error" in kHead is the result_type value, so just those 5 characters are swapped
  // for the type.
  return h.replace(h.find("error"), 5, type);
}

TEST(ProcessResultJson, GoldenForms) {
  struct Case {
    const char* name;
    ProcessResult result;
    std::string expected;
  };
  std::vector<Case> cases;

  ProcessResult failed = base(ResultType::Error);
  // The quotes around the name must come out escaped, while the Korean text stays as it is.
  failed.error = "파일을 열 수 없습니다: \"a.png\"";
  cases.push_back({"failed file", failed,
                   head("error") +
                       R"("extracted_text":null,"ocr_confidence":null,"ocr_lines":null,"predictions":null,)"
                       R"("detections":null,"fields":null,"text_source":null,"view_path":null,)"
                       R"("error":"파일을 열 수 없습니다: \"a.png\""})"});

  ProcessResult no_boxes = base(ResultType::ObjectDetection);
  no_boxes.extracted_text = "";
  // An engaged but empty list must print as [], where the unset one in the failed case prints as
  // null, so the two states stay apart in the output.
  no_boxes.detections.emplace();
  cases.push_back({"detection with no boxes", no_boxes,
                   head("object_detection") +
                       R"("extracted_text":"","ocr_confidence":null,"ocr_lines":null,"predictions":null,)"
                       R"("detections":[],"fields":null,"text_source":null,"view_path":null,"error":null})"});

  ProcessResult boxes = base(ResultType::ObjectDetection);
  boxes.extracted_text = "car x1";
  // JSON has no infinity, so this confidence is expected as null.
  boxes.detections = {{0.1f, 0.25f, 1.0f, 0.5f, 2, "car", std::numeric_limits<float>::infinity()}};
  cases.push_back({"detection boxes", boxes,
                   head("object_detection") +
                       R"("extracted_text":"car x1","ocr_confidence":null,"ocr_lines":null,"predictions":null,)"
                       R"("detections":[{"x1":0.1,"y1":0.25,"x2":1.0,"y2":0.5,"class_id":2,"label":"car",)"
                       R"("confidence":null}],"fields":null,"text_source":null,"view_path":null,"error":null})"});

  ProcessResult no_predictions = base(ResultType::Classification);
  no_predictions.predictions.emplace();
  cases.push_back({"classification without predictions", no_predictions,
                   head("classification") +
                       R"("extracted_text":null,"ocr_confidence":null,"ocr_lines":null,"predictions":[],)"
                       R"("detections":null,"fields":null,"text_source":null,"view_path":null,"error":null})"});

  ProcessResult nan_confidence = base(ResultType::Classification);
  nan_confidence.extracted_text = "cat";
  nan_confidence.ocr_confidence = std::numeric_limits<float>::quiet_NaN();
  nan_confidence.predictions = {{7, "cat", 1.0f}};
  cases.push_back({"NaN confidence is null, one is 1.0", nan_confidence,
                   head("classification") +
                       R"("extracted_text":"cat","ocr_confidence":null,"ocr_lines":null,)"
                       R"("predictions":[{"class_id":7,"label":"cat","confidence":1.0}],)"
                       R"("detections":null,"fields":null,"text_source":null,"view_path":null,"error":null})"});

  ProcessResult long_run = base(ResultType::Error);
  // 2^64 is 18446744073709551616, so adding 5 gives 18446744073709551621, more than 64 bits hold.
  // The U128 operand is needed: shifting a 64-bit 1 by 64 is undefined.
  long_run.processing_time_ms = (json::U128{1} << 64) + 5;
  long_run.image_width = 4294967295u;
  std::string long_expected = head("error");
  // 15 is the length of "image_width":0 with its quotes; the comma after it stays in place.
  long_expected.replace(long_expected.find("\"image_width\":0"), 15, "\"image_width\":4294967295");
  long_expected.replace(long_expected.find(":12,"), 4, ":18446744073709551621,");
  long_expected += R"("extracted_text":null,"ocr_confidence":null,"ocr_lines":null,"predictions":null,)"
                   R"("detections":null,"fields":null,"text_source":null,"view_path":null,"error":null})";
  cases.push_back({"count above 2^64 - 1", long_run, long_expected});

  ProcessResult item_only = base(ResultType::Ocr);
  item_only.fields.emplace();
  // The quantity is a floating value and prints as 3.0, the amount an integer and prints as 10000;
  // the missing unit price becomes null, not 0.
  item_only.fields->items = {{"라떼", 3.0, std::nullopt, 10000}};
  cases.push_back({"quantity 3 with no unit price, no card, empty lists", item_only,
                   head("ocr") +
                       R"("extracted_text":null,"ocr_confidence":null,"ocr_lines":null,"predictions":null,)"
                       R"("detections":null,"fields":{"doc_type":"","vendor":"","biz_no":"","doc_date":"",)"
                       R"("supply_amount":null,"vat_amount":null,"total_amount":null,"payment_method":"",)"
                       R"("items":[{"name":"라떼","quantity":3.0,"unit_price":null,"amount":10000}],)" +
                       kEmptyFieldsTail + R"(,"text_source":null,"view_path":null,"error":null})"});

  ProcessResult full = base(ResultType::Ocr);
  full.image_width = 800;
  full.image_height = 600;
  full.extracted_text = "가나 상회\n합계 11,000";
  full.ocr_confidence = 0.95f;
  // The first text holds quotes and a backslash, the second a tab and a newline, and all of them
  // need escapes. 0.12345679f must print with just the digits a float needs.
  full.ocr_lines = std::vector<records::OcrLine>{{"가나 \"상회\"\\", 0.9f, 0.1f, 0.0f, 0.5f, 0.05f},
                                                {"합계\t11,000\n", 1.0f, 0.12345679f, 0.5f, 0.75f, 0.55f}};
  // f refers into the optional, so it holds as long as full.fields isn't replaced; the record is
  // copied into the case after the last write through f.
  ExtractedFields& f = full.fields.emplace();
  f.doc_type = "명함";
  f.vendor = "가나상회";
  f.biz_no = "123-45-67891";
  f.doc_date = "2024-03-05";
  f.supply_amount = 10000;
  f.vat_amount = -1000;
  f.total_amount = 11000;
  f.payment_method = "카드";
  f.items = {{"아메리카노", 2.5, 4500, 9000}, {"봉투", std::nullopt, std::nullopt, 100}};
  f.warnings = {"날짜를 찾지 못했습니다."};
  f.low_confidence = {"total_amount"};
  f.suspects = {"total_amount", "doc_date"};
  f.approval_no = "12345678";
  f.buyer_name = "다라";
  f.buyer_biz_no = "220-81-62517";
  f.card = BusinessCard{"김가온", "(주)가나다", "대표이사", "영업팀", "02-123-4567", "010-1234-5678",
                        "02-123-4568", "kim@ganada.co.kr", "서울 중구", "www.ganada.co.kr"};
  f.quality = "흐림";
  f.card_company = "신한";
  f.card_no = "5123-45**-****-1234";
  f.card_approval = "87654321";
  f.installment = "일시불";
  full.text_source = TextSource::Ocr;
  full.view_path = "/tmp/velmora-pdf-x/flat.png";
  // Spelled out whole, since head() has an image size of 0 by 0. direction, source and
  // evidence_path were not set and appear as empty strings.
  cases.push_back(
      {"full OCR record", full,
       R"({"result_type":"ocr","model_id":"m","file_name":"a.png","file_path":"/d/a.png","image_width":800,)"
       R"("image_height":600,"processing_time_ms":12,"extracted_text":"가나 상회\n합계 11,000",)"
       R"("ocr_confidence":0.95,"ocr_lines":[{"text":"가나 \"상회\"\\","confidence":0.9,"x1":0.1,"y1":0.0,)"
       R"("x2":0.5,"y2":0.05},{"text":"합계\t11,000\n","confidence":1.0,"x1":0.12345679,"y1":0.5,"x2":0.75,)"
       R"("y2":0.55}],"predictions":null,"detections":null,"fields":{"doc_type":"명함","vendor":"가나상회",)"
       R"("biz_no":"123-45-67891","doc_date":"2024-03-05","supply_amount":10000,"vat_amount":-1000,)"
       R"("total_amount":11000,"payment_method":"카드","items":[{"name":"아메리카노","quantity":2.5,)"
       R"("unit_price":4500,"amount":9000},{"name":"봉투","quantity":null,"unit_price":null,"amount":100}],)"
       R"("warnings":["날짜를 찾지 못했습니다."],"low_confidence":["total_amount"],)"
       R"("suspects":["total_amount","doc_date"],"approval_no":"12345678","direction":"","buyer_name":"다라",)"
       R"("buyer_biz_no":"220-81-62517","source":"","evidence_path":"","card":{"name":"김가온",)"
       R"("company":"(주)가나다","title":"대표이사","dept":"영업팀","phone":"02-123-4567",)"
       R"("mobile":"010-1234-5678","fax":"02-123-4568","email":"kim@ganada.co.kr","address":"서울 중구",)"
       R"("website":"www.ganada.co.kr"},"quality":"흐림","card_company":"신한","card_no":"5123-45**-****-1234",)"
       R"("card_approval":"87654321","installment":"일시불"},"text_source":"ocr",)"
       R"("view_path":"/tmp/velmora-pdf-x/flat.png","error":null})"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "prefix";
    write_process_result(c.result, out);
    EXPECT_EQ(out, "prefix" + c.expected);  // appended, never replacing
    // Parsing the expected text proves that it is valid JSON itself. ASSERT is needed because read
    // is dereferenced next.
    const auto read = json::parse_strict(c.expected);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(json::dump(to_json(c.result)), json::dump(*read)) << "the value built is the one the text reads as";
  }
}

TEST(ProcessResultJson, ControlCharactersAndBadBytesStayValidJson) {
  ProcessResult r = base(ResultType::Error);
  // The literal is split after \x01 because the b would otherwise be read as another hex digit.
  // The 5 bytes are a, 0x01, b, 0x7F and 0xFF.
  r.error = std::string("a\x01" "b\x7F\xFF", 5);
  std::string out;
  write_process_result(r, out);
  // 0x01 becomes an escape, 0x7F passes through unescaped, and 0xFF, which can't occur in UTF-8,
  // becomes U+FFFD.
  EXPECT_NE(out.find(R"("error":"a\u0001b)" "\x7F" "\uFFFD\""), std::string::npos);
  const auto parsed = json::parse_strict(out);
  ASSERT_TRUE(parsed.has_value());
  // Seven head keys plus nine from extracted_text to error: unset members are written as null, not
  // left out.
  EXPECT_EQ(parsed->size(), 16u);
  const json::Json built = to_json(r);
  // Equality here means that to_json replaces the bad byte as well, not just the text writer.
  EXPECT_EQ(built, *parsed);
  EXPECT_NO_THROW((void)built.dump()) << "the strict dump of a reply finds nothing to refuse";
}

}  // namespace
}  // namespace velmora::records
