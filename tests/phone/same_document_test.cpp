// One document reaching the ledger by every door (the workspace's save, the folder watch, the
// phone) is entered once; another file of the same paper is another document.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/db.hpp"
#include "engine/model_category.hpp"
#include "engine/model_runner.hpp"
#include "ledger/ledger.hpp"
#include "ledger/watch.hpp"
#include "pdf/pdf_support.hpp"
#include "phone/phone.hpp"
#include "support/command_probe.hpp"
#include "support/fake_model.hpp"
#include "support/fixed_clock.hpp"
#include "support/history_db.hpp"
#include "support/ocr_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace velmora::phone {
namespace {

namespace fs = std::filesystem;
using json::Json;

// A sharp picture whose squares have the given dark value: each value another file.
std::vector<std::uint8_t> photo(std::uint8_t dark) {
  image::Image img = *image::Image::filled(320, 240, image::PixelFormat::Rgb8, {255, 255, 255, 0});
  for (std::uint32_t y = 0; y < 240; ++y) {
    for (std::uint32_t x = 0; x < 320; ++x) {
      if ((x / 8 + y / 8) % 2 == 0) std::fill_n(img.row(y) + x * 3, 3, dark);
    }
  }
  return *image::encode_jpeg(img.view(), 95);
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The three doors over one database: the workspace's command, a watch pass, a phone upload.
class SameDocument : public ::testing::Test {
 protected:
  SameDocument() {
    db::install_history_db(history(), testing::open_test_db(app_.dir() / "ledger.db"));
    model_.answer_otherwise(testing::receipt_reading());
    fs::create_directories(watched_);
  }

  db::HistorySlot& history() { return app_.context().features.get<db::HistorySlot>(); }

  // The workspace page's save of a recognised file: the error text, or empty when it saved.
  std::string workspace_save(const std::string& source) {
    const Json record = {{"id", 0}, {"file_name", fs::path(source).filename().string()}, {"doc_type", "영수증"},
                         {"vendor", "카페 온새미로"}, {"total_amount", 20500}, {"doc_date", "2024-03-05"}};
    const app::CommandReply reply = app_.call("ledger_save", {{"record", record}, {"sourcePath", source}});
    return reply.ok ? std::string() : Json::parse(reply.body).get<std::string>();
  }

  // Drops the file into the watched folder and runs passes until it is handled; its activity line.
  std::string watch(const fs::path& file) {
    fs::copy_file(file, watched_ / file.filename());
    const ledger::WatchServices services{
        [this] { return std::shared_ptr<const engine::ModelRunner>(&model_, [](const engine::ModelRunner*) {}); },
        history(),
        pdf::PdfEnv{pdf_slot_, passwords_, VELMORA_REPO_MODELS_DIR},
        [] { return std::optional<fs::path>(); },
        ledger::TaxInvoiceImportEnv{[] { return std::string(); }, [this] { return Result<fs::path>(app_.dir() / "storage"); },
                                    history(), import_lock_, clock_},
        clock_,
        sink_,
    };
    for (int pass = 0; pass < 3 && !watch_.run(services, shared_); ++pass) {
    }
    return shared_.snapshot().recent.front();
  }

  PhoneReply phone(std::span<const std::uint8_t> body, bool is_pdf) {
    const UploadEnv env{
        [this] { return std::shared_ptr<const engine::ModelRunner>(&model_, [](const engine::ModelRunner*) {}); },
        history(),
        app_.dir() / "data",
        [] { return std::optional<fs::path>(); },
        pdf::PdfEnv{pdf_slot_, passwords_, VELMORA_REPO_MODELS_DIR},
        clock_,
        sink_,
        gate_,
    };
    return process_phone_upload(env, body, is_pdf);
  }

  std::size_t record_count() {
    auto guard = db::lock_history(history());
    return ledger::list_records(guard->db())->size();
  }

  testing::TestApp app_;
  testing::FakeModel model_{engine::ModelCategory::Ocr};
  const fs::path watched_ = app_.dir() / "scan";
  pdf::PdfEngineSlot pdf_slot_;
  pdf::PdfPasswords passwords_;
  const testing::FixedClock clock_{testing::local_noon(2024, 3, 9)};
  testing::CaptureSink sink_;
  std::mutex import_lock_;
  std::counting_semaphore<2> gate_{2};
  ledger::SharedWatchStatus shared_;
  ledger::WatchPass watch_{watched_};
};

TEST_F(SameDocument, APictureIsEnteredOnceWhicheverDoorItComesThrough) {
  const std::vector<std::uint8_t> bytes = photo(0);
  const fs::path picture = app_.dir() / "영수증.jpg";
  write_file(picture, bytes);

  EXPECT_EQ(workspace_save(picture.string()), "");
  EXPECT_EQ(watch(picture), "12:00:00 ✓ 영수증.jpg → 장부 0건 (이미 장부에 있어 1건 건너뜀)") << "a copy is said skipped";
  // Both name the kind the document has, not always a tax invoice.
  EXPECT_EQ(phone(bytes, false).error, "이미 장부에 있는 영수증이에요");
  EXPECT_EQ(workspace_save(picture.string()), "이미 장부에 있는 영수증입니다 (#1, 승인번호 )");
  EXPECT_EQ(record_count(), 1u);

  // Another photo of the same paper is another file: it goes in.
  const PhoneReply rescan = phone(photo(40), false);
  EXPECT_TRUE(rescan.ok) << rescan.error;
  EXPECT_EQ(record_count(), 2u);
  // Deleting the record lets the file in again.
  EXPECT_EQ(app_.value("ledger_delete", {{"id", 1}}), nullptr);
  EXPECT_EQ(workspace_save(picture.string()), "");
  EXPECT_EQ(record_count(), 2u);
}

TEST_F(SameDocument, EachPageOfAPdfIsItsOwnDocument) {
  if (!testing::pdfium_installed()) GTEST_SKIP() << "the PDF engine library is not installed";
  const fs::path pdf = app_.dir() / "세쪽.pdf";
  fs::copy_file(testing::pdf_fixture("receipt3.pdf"), pdf);  // a receipt on each page
  EXPECT_EQ(watch(pdf), "12:00:00 ✓ 세쪽.pdf → 장부 3건");
  EXPECT_EQ(record_count(), 3u);
  // The batch page sends a page as "{pdf}#p{n}".
  EXPECT_EQ(workspace_save(pdf.string() + "#p2"), "이미 장부에 있는 영수증입니다 (#2, 승인번호 )");
  std::ifstream in(pdf, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(phone(bytes, true).error, "이미 장부에 있는 영수증이에요");
  EXPECT_EQ(record_count(), 3u);
}

}  // namespace
}  // namespace velmora::phone
