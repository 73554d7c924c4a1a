// One phone upload from body bytes to ledger records, with the fake model, a test database and a
// fixed clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/model_category.hpp"
#include "engine/model_output.hpp"
#include "engine/model_runner.hpp"
#include "engine/ocr.hpp"
#include "ledger/ledger.hpp"
#include "pdf/pdf.hpp"
#include "phone/phone.hpp"
#include "support/command_probe.hpp"
#include "support/exif_tags.hpp"
#include "support/fake_model.hpp"
#include "support/fixed_clock.hpp"
#include "support/history_db.hpp"
#include "support/ocr_fixtures.hpp"
#include "support/page_contract.hpp"
#include "support/peak_memory.hpp"
#include "support/real_models.hpp"
#include "support/temp_dir.hpp"

namespace velmora::phone {
namespace {

namespace fs = std::filesystem;
using engine::ModelCategory;
using records::OcrLine;
using image::Image;
using image::PixelFormat;
using json::Json;
using testing::FakeModel;

// Sends body bytes through process_phone_upload and then looks at each place an upload leaves a
// trace: the reply, the ledger records, the evidence file, the inbox directory and the
// "phone-item" event. The fixture owns the database, the fake model and the event sink, and builds
// a new environment around them for each upload, so a second upload in the same test meets the
// records of the first. Pictures are drawn in code, with grey values chosen to set off one quality
// rule at a time. The clock stands at noon on 9 March 2024, which is where the 03-09 in file names
// and the date filled in for a missing one come from.
const testing::FixedClock kClock(testing::local_noon(2024, 3, 9));

engine::ModelOutput reading(const std::vector<std::string>& texts) {
  std::vector<OcrLine> lines;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const float y = 0.05f + 0.08f * static_cast<float>(i);
    lines.push_back({texts[i], 0.95f, 0.1f, y, 0.9f, y + 0.05f});
  }
  engine::OcrOutput out;
  // Must come before the move below, which empties `lines`.
  out.text = engine::join_ocr_lines(lines);
  out.confidence = 0.95f;
  out.lines = std::move(lines);
  return out;
}

// Squares of 8 pixels in two grey values: sharp, with the mean halfway between them.
Image checkerboard(std::uint32_t w, std::uint32_t h, std::uint8_t dark, std::uint8_t light) {
  Image img = *Image::filled(w, h, PixelFormat::Rgb8, {light, light, light, 0});
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The square at the top left is dark and its right neighbour light; the stretch test relies
      // on this when it looks at single pixels.
      if ((x / 8 + y / 8) % 2 == 0) std::fill_n(img.row(y) + x * 3, 3, dark);
    }
  }
  return img;
}

std::vector<std::uint8_t> jpeg_of(const Image& picture) { return *image::encode_jpeg(picture.view(), 95); }

// A small JPEG whose frame header claims `width` x `height`, followed by `padding` bytes after its end.
std::vector<std::uint8_t> jpeg_claiming(std::uint16_t width, std::uint16_t height, std::size_t padding) {
  std::vector<std::uint8_t> bytes = jpeg_of(checkerboard(16, 16, 0, 255));
  for (std::size_t i = 0; i + 9 < bytes.size(); ++i) {
    // FF C0 starts the frame header of a baseline JPEG. Two bytes of length and one of precision
    // follow, then height and width, high byte first, at offsets 5 to 8. A width of 6600 becomes
    // 0x19, 0xC8. The loop bound keeps offset 8 inside the buffer.
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
      bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
      break;
    }
  }
  // Zeros after the end of the picture raise the size of the body without changing what the header
  // claims.
  bytes.resize(bytes.size() + padding, 0);
  return bytes;
}

// A file that can't be opened gives an empty vector, so the comparisons with a body that was sent
// would fail.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `dir_` is declared first and so destroyed last, after the database that has its file inside it.
class PhoneUpload : public ::testing::Test {
 protected:
  PhoneUpload() { history_.db.emplace(testing::open_test_db(dir_ / "ledger.db")); }

  // Puts the environment together from the fixture's members. With `with_model` false the model
  // lookup gives null, as when nothing is loaded.
  UploadEnv env(bool with_model = true) {
    return UploadEnv{
        [this, with_model]() -> std::shared_ptr<const engine::ModelRunner> {
          if (!with_model) return nullptr;
          // The deleter does nothing because model_ is a member of the fixture; the default one
          // would try to delete it.
          return std::shared_ptr<const engine::ModelRunner>(&model_, [](const engine::ModelRunner*) {});
        },
        history_,
        dir_ / "data",
        [this] { return std::optional<fs::path>(dir_ / "storage"); },
        pdf::PdfEnv{pdf_slot_, passwords_, VELMORA_REPO_MODELS_DIR},
        kClock,
        sink_,
        gate_,
    };
  }

  std::vector<ledger::LedgerRecord> records() {
    // The guard has to stay alive while the list is read; it is released after the result has been
    // built.
    auto guard = db::lock_history(history_);
    return *ledger::list_records(guard->db());
  }

  bool inbox_empty() {
    std::error_code ec;
    // is_empty gives false on an error, so a true answer also proves that the directory exists.
    return fs::is_empty(dir_ / "data" / "phone-inbox", ec);
  }

  testing::TempDir dir_;
  FakeModel model_{ModelCategory::Ocr};
  db::HistorySlot history_;
  pdf::PdfEngineSlot pdf_slot_;
  pdf::PdfPasswords passwords_;
  testing::CaptureSink sink_;
  std::counting_semaphore<2> gate_{2};
};

TEST(PhoneQualityTip, JudgesSharpnessThenBrightness) {
  struct Case {
    std::string name;
    Image picture;
    std::string_view tip;
  };
  // The flat grey has medium brightness, so lack of sharpness is all that can be wrong with it.
  // The boards have sharp edges and differ in their mean: 40 for dark, 240 for glare and about 127
  // for the good one.
  const std::vector<Case> cases = {
      {"blurred (flat)", *Image::filled(320, 240, PixelFormat::Rgb8, {128, 128, 128, 0}), kTipBlurred},
      {"dark", checkerboard(320, 240, 0, 80), kTipDark},
      {"glare", checkerboard(320, 240, 225, 255), kTipGlare},
      {"sharp", checkerboard(320, 240, 0, 255), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quality_tip(c.picture.view()), c.tip);
  }
}

TEST(PhoneQualityTip, StretchesOnlyFaintPictures) {
  // The picture already spans 0 to 255, so there is nothing to stretch and no copy is made.
  EXPECT_FALSE(stretch_faint_contrast(checkerboard(200, 200, 0, 255).view()));
  const auto stretched = stretch_faint_contrast(checkerboard(200, 200, 100, 160).view());
  ASSERT_TRUE(stretched);
  EXPECT_EQ(stretched->format(), PixelFormat::Rgb8);
  // 100 maps to 0 and 160 to 255 (255 / 60 x 60 in single precision, truncated).
  EXPECT_EQ(stretched->row(0)[0], 0);
  // Byte 24 is the ninth pixel, the first of the light square.
  EXPECT_EQ(stretched->row(0)[8 * 3], 255);
}

TEST_F(PhoneUpload, SavesAPictureWithEvidenceAndAnswersItsFields) {
  model_.answer_otherwise(reading({"영수증", "상호: 카페 온새미로", "거래일자: 2024-03-05", "합계: 20,500원"}));
  const auto body = jpeg_of(checkerboard(400, 300, 0, 255));
  const PhoneReply reply = process_phone_upload(env(), body, false);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.count, 1u);
  EXPECT_EQ(reply.doc_date, "2024-03-05");
  EXPECT_EQ(reply.total, 20500);
  EXPECT_EQ(reply.tip, "");
  const auto saved = records();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].memo, "휴대폰으로 보냄");
  EXPECT_EQ(saved[0].fields.source, "phone");
  // Month and day come from the test's clock, not from the receipt, which is dated 03-05.
  EXPECT_TRUE(saved[0].file_name.starts_with("휴대폰 03-09 "));
  ASSERT_FALSE(saved[0].fields.evidence_path.empty());
  // The evidence is byte for byte what the phone sent.
  EXPECT_EQ(file_bytes(saved[0].fields.evidence_path), body);  // the staging file, not a copy of it
  EXPECT_TRUE(inbox_empty());
  EXPECT_EQ(fs::status(dir_ / "data" / "phone-inbox").permissions() & fs::perms::all, fs::perms::owner_all)
      << "the inbox is the user's alone";
  const auto events = sink_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "phone-item");
  const Json payload = Json::parse(events[0].second);
  std::vector<std::string> keys;
  for (const auto& [k, v] : payload.items()) keys.push_back(k);
  // The order of the keys counts here; the next check holds the same list against the page's
  // contract.
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "count", "vendor", "total", "doc_date", "need_check", "error", "tip", "name"}));
  EXPECT_EQ(keys, testing::contract_event_keys("phone-item"));
}

TEST_F(PhoneUpload, ReadsAFaintPictureThroughItsStretchedCopy) {
  model_.answer_otherwise(reading({"영수증", "상호: 옅은가게", "거래일자: 2024-03-01", "합계: 5,000원"}));
  // 110 to 170 is a span of 60, the same as in the stretch test, so this picture counts as faint.
  const auto body = jpeg_of(checkerboard(400, 300, 110, 170));
  const PhoneReply reply = process_phone_upload(env(), body, false);
  ASSERT_TRUE(reply.ok) << reply.error;
  const auto runs = model_.received();
  ASSERT_EQ(runs.size(), 1u);
  // The model read the PNG copy (its signature), not the JPEG that was sent.
  EXPECT_TRUE(runs[0].starts_with("\x89PNG"));
  // Starts from the decoded JPEG and not from the drawn board, because compression may shift the
  // grey values a little.
  const auto stretched = stretch_faint_contrast(image::decode_image(body)->view());
  ASSERT_TRUE(stretched);
  EXPECT_EQ(testing::picture_key_of_bytes(runs[0]), testing::picture_key(stretched->view()));
  EXPECT_TRUE(inbox_empty());
}

TEST_F(PhoneUpload, ReadsAPhotoTurnedByItsExifTagUprightAlsoWhenFaint) {
  model_.answer_otherwise(reading({"영수증", "상호: 옅은가게", "거래일자: 2024-03-01", "합계: 5,000원"}));
  for (const bool faint : {false, true}) {
    // Orientation 6 asks for a quarter turn clockwise, so the stored 400 x 300 has to reach the
    // model as 300 x 400. The sharp picture goes first and the faint one, which takes the way
    // through the stretched copy, second.
    const auto body = testing::with_exif(jpeg_of(faint ? checkerboard(400, 300, 110, 170) : checkerboard(400, 300, 0, 255)), 6, false);
    process_phone_upload(env(), body, false);
  }
  const auto runs = model_.received();
  ASSERT_EQ(runs.size(), 2u);
  for (const std::string& run : runs) {
    // The fake model keeps its input as a string of raw bytes, which is decoded again here to see
    // the size the model was given.
    const auto seen = image::decode_image(std::span(reinterpret_cast<const std::uint8_t*>(run.data()), run.size()));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->width(), 300u);
    EXPECT_EQ(seen->height(), 400u);
  }
}

TEST_F(PhoneUpload, RefusesTheSameApprovalNumberTwice) {
  engine::OcrOutput invoice;
  invoice.lines = testing::read_ocr_fixture("etax_grid");
  invoice.text = engine::join_ocr_lines(invoice.lines);
  invoice.confidence = 0.95f;
  model_.answer_otherwise(invoice);
  const auto body = jpeg_of(checkerboard(400, 300, 0, 255));
  const PhoneReply first = process_phone_upload(env(), body, false);
  ASSERT_TRUE(first.ok) << first.error;
  // The duplicate check below means something only if an approval number was read from the first
  // upload.
  ASSERT_FALSE(records()[0].fields.approval_no.empty());
  const PhoneReply second = process_phone_upload(env(), body, false);
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.error, "이미 장부에 있는 세금계산서예요");
  EXPECT_EQ(second.count, 0u);
  // The refused upload left the ledger as it was.
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(PhoneUpload, APhotoOfNoiseIsNotEnteredAndANewPhotoOfAReceiptIsNamedByItsKind) {
  model_.answer_otherwise(reading({"~ ~ ·", "ㅡ ㅡ"}));
  const auto body = jpeg_of(checkerboard(400, 300, 0, 255));
  // Nothing is entered the first time, so the second try has to fail for the same reason and not
  // as a duplicate.
  for (int sent = 0; sent < 2; ++sent) {
    const PhoneReply reply = process_phone_upload(env(), body, false);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, kNoFieldRead) << "not a duplicate the second time either";
  }
  EXPECT_TRUE(records().empty());
  model_.answer_otherwise(reading({"영수증", "상호: 카페 온새미로", "거래일자: 2024-03-05", "합계: 20,500원"}));
  // The same bytes as the refused noise: those attempts left nothing behind that would block a
  // good reading.
  ASSERT_TRUE(process_phone_upload(env(), body, false).ok);
  EXPECT_EQ(process_phone_upload(env(), body, false).error, "이미 장부에 있는 영수증이에요");
  // The ending follows Korean grammar: 예요 after a vowel, as in 세금계산서 and 문서, and 이에요 after a final
  // consonant, as in 명함.
  EXPECT_EQ(already_in_ledger("세금계산서"), "이미 장부에 있는 세금계산서예요");
  EXPECT_EQ(already_in_ledger("명함"), "이미 장부에 있는 명함이에요");
  EXPECT_EQ(already_in_ledger("문서"), "이미 장부에 있는 문서예요");
}

TEST_F(PhoneUpload, PutsTodayForAMissingDateAndSaysSo) {
  model_.answer_otherwise(reading({"영수증", "상호: 날짜없는가게", "합계: 7,000원"}));
  const PhoneReply reply = process_phone_upload(env(), jpeg_of(checkerboard(400, 300, 0, 255)), false);
  ASSERT_TRUE(reply.ok) << reply.error;
  // The day of the clock, since the reading has no date line.
  EXPECT_EQ(reply.doc_date, "2024-03-09");
  const auto saved = records();
  ASSERT_EQ(saved.size(), 1u);
  const auto& f = saved[0].fields;
  // The filled-in date is also marked as doubtful in the saved record, not just in the reply to
  // the phone.
  EXPECT_NE(std::find(f.low_confidence.begin(), f.low_confidence.end(), "doc_date"), f.low_confidence.end());
  ASSERT_FALSE(f.warnings.empty());
  // The warning about the date comes last; others may stand before it.
  EXPECT_EQ(f.warnings.back(), "날짜를 못 읽어 보낸 날로 넣었어요. 확인해 주세요");
}

TEST_F(PhoneUpload, ABlurredPictureIsSavedAsBlurredWithTheTip) {
  model_.answer_otherwise(reading({"영수증", "상호: 흐린가게", "거래일자: 2024-03-02", "합계: 3,000원"}));
  // One flat grey has no edges at all. The upload is still saved: bad quality adds a tip and does
  // not refuse the picture.
  const auto flat = *Image::filled(400, 300, PixelFormat::Rgb8, {128, 128, 128, 0});
  const PhoneReply reply = process_phone_upload(env(), jpeg_of(flat), false);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.tip, kTipBlurred);
  EXPECT_EQ(records()[0].fields.quality, "흐림");
}

TEST_F(PhoneUpload, ErrorsComeBackAsRepliesWithTheirEvent) {
  struct Case {
    std::string name;
    bool with_model;
    bool with_db;
    std::vector<std::uint8_t> body;
    std::string error;
  };
  const auto good = jpeg_of(checkerboard(64, 64, 0, 255));
  // The length 12 is given because the text begins with zero bytes, at which a plain C string
  // would end. The literal is split after \x18 so that the f of ftyp is not read as another hex
  // digit.
  const std::string heic = std::string("\0\0\0\x18" "ftypheic", 12) + std::string(40, '\0');
  const std::vector<Case> cases = {
      {"no model", false, true, good, "PC 에서 OCR 모델을 먼저 로드해 주세요"},
      {"no database", true, false, good, "PC 에서 장부 DB 를 먼저 연결해 주세요"},
      {"heic", true, true, std::vector<std::uint8_t>(heic.begin(), heic.end()), "사진을 읽지 못했어요"},
      {"garbage", true, true, {1, 2, 3}, "사진을 읽지 못했어요"},
  };
  std::size_t events = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the database away for this one case; it is opened again on the same file at the end of
    // the loop body.
    if (!c.with_db) history_.db.reset();
    const PhoneReply reply = process_phone_upload(env(c.with_model), c.body, false, "IMG_1.HEIC");
    // The failure names the file, for the PC's list as for the phone's.
    EXPECT_EQ(json::dump(phone_reply_to_json(reply)),
              R"j({"ok":false,"count":0,"vendor":"","total":null,"doc_date":"","need_check":false,"error":")j" + c.error +
                  R"j(","tip":"","name":"IMG_1.HEIC"})j");
    // Exactly one more event for each failure, neither none nor two.
    ASSERT_EQ(sink_.events().size(), ++events);
    EXPECT_EQ(sink_.events().back().first, "phone-item");
    EXPECT_EQ(Json::parse(sink_.events().back().second).at("name"), "IMG_1.HEIC");
    if (!c.with_db) history_.db.emplace(testing::open_test_db(dir_ / "ledger.db"));
  }
  // All four uploads failed before the model was asked to read anything.
  EXPECT_EQ(model_.run_count(), 0u);
}

TEST_F(PhoneUpload, APictureLargerThanItsBytesCanHoldIsRefusedBeforeDecoding) {
  // With a good reading ready, a picture that slipped through would be saved and caught by the
  // checks at the end.
  model_.answer_otherwise(reading({"영수증", "상호: 큰가게", "거래일자: 2024-03-05", "합계: 1,000원"}));
  struct Case {
    std::string name;
    std::vector<std::uint8_t> body;
  };
  // Each case meets one of the two limits. 6600 x 6000 is 39.6 MP, but its 825 x 750 blocks need
  // at least 77344 bytes at one bit each. 8000 x 5001 is 40.008 MP; its 626000 blocks need 78250
  // bytes, which the 200000 bytes of padding cover, so the pixel count alone refuses it.
  const std::vector<Case> cases = {
      // Under 40 MP, but a few hundred bytes cannot carry one bit for each of its 8 x 8 blocks.
      {"6600 x 6000 in a few hundred bytes", jpeg_claiming(6600, 6000, 0)},
      {"over 40 MP by its header", jpeg_claiming(8000, 5001, 200'000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created after the bodies were built, just ahead of the call it is meant to measure.
    const testing::PeakMemory memory;
    const PhoneReply reply = process_phone_upload(env(), c.body, false);
    EXPECT_EQ(reply.error, "사진을 읽지 못했어요");
    // Decoding 39.6 MP at three bytes a pixel would take about 113 MiB, so staying within 16 MiB
    // shows that it did not happen.
    EXPECT_LE(memory.rise_kib(), 16u * 1024);
  }
  EXPECT_EQ(model_.run_count(), 0u);
  EXPECT_TRUE(records().empty());
}

TEST_F(PhoneUpload, AThreePagePdfGivesARecordPerPage) {
  // Skips the test on a machine without the PDF library, which is looked up in the repository's
  // models directory.
  if (!testing::real_file_present(pdf::pdfium_library_path(VELMORA_REPO_MODELS_DIR))) GTEST_SKIP() << "no PDF engine";
  const auto body = file_bytes(fs::path(VELMORA_FIXTURES_DIR) / "pdf" / "receipt3.pdf");
  const PhoneReply reply = process_phone_upload(env(), body, true);
  ASSERT_TRUE(reply.ok) << reply.error;
  EXPECT_EQ(reply.count, 3u);
  // Page 3 has another vendor, as checked below, so the reply does not describe the last page.
  EXPECT_EQ(reply.vendor, "카페 온새미로");
  EXPECT_EQ(reply.total, 20500);
  const auto saved = records();  // newest first
  ASSERT_EQ(saved.size(), 3u);
  // With the newest first, page 1 is the last element.
  EXPECT_TRUE(saved[2].file_name.starts_with("휴대폰 PDF 03-09 ")) << saved[2].file_name;
  EXPECT_TRUE(saved[2].file_name.ends_with(" #p1"));
  EXPECT_TRUE(saved[1].file_name.ends_with(" #p2"));
  EXPECT_TRUE(saved[0].file_name.ends_with(" #p3"));
  EXPECT_EQ(saved[0].fields.vendor, "늘봄식당");
  EXPECT_FALSE(reply.need_check) << json::dump(Json(saved[2].fields.suspects));
  EXPECT_TRUE(inbox_empty());
  // One evidence copy of the upload, shared by its pages' records.
  ASSERT_FALSE(saved[2].fields.evidence_path.empty());
  EXPECT_EQ(saved[1].fields.evidence_path, saved[2].fields.evidence_path);
  EXPECT_EQ(saved[0].fields.evidence_path, saved[2].fields.evidence_path);
  EXPECT_EQ(file_bytes(saved[2].fields.evidence_path), body);
  std::size_t copies = 0;
  // Counts regular files at any depth, so a second copy in another subdirectory would show.
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "storage")) copies += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(copies, 1u);
}

}  // namespace
}  // namespace velmora::phone
