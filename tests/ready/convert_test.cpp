/*
 * Checks the conversion of documents into chunks, tables, Markdown and a summary, from the small
 * steps up to whole files. The first tests call option reading, chunking, title choice, Markdown
 * and table conversion directly with values in memory. The fixture tests then write files to a
 * temporary folder and pass them with a ReadyEnv to ready_convert_file or ready_preview, where
 * those steps meet masking and pseudonyms. A result has a summary even when it has no document, so
 * the status is checked before the document is used. The PDF test at the end needs the pdfium
 * library.
 */
#include <gtest/gtest.h>

#include "hwp/hwp.hpp"
#include "pii/text_mask.hpp"
#include "ready/convert.hpp"
#include "ready/preview.hpp"
#include "ready/ready_env.hpp"
#include "support/structured_docs.hpp"
#include "util/text.hpp"

namespace velmora::ready {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::ReadyEnv;
using testing::repeat;
using records::DocChunk;

// A missing options value can arrive as a null pointer or as a JSON null, and both are accepted.
// Out-of-range chunk sizes are moved to the nearer bound, 50 to 200 and 10000 to 4000, instead of
// being refused.
TEST(ReadyOptionsRead, AbsentGivesDefaultsAndChunkTokensIsClamped) {
  auto defaults = read_ready_options(nullptr);
  ASSERT_TRUE(defaults);
  EXPECT_TRUE(defaults->mask);
  EXPECT_FALSE(defaults->pseudonym);
  EXPECT_EQ(defaults->limit(), 1000u);
  const Json null_options(nullptr);
  EXPECT_TRUE(read_ready_options(&null_options));

  struct Case {
    const char* name;
    std::uint64_t given;
    std::uint64_t used;
  };
  for (const Case& c : {Case{"under", 50, 200}, Case{"floor", 200, 200}, Case{"inside", 777, 777},
                        Case{"ceiling", 4000, 4000}, Case{"over", 10000, 4000}}) {
    SCOPED_TRACE(c.name);
    const Json v{{"chunkTokens", c.given}, {"other", "ignored"}};
    auto o = read_ready_options(&v);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->limit(), c.used);
  }
  // A known key of the wrong type refuses the options as a whole; it does not fall back to the
  // default.
  const Json wrong{{"mask", "yes"}};
  EXPECT_FALSE(read_ready_options(&wrong));
}

TEST(ParagraphChunking, ClosesBeforeTheLimitAndJoinsWithTheSeparator) {
  // 150, 60 and 10 tokens at 200: the first alone, the other two together.
  const std::string p1 = repeat("가", 150), p2 = repeat("나", 60), p3 = repeat("다", 10);
  // 150 + 60 = 210 would pass 200, so the first chunk closes before p2. The separator costs
  // nothing: 60 + 10 is reported as 70.
  const auto chunks = chunk_paragraphs({p1, p2, p3}, 200, "\n");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].text, p1);
  EXPECT_EQ(chunks[0].tokens, 150u);
  EXPECT_EQ(chunks[1].text, p2 + "\n" + p3);
  EXPECT_EQ(chunks[1].tokens, 70u);
  EXPECT_EQ(chunks[1].kind, "text");
  EXPECT_TRUE(chunks[1].heading_path.empty());

  // Blank paragraphs add no separator; trailing blanks go, leading ones stay inside.
  const auto blank = chunk_paragraphs({"A  ", "", "   ", "  B"}, 200, "\n");
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0].text, "A\n  B");

  // Exactly the limit fits; one paragraph over it stands alone, whole.
  const auto exact = chunk_paragraphs({repeat("가", 100), repeat("가", 100), repeat("가", 300)}, 200, "\n\n");
  ASSERT_EQ(exact.size(), 2u);
  EXPECT_EQ(exact[0].tokens, 200u);
  EXPECT_EQ(exact[1].tokens, 300u);
}

TEST(ReadyTitle, MetadataTitleMustPassTheRuleElseTheFileNameGivesIt) {
  struct Case {
    const char* name;
    std::string metadata;
    std::string file;
    std::string title;
  };
  // The file name takes over when the metadata title is empty, starts with a marker, has too few
  // syllables or is too long (81 here). It loses its extension and its underscores become blanks.
  // A leading run of eight digits goes, so "20240315_예산 편성 계획" keeps only its words, unless
  // nothing else would remain, as with "20240315.txt".
  const std::vector<Case> cases = {
      {"good metadata title", "  2025년 예산 편성 계획 ", "x.txt", "2025년 예산 편성 계획"},
      {"marker refused", "□ 추진 배경 및 필요성 검토", "20240315_예산 편성 계획.txt", "예산 편성 계획"},
      {"four syllables refused", "예산 계획", "20240315_예산 편성 계획.txt", "예산 편성 계획"},
      {"too long refused", repeat("가", 81), "a b.txt", "a b"},
      {"four-digit word kept", "", "2024_보고서.txt", "2024 보고서"},
      {"only digits left", "", "20240315.txt", "20240315"},
      {"bracket marker", "[별첨] 예산 편성 계획서 검토", "붙임_1.hwp", "붙임 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_title(c.metadata, fs::path("/in") / c.file), c.title);
  }
}

TEST(ReadyMarkdown, HeadingLinesFollowChangesOfThePath) {
  ReadyDocument doc;
  auto chunk = [](std::vector<std::string> path, std::string text) {
    return DocChunk{std::move(text), std::move(path), "text", 1, 0};
  };
  // Only the part of the path that differs from the previous chunk's is written. Going from A/C
  // back to A adds no heading before "five", but C is then written again before D, because the
  // previous path no longer holds it. A path of five names reaches "######", the deepest Markdown
  // heading. The last chunk has no text, so neither it nor its blank heading appears.
  doc.chunks = {chunk({"A"}, "one"),       chunk({"A", "B"}, "two"),   chunk({"A", "B"}, " three "),
                chunk({"A", "C"}, "four"), chunk({"A"}, "five"),       chunk({"A", "C", "D", "E", "F"}, "six"),
                chunk({"A", " "}, "   ")};
  EXPECT_EQ(chunks_to_markdown("제목", doc),
            "# 제목\n\n## A\n\none\n\n### B\n\ntwo\n\nthree\n\n### C\n\nfour\n\nfive\n\n### C\n\n#### D\n\n"
            "##### E\n\n###### F\n\nsix\n\n");
}

TEST(ReadyTables, OnlyTablesWithRowsColumnsAndTwoFilledCellsAreKept) {
  using hwp::HwpCell;
  hwp::HwpTable one_row{1, 2, std::nullopt, {HwpCell{0, 0, 1, 1, "a"}, HwpCell{0, 1, 1, 1, "b"}}};
  EXPECT_FALSE(hwp_table_to_doc_table(one_row));
  // Two rows and two columns are not enough here: blanks do not count as filled, which leaves only
  // "a".
  hwp::HwpTable one_filled{2, 2, std::nullopt,
                           {HwpCell{0, 0, 1, 1, "a"}, HwpCell{0, 1, 1, 1, " "}, HwpCell{1, 0, 1, 1, ""}}};
  EXPECT_FALSE(hwp_table_to_doc_table(one_filled));
  // Spans of 0 are raised to 1, cell texts are trimmed, and a caption of blanks becomes no caption
  // instead of an empty one.
  hwp::HwpTable kept{2, 2, std::string("  "), {HwpCell{0, 0, 1, 2, " a "}, HwpCell{1, 0, 0, 0, "b"}}};
  auto t = hwp_table_to_doc_table(kept);
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->caption);
  EXPECT_EQ(t->cells[0], (DocTableCell{0, 0, 1, 2, "a"}));
  EXPECT_EQ(t->cells[1], (DocTableCell{1, 0, 1, 1, "b"}));
  kept.caption = " 표 제목 ";
  EXPECT_EQ(hwp_table_to_doc_table(kept)->caption, std::optional<std::string>("표 제목"));
}

// Each test gets a fresh environment and folder, so files and registered texts do not carry over
// between tests.
class ReadyConvert : public ::testing::Test {
 protected:
  ReadyEnv env_;
  testing::TempDir dir_;

  fs::path hwpx(const std::string& name, const std::vector<testing::ParaSpec>& paras) {
    const fs::path p = dir_ / name;
    testing::write_bytes(p, testing::structured_hwpx(paras));
    return p;
  }
};

// Cells are given row by row: a and b form the top row, which serves as the column headers, and c
// and d the row below.
testing::TableSpec two_by_two(std::string a, std::string b, std::string c, std::string d,
                              std::optional<std::string> caption = std::nullopt) {
  testing::TableSpec t{2, 2, std::nullopt, {}};
  if (caption) t.caption = testing::texts({*caption});
  t.cells = {testing::CellSpec{0, 0, 1, 1, testing::texts({a})}, testing::CellSpec{0, 1, 1, 1, testing::texts({b})},
             testing::CellSpec{1, 0, 1, 1, testing::texts({c})}, testing::CellSpec{1, 1, 1, 1, testing::texts({d})}};
  return t;
}

// The same name stands in a heading, a paragraph, a cell and a caption, and has to get the same
// number in all of them. Numbering each part separately could give one person several pseudonyms
// or two people the same one.
TEST_F(ReadyConvert, OnePseudonymAcrossTextCellCaptionAndHeading) {
  const fs::path p = hwpx("명부.hwpx", {testing::heading(1, "홍길동님 담당"), testing::ParaSpec{"홍길동님 께서 오셨다"},
                                         testing::table_para(two_by_two("이름", "연락처", "홍길동님", "010-1234-5678",
                                                                        "홍길동님 연락처"))});
  const ReadyOptions options{true, true, 1000};
  auto r = ready_convert_file(p, "명부.hwpx", options, env_.env());
  ASSERT_EQ(ready::item_status_name(r.summary.status), "ok") << r.summary.message;
  ASSERT_TRUE(r.document);
  const ReadyDocument& doc = *r.document;
  EXPECT_EQ(doc.format, "hwpx");
  EXPECT_EQ(doc.source, records::TextSource::Text);
  ASSERT_EQ(doc.tables.size(), 1u);
  // Under the column header "이름" the whole cell is hidden, the honorific with the name.
  EXPECT_EQ(doc.tables[0].cells[2].text, "[이름1]");
  EXPECT_EQ(doc.tables[0].cells[3].text, "[전화번호1]");
  EXPECT_EQ(doc.tables[0].caption, std::optional<std::string>("[이름1]님 연락처"));
  for (const auto& c : doc.chunks) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text.find("홍길동"), std::string::npos);
    EXPECT_EQ(c.text.find("010-1234"), std::string::npos);
    ASSERT_EQ(c.heading_path.size(), 1u);
    EXPECT_EQ(c.heading_path[0], "[이름1]님 담당");
  }
  // Counted over the chunk texts and headings only, not again over the cells.
  auto plain = ready_convert_file(p, "명부.hwpx", ReadyOptions{false, false, 1000}, env_.env());
  std::vector<std::string> counted;
  for (const auto& c : plain.document->chunks) counted.push_back(c.text);
  counted.push_back("홍길동님 담당");
  pii::NerSlot slot;
  const auto expected = pii::pseudonymize_pii_text(slot, engine::ModelsDir::fixed(dir_ / "none"), counted, {});
  EXPECT_EQ(r.summary.pii_by_kind, expected.counts);
  EXPECT_EQ(r.summary.pii_by_kind.at("전화번호"), 1u);
  EXPECT_EQ(r.summary.chunks, doc.chunks.size());
  EXPECT_EQ(r.summary.tables, 1u);
}

TEST_F(ReadyConvert, MaskingKeepsTheMaskingPagesDefaultsAndMaskFalseSearchesNothing) {
  const fs::path p = dir_ / "연락.txt";
  env_.text_file(p, {"연락처 010-1234-5678", "주민 900101-1234567"});
  auto masked = ready_convert_file(p, "연락.txt", ReadyOptions{}, env_.env());
  ASSERT_EQ(ready::item_status_name(masked.summary.status), "ok");
  // Masking keeps the length: the phone number loses its middle four digits and the resident
  // number its last seven.
  EXPECT_EQ(masked.document->chunks[0].text, "연락처 010-****-5678\n주민 900101-*******");
  EXPECT_EQ(masked.summary.pii, 2u);
  // Characters are code points of the text after masking, not bytes; a Hangul syllable takes three
  // bytes in UTF-8.
  EXPECT_EQ(masked.summary.chars, text::code_point_count(masked.document->chunks[0].text));
  EXPECT_EQ(masked.summary.format, "txt");

  auto plain = ready_convert_file(p, "연락.txt", ReadyOptions{false, false, 1000}, env_.env());
  EXPECT_EQ(plain.document->chunks[0].text, "연락처 010-1234-5678\n주민 900101-1234567");
  EXPECT_EQ(plain.summary.pii, 0u);
  EXPECT_TRUE(plain.summary.pii_by_kind.empty());
}

// Each problem file gives a summary with a status and a message, and no document. The scanned and
// the broken file both fail while being read, but the first is skipped with a fixed text and the
// second is an error that passes the reader's message on unchanged.
TEST_F(ReadyConvert, ProblemsBecomeStatusesNeverFailures) {
  const fs::path picture = dir_ / "사진.JPG";
  std::ofstream(picture) << "not read";
  const fs::path scanned = dir_ / "스캔.pdf";
  env_.failing_file(scanned, "스캔 PDF 는 글자 인식 모델이 있어야 읽어요 (위에서 모델 로드)");
  const fs::path broken = dir_ / "깨짐.txt";
  env_.failing_file(broken, "파일을 열 수 없어요: 권한 없음");
  // Sparse: the size alone must keep it from being read.
  const fs::path huge = dir_ / "큰.txt";
  std::ofstream(huge) << "x";
  fs::resize_file(huge, 201ull * 1024 * 1024);
  const fs::path blank = dir_ / "빈.txt";
  // Reading this file succeeds; it is "empty" and not an error because only blanks come out of it.
  env_.text_file(blank, {"", "   "});
  struct Case {
    fs::path path;
    std::string format, status, message;
  };
  for (const Case& c : {Case{picture, "jpg", "skipped", std::string(kPictureSkipped)},
                        Case{scanned, "pdf", "skipped", std::string(kScannedSkipped)},
                        Case{broken, "txt", "error", "파일을 열 수 없어요: 권한 없음"},
                        Case{huge, "txt", "skipped", "201MB — 200MB 보다 커서 건너뜀"},
                        Case{blank, "txt", "empty", std::string(kNoText)}}) {
    SCOPED_TRACE(c.path.string());
    auto r = ready_convert_file(c.path, "rel", ReadyOptions{}, env_.env());
    EXPECT_EQ(r.summary.format, c.format);
    EXPECT_EQ(ready::item_status_name(r.summary.status), c.status);
    EXPECT_EQ(r.summary.message, c.message);
    EXPECT_FALSE(r.document);
    EXPECT_EQ(r.summary.chunks, 0u);
  }
}

TEST_F(ReadyConvert, SummaryJsonKeysInOrder) {
  ReadyItemSummary s;
  // The kinds are given with the phone first, but the JSON below expects the name first, so the
  // output does not depend on the order of insertion.
  s.pii_by_kind = {{"전화번호", 2}, {"이름", 1}};
  const Json j = summary_json(s);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "rel", "format", "status", "message", "title", "docNo", "docDate",
                                            "department", "chunks", "tables", "chars", "pii", "piiByKind"}));
  EXPECT_EQ(json::dump(j["piiByKind"]), R"({"이름":1,"전화번호":2})");
}

TEST_F(ReadyConvert, PreviewSendsThirtyChunksTenTablesAndFullCounts) {
  std::vector<testing::ParaSpec> paras;
  for (int i = 0; i < 12; ++i) {
    paras.push_back(testing::ParaSpec{repeat("가", 195)});
    paras.push_back(testing::table_para(two_by_two("항목", "값", "가", std::to_string(i))));
  }
  for (int i = 0; i < 21; ++i) paras.push_back(testing::ParaSpec{repeat("나", 150)});
  const fs::path p = hwpx("큰문서.hwpx", paras);
  // 12 long paragraphs, 12 tables and 21 shorter paragraphs give 45 chunks. Two paragraphs of 150
  // do not fit into 200, and a table shares no chunk with the text around it. The counts in
  // "result" cover the whole document even though the lists stop at 30 and 10.
  const Json preview = ready_preview(p, ReadyOptions{false, false, 200}, env_.env());
  EXPECT_EQ(preview["result"]["chunks"], 45);
  EXPECT_EQ(preview["result"]["tables"], 12);
  EXPECT_EQ(preview["chunks"].size(), 30u);
  EXPECT_EQ(preview["tables"].size(), 10u);
  EXPECT_TRUE(preview["tables"][0]["caption"].is_null());
  EXPECT_EQ(json::dump(preview["tables"][0]["cells"][0]), R"({"row":0,"col":0,"rowSpan":1,"colSpan":1,"text":"항목"})");
  std::vector<std::string> keys;
  for (const auto& [k, v] : preview.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"result", "markdown", "markdownCut", "chunks", "tables"}));
  // rfind with position 0 can match only at the very start, so this is a prefix test that also
  // fixes the order of the keys.
  EXPECT_EQ(json::dump(preview["chunks"][0]).rfind(R"({"headingPath":[],"kind":"text","tokens":195,"text":)", 0), 0u);
}

TEST_F(ReadyConvert, PreviewCutsMarkdownByCharactersNotBytes) {
  // "# 문서\n\n" is 6 characters (the marker keeps the text's first line from being the title) and
  // each chunk ends with "\n\n".
  for (const auto& [extra, cut] : {std::pair{0, false}, std::pair{1, true}}) {
    SCOPED_TRACE(extra);
    const fs::path p = dir_ / "문서.txt";
    // The heading takes 6 characters, "□ " 2 and the closing newlines 2, so 59990 syllables make
    // exactly 60000 and are not cut. One more makes 60001, which is cut back to 60000 and flagged.
    // The text is a single paragraph, so it stays one chunk despite the limit of 1000 tokens.
    env_.text_file(p, {"□ " + repeat("가", 60000 - 10 + static_cast<std::size_t>(extra))});
    const Json preview = ready_preview(p, ReadyOptions{false, false, 1000}, env_.env());
    const std::string md = preview["markdown"].get<std::string>();
    EXPECT_EQ(text::code_point_count(md), 60000u);
    EXPECT_TRUE(text::is_valid_utf8(md));
    EXPECT_EQ(preview["markdownCut"], cut);
  }
  const fs::path picture = dir_ / "a.png";
  std::ofstream(picture) << "x";
  // A skipped file still answers with the full set of keys, empty rather than absent, so a caller
  // can read them without checking the status first.
  const Json skipped = ready_preview(picture, ReadyOptions{}, env_.env());
  EXPECT_EQ(skipped["result"]["status"], "skipped");
  EXPECT_EQ(skipped["markdown"], "");
  EXPECT_EQ(skipped["markdownCut"], false);
  EXPECT_TRUE(skipped["chunks"].empty());
  EXPECT_TRUE(skipped["tables"].empty());
}

}  // namespace
}  // namespace velmora::ready

namespace velmora::ready {
namespace {

TEST(ReadyConvertPdf, TextLayersAreReadAndScannedPagesAreSkipped) {
  // GTEST_SKIP returns from the test, so nothing below runs without the library.
  if (!testing::pdfium_installed()) GTEST_SKIP() << "libpdfium.so is not installed";
  ReadyEnv env;
  auto text_layer = ready_convert_file(testing::pdf_fixture("three_pages.pdf"), "three_pages.pdf",
                                       ReadyOptions{false, false, 1000}, env.env());
  ASSERT_EQ(ready::item_status_name(text_layer.summary.status), "ok") << text_layer.summary.message;
  EXPECT_EQ(text_layer.summary.format, "pdf");
  // All three pages fit into one chunk, and the page marks are ordinary lines of its text; they do
  // not start new chunks or headings.
  ASSERT_EQ(text_layer.document->chunks.size(), 1u);
  EXPECT_EQ(text_layer.document->chunks[0].text,
            "— 1쪽 —\nPage number 1 of three\n— 2쪽 —\nPage number 2 of three\n— 3쪽 —\nPage number 3 of three");

  auto scanned = ready_convert_file(testing::pdf_fixture("typed_then_scanned.pdf"), "스캔.pdf", ReadyOptions{},
                                    env.env());
  EXPECT_EQ(ready::item_status_name(scanned.summary.status), "skipped");
  EXPECT_EQ(scanned.summary.message, kScannedSkipped);
  EXPECT_FALSE(scanned.document);
}

}  // namespace
}  // namespace velmora::ready
