// The folder watch, one pass at a time, with the fake model, a test database and a clock the test
// sets; and its three commands.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/model_category.hpp"
#include "engine/model_output.hpp"
#include "engine/model_runner.hpp"
#include "engine/session_builder.hpp"
#include "ledger/ledger.hpp"
#include "ledger/watch.hpp"
#include "support/command_probe.hpp"
#include "support/fake_model.hpp"
#include "support/fixed_clock.hpp"
#include "support/history_db.hpp"
#include "support/ocr_fixtures.hpp"
#include "support/page_contract.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace velmora::ledger {
namespace {

namespace fs = std::filesystem;
using engine::ModelCategory;
using json::Json;
using testing::FakeModel;

// struct tm counts years from 1900 and months from 0, so 2024 and 3 go in as 124 and 2. The result
// is local time, like the 14:15:02 the tests expect in the lines.
timeutil::SystemTime local_time(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Leaves it to mktime to work out whether daylight saving time holds on that day; a fixed 0 or 1
  // could shift the hour.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

void write_file(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// An e-tax invoice the import reads: one record.
void copy_invoice(const fs::path& to) { fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "einvoice" / "sale.xml", to); }

std::string picture_bytes(std::uint8_t grey = 200) {
  const auto img = image::Image::filled(64, 48, image::PixelFormat::Rgb8, {grey, grey, grey, 0});
  const auto png = image::encode_png(img->view());
  return std::string(png->begin(), png->end());
}

// Drives the watch by hand. pass() runs it once over the folder with services built anew, while
// what must last between passes stays in members: the sizes seen in watch_, the counts and lines
// in shared_. Tests call pass() once to have a file's size noted and again to have the file taken.
class FolderWatch : public ::testing::Test {
 protected:
  FolderWatch() {
    // The ledger and the storage folder lie beside the watched folder, not in it, so the watch
    // does not come across its own output.
    fs::create_directories(watched_);
    history_.db.emplace(testing::open_test_db(dir_ / "ledger.db"));
    model_.answer_otherwise(testing::receipt_reading());
    shared_.status.dir = watched_.string();
  }

  WatchServices services() {
    return WatchServices{
        [this]() -> std::shared_ptr<const engine::ModelRunner> {
          if (!with_model_) return nullptr;
          // The deleter does nothing because the fixture owns model_ as a member; the default one
          // would call delete on it.
          return std::shared_ptr<const engine::ModelRunner>(&model_, [](const engine::ModelRunner*) {});
        },
        history_,
        pdf::PdfEnv{pdf_slot_, passwords_, VELMORA_REPO_MODELS_DIR},
        [this] { return std::optional<fs::path>(dir_ / "storage"); },
        TaxInvoiceImportEnv{[] { return std::string(); }, [this] { return Result<fs::path>(dir_ / "storage"); },
                            history_, import_lock_, clock_},
        clock_,
        sink_,
    };
  }
  // True when the pass dealt with a file, whether it went to the ledger or to the failed folder.
  bool pass() { return watch_.run(services(), shared_); }
  std::vector<LedgerRecord> records() {
    auto guard = db::lock_history(history_);
    return *list_records(guard->db());
  }
  std::size_t update_count() {
    std::size_t n = 0;
    for (const auto& e : sink_.events()) n += e.first == "watch-update" ? 1 : 0;
    return n;
  }

  // Members are built in this order: dir_ first, then watched_ inside it, and watch_ from watched_
  // at the end. Destruction runs in reverse, so the folder goes last.
  testing::TempDir dir_;
  fs::path watched_ = dir_ / "scan";
  FakeModel model_{ModelCategory::Ocr};
  bool with_model_ = true;
  db::HistorySlot history_;
  pdf::PdfEngineSlot pdf_slot_;
  pdf::PdfPasswords passwords_;
  testing::SetClock clock_{local_time(2024, 3, 5, 14, 15, 2)};
  testing::CaptureSink sink_;
  std::mutex import_lock_;
  SharedWatchStatus shared_;
  WatchPass watch_{watched_};
};

// A file is taken when two passes in a row see the same size. Here the passes see 4 bytes, then
// the larger invoice, then the same again, and the third takes it. empty.xml keeps its size of 0
// through all four passes and is still left alone.
TEST_F(FolderWatch, TakesAFileOnceItsSizeHeldStillAndNeverAnEmptyOne) {
  write_file(watched_ / "a.xml", "<x/>");
  write_file(watched_ / "empty.xml", "");
  EXPECT_FALSE(pass());  // first sight
  fs::remove(watched_ / "a.xml");
  copy_invoice(watched_ / "a.xml");
  EXPECT_FALSE(pass());  // grew
  EXPECT_TRUE(pass());   // held still
  EXPECT_EQ(records().size(), 1u);
  EXPECT_TRUE(fs::exists(watched_ / "처리완료" / "a.xml"));
  EXPECT_EQ(shared_.snapshot().recent[0], "14:15:02 ✓ a.xml → 장부 1건");
  EXPECT_FALSE(pass());
  EXPECT_TRUE(fs::exists(watched_ / "empty.xml"));
  EXPECT_EQ(records().size(), 1u);
}

TEST_F(FolderWatch, StoresPicturesWithEvidenceAndLeavesOtherEntriesAlone) {
  write_file(watched_ / "RECEIPT.JPG", picture_bytes());
  write_file(watched_ / "scan.tiff", "tiff");
  write_file(watched_ / "note.txt", "text");
  // A folder, and below it a symbolic link, with picture names: the name alone does not make an
  // entry a picture to take.
  fs::create_directories(watched_ / "folder.jpg");
  write_file(dir_ / "outside.png", picture_bytes());
  fs::create_symlink(dir_ / "outside.png", watched_ / "link.png");
  pass();
  ASSERT_TRUE(pass());
  const auto saved = records();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].file_name, "RECEIPT.JPG");
  EXPECT_EQ(saved[0].memo, "폴더 감시 자동 등록");
  EXPECT_FALSE(saved[0].fields.evidence_path.empty());
  EXPECT_TRUE(fs::exists(watched_ / "처리완료" / "RECEIPT.JPG"));
  for (const char* left : {"scan.tiff", "note.txt", "folder.jpg", "link.png"}) {
    SCOPED_TRACE(left);
    // symlink_status looks at the link itself; exists() on the path would follow it to
    // outside.png.
    EXPECT_TRUE(fs::exists(fs::symlink_status(watched_ / left)));
  }
  const WatchStatus status = shared_.snapshot();
  EXPECT_EQ(status.processed, 1u);
  ASSERT_EQ(status.recent.size(), 1u);
  EXPECT_EQ(status.recent[0], "14:15:02 ✓ RECEIPT.JPG → 장부 1건");
  EXPECT_EQ(json::dump(watch_status_to_json(status)),
            R"j({"running":true,"dir":")j" + watched_.string() +
                R"j(","publish_dir":null,"processed":1,"failed":0,"blocked":"","recent":["14:15:02 ✓ RECEIPT.JPG → 장부 1건"]})j");
}

TEST_F(FolderWatch, WaitsWithOneEventPerBlockedReason) {
  write_file(watched_ / "r.png", picture_bytes());
  with_model_ = false;
  // Ten passes with the same reason give one event. A new reason gives the second, and taking the
  // file at last the third.
  for (int i = 0; i < 10; ++i) pass();
  EXPECT_EQ(update_count(), 1u);
  EXPECT_EQ(shared_.snapshot().blocked, "OCR 모델이 로드되지 않아 대기 중입니다. 상단에서 OCR 모델을 로드하세요.");
  with_model_ = true;
  history_.db.reset();
  for (int i = 0; i < 10; ++i) pass();
  EXPECT_EQ(update_count(), 2u);
  EXPECT_EQ(shared_.snapshot().blocked, "DB 가 연결되지 않아 대기 중입니다. 장부 화면에서 DB 를 연결하세요.");
  EXPECT_TRUE(fs::exists(watched_ / "r.png"));
  history_.db.emplace(testing::open_test_db(dir_ / "ledger.db"));
  EXPECT_TRUE(pass());  // the file stayed in the size map: taken at once
  EXPECT_EQ(shared_.snapshot().blocked, "");
  EXPECT_EQ(update_count(), 3u);
  const Json last = Json::parse(sink_.events().back().second);
  std::vector<std::string> keys;
  for (const auto& [k, v] : last.items()) keys.push_back(k);
  EXPECT_EQ(keys, testing::contract_event_keys("watch-update"));
}

TEST_F(FolderWatch, FailsASpreadsheetThatIsNoHometaxList) {
  write_file(watched_ / "list.xlsx", "not a workbook");
  pass();
  // True although nothing was stored: a failed file counts as handled and is moved to 실패, so it
  // does not come up again.
  ASSERT_TRUE(pass());
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(fs::exists(watched_ / "실패" / "list.xlsx"));
  const WatchStatus status = shared_.snapshot();
  EXPECT_EQ(status.failed, 1u);
  EXPECT_EQ(status.recent[0], "14:15:02 ✗ list.xlsx — 세금계산서 XML·홈택스 목록 엑셀이 아닙니다");
}

TEST_F(FolderWatch, APictureInWhichNothingIsReadGoesToFailedWithASentence) {
  // One line of marks with no field to find in it. It replaces the receipt the fixture's model
  // otherwise answers with.
  engine::OcrOutput noise;
  noise.lines = {{"~ ~ ·", 0.4f, 0.1f, 0.1f, 0.5f, 0.2f}};
  noise.text = engine::join_ocr_lines(noise.lines);
  noise.confidence = 0.4f;
  model_.answer_otherwise(noise);
  write_file(watched_ / "noise.png", picture_bytes());
  pass();
  ASSERT_TRUE(pass());
  EXPECT_TRUE(records().empty());
  EXPECT_TRUE(fs::exists(watched_ / "실패" / "noise.png"));
  EXPECT_EQ(shared_.snapshot().recent[0], "14:15:02 ✗ noise.png — 읽을 수 있는 칸이 없어 장부에 넣지 않았습니다");
}

TEST_F(FolderWatch, HandlesAFileOnceWhenItCannotBeMoved) {
  // A plain file under the folder's name keeps the folder from being made, so the move fails
  // although the record is stored.
  write_file(watched_ / "처리완료", "a file where the folder should be");
  write_file(watched_ / "r.png", picture_bytes());
  pass();
  ASSERT_TRUE(pass());
  // r.png still lies in the watched folder with an unchanged size. One record and one line after
  // six more passes show that it is remembered as done.
  for (int i = 0; i < 6; ++i) pass();
  EXPECT_EQ(records().size(), 1u);
  const WatchStatus status = shared_.snapshot();
  ASSERT_EQ(status.recent.size(), 1u);
  EXPECT_TRUE(status.recent[0].starts_with("14:15:02 ✓ r.png → 장부 1건 (이동 실패: 폴더 생성 실패: ")) << status.recent[0];
}

TEST_F(FolderWatch, FilesItCouldNotMoveStayOutOfLaterWatchesOfTheFolder) {
  // The state file carries the files that could not be moved from one watch to the next. It lies
  // outside the watched folder.
  const fs::path state = watch_state_file(dir_ / "data" / "watch", watched_);
  write_file(watched_ / "처리완료", "a file where the folder should be");
  write_file(watched_ / "실패", "and another");
  write_file(watched_ / "r.png", picture_bytes());
  write_file(watched_ / "bad.xlsx", "no workbook");
  {
    // The inner block ends the first watch, so that the later ones know of its files through the
    // state file alone.
    WatchPass first{watched_, state};
    first.run(services(), shared_);
    ASSERT_TRUE(first.run(services(), shared_));
  }
  EXPECT_EQ(records().size(), 1u);
  ASSERT_TRUE(fs::exists(state));
  for (const char* label : {"a new watch of the folder", "and the one after"}) {
    SCOPED_TRACE(label);
    WatchPass later{watched_, state};
    // Two passes would be enough to take a file whose size holds still, so three without a result
    // show that both files are left out.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(later.run(services(), shared_));
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(shared_.snapshot().failed, 1u);
  }
  // A changed file is new again, and a removed one leaves the state file.
  write_file(watched_ / "r.png", picture_bytes() + "changed");
  fs::remove(watched_ / "bad.xlsx");
  WatchPass after_change{watched_, state};
  after_change.run(services(), shared_);
  EXPECT_TRUE(after_change.run(services(), shared_));
  EXPECT_EQ(records().size(), 2u);
  const Json kept = Json::parse(testing::read_text_file(state));
  // bad.xlsx is gone from the folder and from the state. r.png was taken again after its change
  // but still cannot be moved, so its entry stays.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["name"], "r.png");
}

TEST(MoveNoReplace, NeverReplacesATakenNameByEitherMethod) {
  // Both ways must behave alike: a plain POSIX rename would replace the target, so a taken name
  // has to come back as EEXIST with both files untouched.
  for (const MoveMethod method : {MoveMethod::kRename, MoveMethod::kLink}) {
    SCOPED_TRACE(method == MoveMethod::kRename ? "rename" : "link and unlink");
    testing::TempDir dir;
    write_file(dir / "a.jpg", "a");
    write_file(dir / "taken.jpg", "taken");
    EXPECT_EQ(move_no_replace(dir / "a.jpg", dir / "taken.jpg", method), EEXIST);
    EXPECT_EQ(testing::read_text_file(dir / "a.jpg"), "a");
    EXPECT_EQ(testing::read_text_file(dir / "taken.jpg"), "taken");
    EXPECT_EQ(move_no_replace(dir / "a.jpg", dir / "free.jpg", method), 0);
    EXPECT_FALSE(fs::exists(dir / "a.jpg"));
    EXPECT_EQ(testing::read_text_file(dir / "free.jpg"), "a");
    // Linking gives the file a second name for a moment; a count of 1 shows that the old one was
    // removed.
    EXPECT_EQ(fs::hard_link_count(dir / "free.jpg"), 1u);
    EXPECT_EQ(move_no_replace(dir / "gone.jpg", dir / "other.jpg", method), ENOENT);
  }
}

TEST_F(FolderWatch, KeepsTheNewestThirtyLines) {
  for (int i = 0; i < 31; ++i) write_file(watched_ / fmt::format("{:02}.png", i), picture_bytes() + std::to_string(i));
  // directory_iterator promises no order, so the test reads the order from the folder itself
  // instead of sorting the names.
  std::vector<std::string> order;  // the folder's listing order
  for (const auto& e : fs::directory_iterator(watched_)) order.push_back(e.path().filename().string());
  pass();
  ASSERT_TRUE(pass());
  const WatchStatus status = shared_.snapshot();
  EXPECT_EQ(status.processed, 31u);
  ASSERT_EQ(status.recent.size(), 30u);
  EXPECT_EQ(status.recent.front(), "14:15:02 ✓ " + order.back() + " → 장부 1건");
  // Newest first, and 31 - 30 = 1 line has dropped out: that of order[0], so the last one kept is
  // order[1].
  EXPECT_EQ(status.recent.back(), "14:15:02 ✓ " + order[1] + " → 장부 1건");
}

TEST_F(FolderWatch, RepublishesAfterAPassAndReportsAMissingFolder) {
  // A publish folder that does not exist gives a line of its own above the file's, costs the file
  // nothing, and is not created.
  shared_.status.publish_dir = (dir_ / "missing").string();
  copy_invoice(watched_ / "a.xml");
  pass();
  ASSERT_TRUE(pass());
  WatchStatus status = shared_.snapshot();
  ASSERT_EQ(status.recent.size(), 2u);
  EXPECT_TRUE(status.recent[0].starts_with("14:15:02 ✗ Excel·HTML 갱신 실패 — HTML 저장 실패: ")) << status.recent[0];
  EXPECT_EQ(status.recent[1], "14:15:02 ✓ a.xml → 장부 1건");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));

  const fs::path shared_folder = dir_ / "shared";
  fs::create_directories(shared_folder);
  shared_.status.publish_dir = shared_folder.string();
  write_file(watched_ / "r.png", picture_bytes());
  pass();
  ASSERT_TRUE(pass());
  EXPECT_TRUE(fs::exists(shared_folder / "장부.html"));
  EXPECT_TRUE(fs::exists(shared_folder / "장부.xlsx"));
  EXPECT_EQ(shared_.snapshot().recent[0], "14:15:02 ✓ r.png → 장부 1건");
}

TEST_F(FolderWatch, ClashingNamesGetTheTimeThenANumber) {
  fs::create_directories(watched_ / "처리완료");
  write_file(watched_ / "처리완료" / "scan.jpg", "old");
  write_file(watched_ / "scan.jpg", "one");
  // The first clash appends the date and time, 20240305_141502. The clock has not moved at the
  // second, so that name is taken too and gets _2.
  auto first = move_to_done(watched_ / "scan.jpg", "처리완료", clock_);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->filename(), "scan_20240305_141502.jpg");
  write_file(watched_ / "scan.jpg", "two");
  auto second = move_to_done(watched_ / "scan.jpg", "처리완료", clock_);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->filename(), "scan_20240305_141502_2.jpg");
  EXPECT_EQ(testing::read_text_file(watched_ / "처리완료" / "scan.jpg"), "old");
  EXPECT_EQ(testing::read_text_file(*first), "one");
}

TEST_F(FolderWatch, APdfPageWithoutFieldsFailsTheWholeFile) {
  const fs::path p1 = dir_ / "p1.png", p2 = dir_ / "p2.png", p3 = dir_ / "p3.png";
  // Each page its own picture, so the model can answer one of them alone.
  std::uint8_t grey = 100;
  for (const auto& p : {p1, p2, p3}) write_file(p, picture_bytes(grey++));
  FakeModel detector(ModelCategory::ObjectDetection);
  const RecordSource detection{detector, pdf::PdfEnv{pdf_slot_, passwords_, VELMORA_REPO_MODELS_DIR}, clock_};
  const std::vector<std::string> pages = {p1.string(), p2.string(), p3.string()};
  auto none = pdf_pages_to_records(detection, pages, "스캔.pdf");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "OCR 결과가 아닙니다 (OCR 모델을 로드하세요).");
  model_.answer_file(p2, engine::EngineError{engine::EngineErrorKind::Config, "둘째 쪽 실패"});
  const RecordSource ocr{model_, pdf::PdfEnv{pdf_slot_, passwords_, VELMORA_REPO_MODELS_DIR}, clock_};
  auto second_fails = pdf_pages_to_records(ocr, pages, "스캔.pdf");
  ASSERT_FALSE(second_fails);
  // Page 1 and the failing page 2 make two runs. The record of page 1 is not handed out, since the
  // file succeeds or fails as a whole.
  EXPECT_EQ(model_.run_count(), 2u);  // the third page is never read
  // The first page alone succeeds, labelled with the file's name and a page number that starts at
  // 1.
  auto all = pdf_pages_to_records(ocr, std::span(pages).first(1), "스캔.pdf");
  ASSERT_TRUE(all);
  EXPECT_EQ((*all)[0].label, "스캔.pdf#p1");
  EXPECT_EQ((*all)[0].page, 1u);
}

TEST(WatchCommands, AnswerNullWithoutAWatchAndRefuseAMissingFolder) {
  testing::TestApp app;
  EXPECT_EQ(app.value("watch_stop", Json::object()), Json(nullptr));
  EXPECT_EQ(app.value("watch_status", Json::object()), Json(nullptr));
  const std::string missing = (app.dir() / "none").string();
  EXPECT_EQ(app.error("watch_start", Json{{"dir", missing}}), "폴더가 없습니다: " + missing);
  fs::create_directories(app.dir() / "scan");
  const Json started = app.value("watch_start", Json{{"dir", (app.dir() / "scan").string()}, {"publishDir", nullptr}});
  EXPECT_EQ(json::dump(started), R"j({"running":true,"dir":")j" + (app.dir() / "scan").string() +
                                     R"j(","publish_dir":null,"processed":0,"failed":0,"blocked":"","recent":[]})j");
  EXPECT_EQ(app.value("watch_status", Json::object()).at("running"), true);
  // The reply to the stop is a status with running set to false; after it there is no watch, so
  // status and a second stop answer null again.
  const Json stopped = app.value("watch_stop", Json::object());
  EXPECT_EQ(stopped.at("running"), false);
  EXPECT_EQ(app.value("watch_status", Json::object()), Json(nullptr));
  EXPECT_EQ(app.value("watch_stop", Json::object()), Json(nullptr));
}

}  // namespace
}  // namespace velmora::ledger
