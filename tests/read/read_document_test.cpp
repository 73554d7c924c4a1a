// Reading every supported kind of file into paragraphs: the kinds table, workbooks, text encodings,
// PDFs with text layers and scanned pages, pictures and word-processor documents, with the texts of
// every refusal.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/model_card.hpp"
#include "engine/model_output.hpp"
#include "engine/model_runner.hpp"
#include "hwp/doc_text.hpp"
#include "image/image.hpp"
#include "pdf/engine_host.hpp"
#include "pdf/pdf_support.hpp"
#include "support/cpu_time.hpp"
#include "support/test_pdf.hpp"
#include "read/read.hpp"
#include "support/hwpx_builder.hpp"
#include "support/structured_docs.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using records::OcrLine;
using files::FileKind;
using Paragraphs = std::vector<std::string>;

// Writes by length and in binary mode, so the zero bytes of UTF-16 and the exact line ends reach
// the file.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  write_bytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A reading with enough good text to need no turning, and one that asks for the search.
std::vector<OcrLine> good_reading() {
  return {{"Phone 010-1234-5678 for the order", 0.95f, 0.1f, 0.1f, 0.9f, 0.2f},
          {"Thanks for shopping with us today", 0.95f, 0.1f, 0.5f, 0.9f, 0.6f}};
}
// Three letters at 0.5, against two full lines at 0.95 in good_reading, are too little for the
// reader to settle on, so it goes on to try other turns.
std::vector<OcrLine> poor_reading() { return {{"abc", 0.5f, 0.1f, 0.1f, 0.3f, 0.15f}}; }
// The texts of good_reading in the same order; change the two together.
const Paragraphs kGoodParagraphs = {"Phone 010-1234-5678 for the order", "Thanks for shopping with us today"};

// Answers by the shape of the picture it is shown (wide or tall) and counts its runs; with
// `upside_down`, finds the lines of the first picture it looks at upside down.
class CannedRunner final : public engine::ModelRunner {
 public:
  // Given for a picture wider than it is high. A picture of 300 by 200 is wide upright and after a
  // half turn, and tall after a quarter turn; a square one would get the tall answer.
  std::vector<OcrLine> wide;
  std::vector<OcrLine> tall;
  // Makes run return a classification result, for the refusal of a model that does not read text.
  bool answer_other = false;
  bool upside_down = false;
  // Mutable because run is const in the interface, yet the tests need to know how often it was
  // called.
  mutable int runs = 0;
  // Goes up only while upside_down is set, because the condition that raises it stops at that flag
  // first.
  mutable int looks = 0;

  const engine::ModelMetadata& card() const override { return card_; }
  using engine::ModelRunner::run;
  engine::EngineResult<engine::ModelOutput> run(const image::ImageView& picture) const override {
    ++runs;
    if (answer_other) return engine::ModelOutput{engine::ClassificationOutput{}};
    return engine::ModelOutput{engine::OcrOutput{picture.width > picture.height ? wide : tall, "", 0.0f}};
  }
  engine::EngineResult<std::optional<engine::ModelOutput>> run_unless_upside_down(
      const image::ImageView& picture) const override {
    // An empty optional inside a successful result says the picture is upside down, without
    // counting as a run. Just the first look answers so; later ones go to the base class.
    if (upside_down && looks++ == 0) return std::optional<engine::ModelOutput>();
    return ModelRunner::run_unless_upside_down(picture);
  }

 private:
  engine::ModelMetadata card_;
};

class ReadDocument : public ::testing::Test {
 protected:
  // No slot, an empty slot, or the canned model.
  enum class Slot { None, Empty, Loaded };

  // Leaves env.engine unset for None, sets a function returning a null pointer for Empty, and one
  // returning the canned runner for Loaded. The first two look alike to a user but are refused
  // with different texts, so they must stay apart.
  Result<read::TextDocument> read(const fs::path& path, Slot slot = Slot::None) {
    read::ReadEnv env{pdf_, std::nullopt};
    if (slot == Slot::Empty) env.engine = [] { return std::shared_ptr<const engine::ModelRunner>(); };
    if (slot == Slot::Loaded) env.engine = [this] { return runner_; };
    return read::read_document_text(path, env);
  }
  // Returns a value, so it can't use ASSERT. A failed read is reported here and gives an empty
  // list, and the caller's comparison then goes on without touching a missing document.
  Paragraphs paragraphs_of(const fs::path& path, Slot slot = Slot::None) {
    auto doc = read(path, slot);
    EXPECT_TRUE(doc) << path << ": " << doc.error();
    return doc ? doc->paragraphs : Paragraphs{};
  }

  testing::TempDir dir_;
  std::shared_ptr<CannedRunner> runner_ = std::make_shared<CannedRunner>();
  // This and passwords_ go into pdf_, and members are built in the order they are declared, so
  // both have to stay above it.
  pdf::PdfEngineSlot slot_;
  pdf::PdfPasswords passwords_;
  pdf::PdfEnv pdf_{slot_, passwords_, testing::repo_models_dir()};
};

TEST(FileKinds, TheExtensionDecidesInAnyCase) {
  // What follows the last dot counts, so archive.tar.gz is a gz and has no kind. README has no dot
  // and gives an empty extension. A .doc keeps its extension though no kind takes it.
  const struct {
    const char* name;
    std::optional<FileKind> kind;
    const char* extension;
  } cases[] = {
      {"보고서.HWPX", FileKind::Hwp, "hwpx"}, {"a.hwp", FileKind::Hwp, "hwp"},
      {"scan.Pdf", FileKind::Pdf, "pdf"},     {"사진.JPEG", FileKind::Image, "jpeg"},
      {"a.webp", FileKind::Image, "webp"},    {"표.XLSM", FileKind::Sheet, "xlsm"},
      {"a.ods", FileKind::Sheet, "ods"},      {"a.tsv", FileKind::Text, "tsv"},
      {"notes.md", FileKind::Text, "md"},     {"a.doc", std::nullopt, "doc"},
      {"README", std::nullopt, ""},           {"archive.tar.gz", std::nullopt, "gz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(files::file_kind_of(c.name), c.kind);
    EXPECT_EQ(files::lowercase_extension(c.name), c.extension);
    EXPECT_EQ(files::is_hwp_path(c.name), c.kind == FileKind::Hwp);
  }
}

TEST_F(ReadDocument, AFileOfNoKindIsRefused) {
  // The content would read well as text; the refusal comes from the extension alone.
  write_bytes(dir_ / "a.doc", std::string_view("plain words"));
  auto doc = read(dir_ / "a.doc");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "읽지 않는 파일 종류예요");
}

// ---- Workbooks ---------------------------------------------------------------------------------

TEST_F(ReadDocument, WorkbooksGiveOneParagraphPerRowWithText) {
  // XLSX through the writer library, saved as .XLSM: the reader goes by content.
  const fs::path xlsm = dir_ / "표.XLSM";
  {
    const std::string name = xlsm.string();
    lxw_workbook* book = workbook_new(name.c_str());
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_worksheet* sales = workbook_add_worksheet(book, "매출");
    // Column 1 is left out of this row on purpose. The missing cell leaves no empty place between
    // the bars, and the blanks around 지점 are cut, which gives "지점 | 3 | 2.5".
    worksheet_write_string(sales, 0, 0, "  지점 ", nullptr);
    worksheet_write_number(sales, 0, 2, 3, nullptr);
    worksheet_write_number(sales, 0, 3, 2.5, nullptr);
    worksheet_write_string(sales, 1, 0, "   ", nullptr);  // a row of blanks
    worksheet_write_string(sales, 1, 1, " ", nullptr);
    worksheet_write_boolean(sales, 2, 0, 1, nullptr);
    // The date format does not change what is read from this workbook: the cell comes out as its
    // serial number 45296, which is 2024-01-05. The ODS and XLS workbooks below give that day as
    // ISO text.
    worksheet_write_number(sales, 2, 1, 45296, date);
    worksheet_write_number(sales, 2, 2, 0.1, nullptr);
    // Too large for 32 bits, and expected with all its digits and neither an exponent nor a
    // decimal point.
    worksheet_write_number(sales, 2, 3, -12345678901.0, nullptr);
    lxw_worksheet* second = workbook_add_worksheet(book, "둘째");
    // The lone cell sits in the fifth row and sixth column. The rows above it and the columns
    // before it add nothing, so the sheet gives one short paragraph.
    worksheet_write_string(second, 4, 5, "끝", nullptr);
    // Closing is what writes the file, and it frees the workbook with its sheets and formats. The
    // block around these calls ends here, so none of those pointers can be used afterwards.
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  }
  auto doc = read(xlsm);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->format, "xlsx");
  EXPECT_EQ(doc->source, read::TextSource::Text);
  EXPECT_TRUE(doc->chunks.empty());
  EXPECT_EQ(doc->paragraphs, (Paragraphs{"[매출] 지점 | 3 | 2.5", "[매출] true | 45296 | 0.1 | -12345678901", "[둘째] 끝"}));

  // ODS, built as the reader's own tests build it: a date kept as ISO text, a time as duration.
  const std::string content =
      R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content )"
      R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
      R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
      R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)"
      R"(<table:table table:name="매출"><table:table-row>)"
      R"(<table:table-cell office:value-type="string"><text:p>지점</text:p></table:table-cell><table:table-cell/>)"
      R"(<table:table-cell office:value-type="float" office:value="3"/>)"
      R"(<table:table-cell office:value-type="float" office:value="2.5"/>)"
      R"(</table:table-row><table:table-row><table:table-cell office:value-type="string"><text:p> </text:p></table:table-cell>)"
      R"(</table:table-row><table:table-row>)"
      R"(<table:table-cell office:value-type="date" office:date-value="2024-01-05"/>)"
      R"(<table:table-cell office:value-type="time" office:time-value="PT01H30M00S"/>)"
      R"(</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>)";
  write_bytes(dir_ / "a.ods", testing::write_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
                                                  {"content.xml", content}}));
  // The middle row holds a single blank and gives no paragraph, just like the row of blanks in the
  // XLSX.
  EXPECT_EQ(paragraphs_of(dir_ / "a.ods"), (Paragraphs{"[매출] 지점 | 3 | 2.5", "[매출] 2024-01-05 | PT01H30M00S"}));

  // XLS through the committed workbook; its second sheet is empty.
  EXPECT_EQ(paragraphs_of(fs::path(VELMORA_FIXTURES_DIR) / "sheets" / "table.xls"),
            (Paragraphs{"[매출] 품목 | 2.5 | 2024-01-05", "[매출] 3 | 두  줄"}));
}

TEST_F(ReadDocument, AWorkbookThatCannotBeOpenedGivesTheReadersText) {
  write_bytes(dir_ / "a.xlsx", std::string_view("not a workbook"));
  auto doc = read(dir_ / "a.xlsx");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "엑셀을 열 수 없어요: 스프레드시트 파일이 아닙니다");
}

TEST_F(ReadDocument, FarCornersOfASheetAreReadWithoutItsEmptyRectangle) {
  const fs::path path = dir_ / "corners.xlsx";
  {
    const std::string name = path.string();
    lxw_workbook* book = workbook_new(name.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "넓음");
    worksheet_write_string(sheet, 0, 0, "처음", nullptr);
    // These are the last row and column an XLSX sheet can have, counted from zero. The rectangle
    // between the two cells has 1,048,576 by 16,384 places, about 17 billion, so a reader that
    // filled it in would run out of memory or time.
    worksheet_write_string(sheet, 1048575, 16383, "끝", nullptr);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
  }
  EXPECT_EQ(paragraphs_of(path), (Paragraphs{"[넓음] 처음", "[넓음] 끝"}));
}

// ---- Text files --------------------------------------------------------------------------------

// The bytes of `utf8` in another encoding, through the iconv program.
std::string encoded_with_iconv(const testing::TempDir& dir, const std::string& utf8, const std::string& to) {
  // Each call writes over the same two files in dir, so the result is read back into a string
  // before returning.
  write_bytes(dir / "in.txt", utf8);
  const std::string command = fmt::format("iconv -f UTF-8 -t {} '{}' > '{}'", to, (dir / "in.txt").string(),
                                          (dir / "out.bin").string());
  // Needs the iconv program on the machine. A failure is reported but does not end the calling
  // test, since a function with a return value can't use ASSERT.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(dir / "out.bin", std::ios::binary);
  // Stream buffer iterators copy each byte as it is; reading with >> would skip blanks and line
  // ends.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ReadDocument, TextFilesReadAlikeInEveryEncoding) {
  // Mixes both kinds of line end with blanks on either side. Leading blanks stay, trailing blanks
  // and tabs go, an empty line remains as an empty paragraph, and the line feed at the very end
  // adds none.
  const std::string text = "  첫 줄 한글 \t\r\n\r\n둘째 줄 ABC   \n\n마지막\n";
  const Paragraphs expected = {"  첫 줄 한글", "", "둘째 줄 ABC", "", "마지막"};
  // With the byte order named in the encoding, iconv writes no mark, so the two bytes that tell
  // the reader which order it has are put in front by hand.
  const std::string utf16le = "\xFF\xFE" + encoded_with_iconv(dir_, text, "UTF-16LE");
  const std::string utf16be = "\xFE\xFF" + encoded_with_iconv(dir_, text, "UTF-16BE");
  const std::string cp949 = encoded_with_iconv(dir_, text, "CP949");
  // CP949 has no mark to go by. If the conversion had left the text as it was, the last case would
  // test UTF-8 a second time and still pass.
  ASSERT_NE(cp949, text);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"a.txt", text}, {"b.TXT", utf16le}, {"c.csv", utf16be}, {"d.md", cp949}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir_ / c.name, c.bytes);
    auto doc = read(dir_ / c.name);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->paragraphs, expected);
    // The format is the extension in small letters, so b.TXT gives txt; the encoding does not show
    // in it.
    EXPECT_EQ(doc->format, files::lowercase_extension(c.name));
    EXPECT_EQ(doc->source, read::TextSource::Text);
  }
}

TEST(TextFileParagraphs, MarksAndBytesThatDoNotDecode) {
  // Literals are split after a hex escape because the escape would take in a following letter such
  // as a or b as another digit. The UTF-16 strings state their length, 7 and 6 bytes, as a zero
  // byte would otherwise end them. In the 7 bytes, 00 D8 is half of a surrogate pair, 41 00 is A,
  // and the last byte has no partner, so U+FFFD stands on both sides of the A.
  const struct {
    const char* name;
    std::string bytes;
    Paragraphs expected;
  } cases[] = {
      {"valid UTF-8 keeps its mark as a character", "\xEF\xBB\xBF" "가\n나", {"\xEF\xBB\xBF" "가", "나"}},
      {"invalid UTF-8 after its mark drops it", "\xEF\xBB\xBF" "가\xFF", {"가\xEF\xBF\xBD"}},
      {"UTF-16LE with a lone surrogate and an odd byte", std::string("\xFF\xFE\x00\xD8" "A\x00" "B", 7),
       {"\xEF\xBF\xBD" "A\xEF\xBF\xBD"}},
      {"UTF-16BE surrogate pair", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), {"\xF0\x9F\x98\x80"}},
      {"CP949 with an unknown pair and a lead before ASCII", "\xC7\xD1\xC9\xA1" "a\xC7" "b",
       {"한\xEF\xBF\xBD" "a\xEF\xBF\xBD" "b"}},
      {"CP949 with bytes that lead nothing", "\xFF\x80" "a", {"\xEF\xBF\xBD\xEF\xBF\xBD" "a"}},
      {"CP949 cut inside a pair", "\xC7\xD1\xC7", {"한\xEF\xBF\xBD"}},
      {"an empty file has no lines", "", {}},
      {"a lone line feed is one empty line", "\n", {""}},
      {"a carriage return alone ends a line as a line feed does", "가,1\r나,2\r\r다\r\n라\n\r", {"가,1", "나,2", "", "다", "라", ""}},
      {"an ideographic space is trimmed at the end only", "\xE3\x80\x80" "가\xE3\x80\x80", {"\xE3\x80\x80" "가"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Goes straight from bytes to lines with no file, so neither the extension nor opening a file
    // plays a part.
    EXPECT_EQ(read::text_file_paragraphs(c.bytes), c.expected);
  }
}

TEST_F(ReadDocument, AMissingTextFileGivesTheSystemsText) {
  auto doc = read(dir_ / "none.txt");
  ASSERT_FALSE(doc);
  // rfind from position 0 asks whether the text starts with the prefix. The system's own words can
  // differ between machines, so the next line checks just that something follows.
  EXPECT_EQ(doc.error().rfind("파일을 열 수 없어요: ", 0), 0u) << doc.error();
  EXPECT_GT(doc.error().size(), std::string("파일을 열 수 없어요: ").size());
}

// ---- Word-processor documents ------------------------------------------------------------------

TEST_F(ReadDocument, WordDocumentsAreChunkedWithTheirHeadings) {
  namespace t = testing;
  // The same three paragraphs are built in both formats, so one expected chunk has to fit both
  // readers.
  const std::vector<t::ParaSpec> paras = {t::heading(1, "1. 개요"), t::ParaSpec{"첫 문단"}, t::ParaSpec{"둘째 문단"}};
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* format;
  } cases[] = {{"보고서.HWPX", t::structured_hwpx(paras), "hwpx"}, {"보고서.hwp", t::structured_hwp(paras), "hwp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(dir_ / c.name, c.bytes);
    auto doc = read(dir_ / c.name);
    ASSERT_TRUE(doc) << doc.error();
    EXPECT_EQ(doc->format, c.format);
    EXPECT_EQ(doc->source, read::TextSource::Text);
    // The two body paragraphs are joined by an empty line into one chunk. The heading is not part
    // of its text and stands in the list of headings instead.
    const read::DocChunk chunk{"첫 문단\n\n둘째 문단", {"1. 개요"}, "text", 7, 0};
    EXPECT_EQ(doc->chunks, std::vector<read::DocChunk>{chunk});
    // For a chunked document the paragraphs are the chunk texts, so the two body paragraphs come
    // back as one entry.
    EXPECT_EQ(doc->paragraphs, Paragraphs{chunk.text});
  }
}

TEST_F(ReadDocument, ADocumentWithoutChunksIsReadByTheParagraphReader) {
  namespace t = testing;
  // Headings alone make no chunk; the masking reader still gives their paragraphs.
  write_bytes(dir_ / "제목만.hwpx", t::structured_hwpx({t::heading(1, "제목"), t::heading(2, "부제")}));
  auto doc = read(dir_ / "제목만.hwpx");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->format, "hwpx");
  EXPECT_EQ(doc->source, read::TextSource::Text);
  EXPECT_TRUE(doc->chunks.empty());
  auto own = hwp::read_doc_paragraphs(dir_ / "제목만.hwpx");
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(doc->paragraphs, own->paras);
  // Two empty lists would also be equal, so this shows that the headings were really read.
  EXPECT_FALSE(doc->paragraphs.empty());

  // What stands outside the body (here an XML comment) is the masking page's to search and empty,
  // never text of the document.
  t::HwpxPackage commented;
  commented.header_xml = t::hwpx_outline_header();
  commented.sections = {{"Contents/section0.xml",
                         t::hwpx_section_xml(t::hwpx_paras({t::heading(1, "제목")}) + "<!-- 담당 010-8765-4321 -->")}};
  write_bytes(dir_ / "주석.hwpx", t::build_hwpx(commented));
  auto with_comment = read(dir_ / "주석.hwpx");
  ASSERT_TRUE(with_comment) << with_comment.error();
  EXPECT_EQ(with_comment->paragraphs, std::vector<std::string>{"제목"});

  // Bytes neither reader takes: the paragraph reader's failure is the answer.
  write_bytes(dir_ / "가짜.hwp", std::string_view("not a document"));
  auto refused = read(dir_ / "가짜.hwp");
  auto own_refusal = hwp::read_doc_paragraphs(dir_ / "가짜.hwp");
  ASSERT_FALSE(refused);
  ASSERT_FALSE(own_refusal);
  // The two errors can be compared only once both reads are known to have failed, hence the two
  // ASSERT lines before this.
  EXPECT_EQ(refused.error(), own_refusal.error());
}

// ---- Pictures ----------------------------------------------------------------------------------

TEST_F(ReadDocument, PicturesAreReadByOcrOnlyWithALoadedModel) {
  const fs::path photo = dir_ / "사진.png";
  // The picture is plain white, so whatever text comes back is the runner's. Its size of 300 by
  // 200 makes it wide as it stands, which picks the runner's first answer.
  ASSERT_TRUE(image::save_image(image::Image::filled(300, 200, image::PixelFormat::Rgb8, {255, 255, 255, 0})->view(), photo));
  const struct {
    const char* name;
    Slot slot;
    const char* error;
  } refusals[] = {
      {"no slot", Slot::None, "그림은 글자 인식 모델이 있어야 읽어요 (위에서 모델 로드)"},
      {"empty slot", Slot::Empty, "글자 인식 모델이 없어요"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    auto doc = read(photo, c.slot);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.error);
  }
  // Both refusals come before the runner is asked, which also means the count below starts from 0.
  EXPECT_EQ(runner_->runs, 0);

  // Poor upright and upside down, good turned a quarter: the search keeps the turned reading and
  // stops there (0, 180, 90).
  runner_->wide = poor_reading();
  runner_->tall = good_reading();
  auto doc = read(photo, Slot::Loaded);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->format, "image");
  EXPECT_EQ(doc->source, read::TextSource::Ocr);
  EXPECT_EQ(doc->paragraphs, kGoodParagraphs);
  // Two wide pictures got the poor answer and one tall picture the good one. A fourth run would
  // mean the search went on after a good reading.
  EXPECT_EQ(runner_->runs, 3);

  // The setting stays on for the rest of the test, so a check that needs good lines has to come
  // before it.
  runner_->answer_other = true;
  auto other = read(photo, Slot::Loaded);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "OCR 모델이 아니에요");
}

TEST_F(ReadDocument, APictureWhoseLinesStandUpsideDownIsReadOnceTurned) {
  const fs::path photo = dir_ / "거꾸로.png";
  ASSERT_TRUE(image::save_image(image::Image::filled(300, 200, image::PixelFormat::Rgb8, {255, 255, 255, 0})->view(), photo));
  runner_->wide = good_reading();
  runner_->upside_down = true;
  auto doc = read(photo, Slot::Loaded);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->paragraphs, kGoodParagraphs);
  // Once the first look has found the lines upside down, the turned picture goes straight to run.
  // A second look would have raised this to 2.
  EXPECT_EQ(runner_->looks, 1);
  EXPECT_EQ(runner_->runs, 1);  // the half turn alone, not the page as it stands first
}

// ---- PDF ---------------------------------------------------------------------------------------

// Points the temporary folder at a test's own folder while it lives, so work folders can be seen.
class TempFolderAt {
 public:
  // The old value is copied into a string first, because setenv may do away with the text getenv
  // points to. The variable belongs to the whole process, so whatever asks for the temporary
  // folder in the meantime is sent here too.
  explicit TempFolderAt(const fs::path& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    fs::create_directories(folder);
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  // A variable that was not set before is removed again; setting it to an empty string would leave
  // a different environment behind.
  ~TempFolderAt() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  // A copy would put the old value back when it ended, while the first object was still in use.
  TempFolderAt(const TempFolderAt&) = delete;
  TempFolderAt& operator=(const TempFolderAt&) = delete;

 private:
  std::optional<std::string> old_;
};

// Opening a folder that does not exist throws, so the folder must have been made first, as
// TempFolderAt does. An iterator equal to the end one has no entry to give.
bool folder_is_empty(const fs::path& folder) { return fs::directory_iterator(folder) == fs::directory_iterator(); }

TEST_F(ReadDocument, PdfTextLayersGiveEveryPageAfterItsMark) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << "libpdfium.so is not installed";
  // The object needs a name: an unnamed one would be destroyed at the end of this line and the
  // read would use the ordinary temporary folder.
  const TempFolderAt temp(dir_ / "tmp");
  auto doc = read(testing::pdf_fixture("three_pages.pdf"));
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->format, "pdf");
  EXPECT_EQ(doc->source, read::TextSource::Text);
  EXPECT_EQ(doc->paragraphs, (Paragraphs{"— 1쪽 —", "Page number 1 of three", "— 2쪽 —", "Page number 2 of three",
                                         "— 3쪽 —", "Page number 3 of three"}));
  // Checked while the variable still points here, after the read has returned, so a work folder
  // left behind would show.
  EXPECT_TRUE(folder_is_empty(dir_ / "tmp"));
  EXPECT_EQ(runner_->runs, 0);
}

// A reader that cannot read a page without text draws none: the first one ends the read, however
// many follow (ten thousand blank pages were drawn to be refused).
TEST_F(ReadDocument, ThousandsOfBlankPagesAreRefusedAtTheFirstWithinSeconds) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << "libpdfium.so is not installed";
  // Default pages hold no text, so page one already calls for the model. Two thousand of them make
  // drawing each page far too slow for the limit below.
  testing::save_test_pdf(dir_ / "blank.pdf", std::vector<testing::TestPdfPage>(2000));
  // Starting the engine first gives its process number and keeps the start itself out of the
  // measurement. The guard ends with the lambda, so the slot is no longer held when read uses it.
  const pid_t host = [&] {
    pdf::PdfEngineGuard guard = pdf::lock_pdfium(slot_);
    EXPECT_TRUE(pdf::ensure_pdfium_bound(guard, testing::repo_models_dir()));
    return guard.host().pid();
  }();
  // This is a running total for the engine's process, so the figure from before the read has to be
  // taken off afterwards.
  const double host_before = testing::cpu_seconds_of_process(host);
  // The result is assigned inside the measured lambda and needs some value until then. It starts
  // as a failure with its own text, so a read that never ran could not match the expected message.
  Result<read::TextDocument> doc = fail("not read");
  const double own = testing::cpu_seconds_of([&] { doc = read(dir_ / "blank.pdf"); });
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "스캔 PDF 는 글자 인식 모델이 있어야 읽어요 (위에서 모델 로드)");
  // Adds this process's time to what the engine's process gained, since pages would be drawn over
  // there. Processor time is used rather than the clock, so a busy machine does not make the test
  // fail.
  EXPECT_LT(own + testing::cpu_seconds_of_process(host) - host_before, 5.0);
}

TEST_F(ReadDocument, ScannedPdfPagesNeedTheModelAndLeaveNoWorkFolder) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << "libpdfium.so is not installed";
  const TempFolderAt temp(dir_ / "tmp");
  const std::string pdf = testing::pdf_fixture("typed_then_scanned.pdf");
  const struct {
    const char* name;
    Slot slot;
    const char* error;
  } refusals[] = {
      {"no slot", Slot::None, "스캔 PDF 는 글자 인식 모델이 있어야 읽어요 (위에서 모델 로드)"},
      {"empty slot", Slot::Empty, "글자 인식 모델이 없어요"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    // The first page has a text layer and could be read without a model, but a single page that
    // needs one refuses the whole document; no partial text is returned.
    auto doc = read(pdf, c.slot);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.error);
    EXPECT_TRUE(folder_is_empty(dir_ / "tmp"));
  }

  // Both shapes get the good answer, so the result does not depend on whether the scanned page is
  // wide or tall.
  runner_->wide = good_reading();
  runner_->tall = good_reading();
  auto doc = read(pdf, Slot::Loaded);
  ASSERT_TRUE(doc) << doc.error();
  // One page read by the model is enough to mark the whole document as Ocr, even though the first
  // page came from its text layer.
  EXPECT_EQ(doc->source, read::TextSource::Ocr);
  // The typed page shows its own single line and not the runner's two, so it was not sent to the
  // model. The runner's lines follow the mark of page 2.
  Paragraphs expected = {"— 1쪽 —", "Phone 010-1234-5678 for the order", "— 2쪽 —"};
  expected.insert(expected.end(), kGoodParagraphs.begin(), kGoodParagraphs.end());
  EXPECT_EQ(doc->paragraphs, expected);
  EXPECT_TRUE(folder_is_empty(dir_ / "tmp"));

  // A failed reading is removed as well.
  runner_->answer_other = true;
  auto failed = read(pdf, Slot::Loaded);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "OCR 모델이 아니에요");
  EXPECT_TRUE(folder_is_empty(dir_ / "tmp"));
}

TEST_F(ReadDocument, AMissingPdfGivesTheRenderersText) {
  // Needed even though there is no file to open, because the text expected below is the renderer's
  // own and not one from the reader.
  if (!testing::pdfium_installed()) GTEST_SKIP() << "libpdfium.so is not installed";
  auto doc = read(dir_ / "none.pdf");
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), pdf::kFileNotFound);
}

}  // namespace
}  // namespace velmora
