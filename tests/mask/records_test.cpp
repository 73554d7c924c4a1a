// The MaskDoc record as the page receives it and sends it back.
#include <gtest/gtest.h>

#include <string>

#include "mask/mask.hpp"

namespace velmora {
namespace {

using json::Json;

// 0.33333334 is the shortest text that reads back as the same float; printed as a double, one
// third in single precision would show many more digits. NaN has no JSON form and becomes null,
// and a zero keeps its ".0".
TEST(MaskDocRecord, WritesKeysInOrderWithShortestSinglePrecisionFloats) {
  // Values are set by position: a finding starts with its box (kind, four coordinates, on), then
  // come label and preview, while the JSON puts label and preview right after kind. A page whose
  // source is Text is written as "pdf".
  mask::MaskDoc doc{"/in/스캔.PDF", "스캔.PDF", true,
                    {{"/tmp/p/page-001.png", 1414, 2000, records::TextSource::Text,
                      {{{"phone", 0.1f, 0.25f, 1.0f / 3.0f, 0.5f, true}, "전화번호", "●●●"},
                       {{"manual", 0.0f, 0.0f, 0.0f, std::nanf(""), false}, "직접 가림", ""}}}},
                    {{595.28f, 841.89f}}};
  EXPECT_EQ(json::dump(mask::mask_doc_json(doc)),
            R"({"path":"/in/스캔.PDF","name":"스캔.PDF","isPdf":true,"pages":[{"image":"/tmp/p/page-001.png",)"
            R"("width":1414,"height":2000,"source":"pdf","findings":[{"kind":"phone","label":"전화번호",)"
            R"("preview":"●●●","x1":0.1,"y1":0.25,"x2":0.33333334,"y2":0.5,"on":true},{"kind":"manual",)"
            R"("label":"직접 가림","preview":"","x1":0.0,"y1":0.0,"x2":0.0,"y2":null,"on":false}]}],)"
            R"("pageSizes":[[595.28,841.89]]})");
}

TEST(MaskDocRecord, ReadsObjectsAndArraysOfValues) {
  // Unknown keys such as extra and more are ignored, and a missing pageSizes leaves the list
  // empty.
  const Json object = Json::parse(R"({"path":"a.png","name":"a.png","isPdf":false,"extra":1,"pages":[
      {"image":"a.png","width":3,"height":2,"source":"ocr","findings":[
        {"kind":"name","label":"이름","preview":"●●","x1":0,"y1":0.5,"x2":1,"y2":0.75,"on":false,"more":[]}]}]})");
  // In array form the position stands for the field: five values for the document, five for a
  // page, eight for a finding, in the order in which the keys are written.
  const Json arrays = Json::parse(R"(["a.png","a.png",false,[
      ["a.png",3,2,"ocr",[["name","이름","●●",0,0.5,1,0.75,false]]]],[[10,20.5]]])");
  for (const Json& v : {object, arrays}) {
    SCOPED_TRACE(v.dump());
    auto doc = mask::read_mask_doc(v);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->path, "a.png");
    EXPECT_FALSE(doc->is_pdf);
    ASSERT_EQ(doc->pages.size(), 1u);
    EXPECT_EQ(doc->pages[0].width, 3u);
    ASSERT_EQ(doc->pages[0].findings.size(), 1u);
    // Whole numbers such as 0 and 1 are taken as floats, and 0.5 and 0.75 have exact binary forms,
    // so comparing with == holds.
    EXPECT_EQ(doc->pages[0].findings[0],
              (mask::Finding{{"name", 0.0f, 0.5f, 1.0f, 0.75f, false}, "이름", "●●"}));
  }
  EXPECT_TRUE(mask::read_mask_doc(object)->page_sizes.empty());
  EXPECT_EQ(mask::read_mask_doc(arrays)->page_sizes, (std::vector<std::pair<float, float>>{{10.0f, 20.5f}}));
}

TEST(MaskDocRecord, RefusesWrongShapesWithTheReadersText) {
  // A valid page for the six-value document, so that only the extra value at its end is wrong.
  const char* page = R"({"image":"a","width":1,"height":1,"source":"ocr","findings":[]})";
  struct Case {
    const char* name;
    std::string json;
    std::string error;
  };
  // Arrays fail in two ways: too few values name the tuple or struct expected, too many say only
  // that fewer elements were expected. An object that lacks a field gets that field named instead.
  const Case cases[] = {
      {"missing isPdf", R"({"path":"a","name":"a","pages":[]})", "missing field `isPdf`"},
      {"pages not a list", R"({"path":"a","name":"a","isPdf":true,"pages":{}})",
       "invalid type: map, expected a sequence"},
      {"page size of one number", std::string(R"({"path":"a","name":"a","isPdf":true,"pages":[],"pageSizes":[[1]]})"),
       "invalid length 1, expected a tuple of size 2"},
      {"page size of three numbers", R"({"path":"a","name":"a","isPdf":true,"pages":[],"pageSizes":[[1,2,3]]})",
       "invalid length 3, expected fewer elements in array"},
      {"page size as text", R"({"path":"a","name":"a","isPdf":true,"pages":[],"pageSizes":[["1","2"]]})",
       "invalid type: string \"1\", expected f32"},
      {"negative width", R"({"path":"a","name":"a","isPdf":true,"pages":[{"image":"a","width":-1,"height":1,)"
                         R"("source":"ocr","findings":[]}]})",
       "invalid value: integer `-1`, expected u32"},
      {"finding without on", std::string(R"({"path":"a","name":"a","isPdf":true,"pages":[{"image":"a","width":1,)") +
                                 R"("height":1,"source":"ocr","findings":[{"kind":"k","label":"l","preview":"p",)" +
                                 R"("x1":0,"y1":0,"x2":1,"y2":1}]}]})",
       "missing field `on`"},
      {"page source outside its words", std::string(R"(["a","a",true,[["a",1,1,"text",[]]]])"),
       "unknown variant `text`, expected `pdf` or `ocr`"},
      {"finding of seven values", std::string(R"(["a","a",true,[["a",1,1,"ocr",[["k","l","p",0,0,1,1]]]]])"),
       "invalid length 7, expected struct Finding with 8 elements"},
      {"document of three values", R"(["a","a",true])", "invalid length 3, expected struct MaskDoc with 5 elements"},
      {"document of six values", std::string(R"(["a","a",true,[)") + page + "],[],1]",
       "invalid length 6, expected fewer elements in array"},
      {"a number for the document", "7", "invalid type: integer `7`, expected struct MaskDoc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each text is well-formed JSON, so parsing succeeds and the refusal comes from read_mask_doc.
    // The whole message is compared, so a reader that stops at another problem or words it
    // differently fails here.
    auto doc = mask::read_mask_doc(Json::parse(c.json));
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.error);
  }
}

}  // namespace
}  // namespace velmora
