// The ledger workbook brought back: matched and new rows, the readings of its columns, and an
// import that stores all of its rows or none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "command/app_context.hpp"
#include "db/db.hpp"
#include "ledger/ledger.hpp"
#include "support/fixed_clock.hpp"
#include "support/hwpx_builder.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"
#include "xlsx/xlsx.hpp"

namespace velmora::ledger {
namespace {

namespace fs = std::filesystem;
using json::Json;

using Value = std::variant<std::monostate, double, std::string>;
using Rows = std::vector<std::vector<Value>>;

// A workbook of our own making: sheets of plain texts and numbers.
void write_book(const fs::path& path, const std::vector<std::pair<std::string, Rows>>& sheets) {
  // The assertions return from this helper alone, so a failed write marks the test as failed but
  // its caller continues.
  auto book = xlsx::Workbook::create(path);
  ASSERT_TRUE(book);
  for (const auto& [name, rows] : sheets) {
    auto sheet = book->add_worksheet(name);
    ASSERT_TRUE(sheet);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        const Value& v = rows[r][c];
        // A monostate matches neither branch and writes no cell at all. That is how {} leaves a
        // gap in a row, and an empty inner list a whole blank row.
        if (const auto* n = std::get_if<double>(&v)) {
          ASSERT_TRUE(sheet->write_number(r, c, *n));
        } else if (const auto* s = std::get_if<std::string>(&v)) {
          ASSERT_TRUE(sheet->write_text(r, c, *s));
        }
      }
    }
  }
  // The workbook is complete only after this call, so it has to come after the last sheet and
  // before any import.
  ASSERT_TRUE(book->finish());
}

class LedgerImport : public ::testing::Test {
 protected:
  void SetUp() override { app_.value("init_db", {{"dbPath", (app_.dir() / "h.db").string()}}); }

  // Stored as given, without the page's field checks.
  std::int64_t store(LedgerRecord record) {
    // The guard holds the history lock until the function returns. Helpers take it for one
    // operation each, so no test still holds it when a command needs the database.
    auto guard = db::lock_history(app_.context().features.get<db::HistorySlot>());
    auto saved = save_record(guard->db(), record, app_.context().clock);
    EXPECT_TRUE(saved) << saved.error();
    return saved->id;
  }
  std::vector<LedgerRecord> stored() {
    auto guard = db::lock_history(app_.context().features.get<db::HistorySlot>());
    auto records = list_records(guard->db());
    EXPECT_TRUE(records);
    return *records;
  }
  // Reads the whole list again on each call, so it shows the state after the latest import. An
  // unknown id fails the test but does not stop it; an empty record is returned.
  LedgerRecord by_id(std::int64_t id) {
    for (const LedgerRecord& r : stored()) {
      if (r.id == id) return r;
    }
    ADD_FAILURE() << "no record " << id;
    return {};
  }
  Json import(const fs::path& path) { return app_.value("ledger_import_xlsx", {{"filePath", path.string()}}); }
  // The three counts cover rows of the workbook: stored records that the workbook does not mention
  // are in none of them.
  static Json summary(int inserted, int updated, int unchanged) {
    return {{"inserted", inserted}, {"updated", updated}, {"unchanged", unchanged}};
  }

  testing::TestApp app_;
};

// The amounts agree with each other: 2.5 times 4,000 is 10,000, and with 1,000 tax the total is
// 11,000. The two low-confidence marks let tests see which of them an import removes.
LedgerRecord receipt(std::string vendor) {
  LedgerRecord r;
  r.file_name = "a.jpg";
  r.fields.doc_type = "영수증";
  r.fields.vendor = std::move(vendor);
  r.fields.doc_date = "2026-11-10";
  r.fields.supply_amount = 10000;
  r.fields.vat_amount = 1000;
  r.fields.total_amount = 11000;
  r.fields.items = {{"커피", 2.5, 4000, 10000}};
  r.fields.low_confidence = {"vendor", "total_amount"};
  r.memo = "점심";
  return r;
}

TEST_F(LedgerImport, ExportedWorkbookComesBackUnchangedExceptAnEmptyKind) {
  const std::int64_t kept = store(receipt("가나상사"));
  LedgerRecord card;
  card.fields.doc_type = "명함";
  card.fields.card = records::BusinessCard{.name = "홍길동"};
  card.is_verified = true;
  const std::int64_t card_id = store(card);
  LedgerRecord no_kind = receipt("다라");
  // An empty kind does not survive the round trip: it comes back as "기타". That is the single
  // update in the expected summary, next to two unchanged records.
  no_kind.fields.doc_type = "";
  const std::int64_t no_kind_id = store(no_kind);
  // Taken before the export, to compare each record with its state after the import.
  const auto before = stored();

  const fs::path out = app_.dir() / "장부.xlsx";
  EXPECT_EQ(app_.value("ledger_export_xlsx", {{"outputPath", out.string()}}), Json("Excel 3건 저장 → " + out.string()));
  EXPECT_EQ(import(out), summary(0, 1, 2));

  EXPECT_EQ(by_id(no_kind_id).fields.doc_type, "기타");
  for (const LedgerRecord& r : before) {
    if (r.id == no_kind_id) continue;
    SCOPED_TRACE(r.id);
    const LedgerRecord now = by_id(r.id);
    EXPECT_TRUE(same_ledger_content(now, r));
    // The time of change stays too, so an unchanged row must not be counted as an edit.
    EXPECT_EQ(now.updated_at, r.updated_at);
  }
  EXPECT_EQ(by_id(kept).fields.items.size(), 1u);
  EXPECT_TRUE(by_id(card_id).fields.card.has_value());
}

TEST_F(LedgerImport, ReadsEditedRowsByHeaderWhereverTheColumnsStand) {
  const std::int64_t a = store(receipt("가나상사"));
  const std::int64_t b = store(receipt("마바"));
  const std::int64_t c = store(receipt("사아"));
  const std::string sa = std::to_string(a), sb = std::to_string(b), sc = std::to_string(c);
  const fs::path path = app_.dir() / "고침.xlsx";
  // Headers are matched by text, so column order is free, and "공급 가액" is accepted despite its
  // space. With two "메모" columns the later one is used. The blank row is skipped. The row without
  // an ID and the one with the unknown ID 999 are both inserted, which with the two matched rows
  // gives the summary (2, 2, 0).
  write_book(path, {
      {"문서", Rows{
          {"메모", "합계", "ID", "거래처", "공급 가액", "검증", "구분", "메모"},
          {"안 읽힘", 12.5, double(a), "가나상사(주)", {}, "y", "매입 ", "둘째 메모"},
          {{}, 11000.0, double(b), "마바", 10000.0, "예", "판매", "점심"},
          {},
          {{}, 5000.0, {}, "새 거래처", {}, "N", "매출", {}},
          {{}, 7000.0, 999.0, "없는 번호", {}, "maybe", {}, {}},
      }},
      {"품목", Rows{
          {"문서ID", "품목", "수량", "단가", "금액"},
          {double(a), "차", 1.5, 3000.4, 4500.5},
          {double(a), "", 1.0, 1.0, 1.0},
          {{}, "번호 없음", 1.0, 1.0, 1.0},
          {double(a), "과자", {}, {}, -2.5},
      }},
  });
  EXPECT_EQ(import(path), summary(2, 2, 0));

  const LedgerRecord ra = by_id(a);
  EXPECT_EQ(ra.fields.vendor, "가나상사(주)");
  // Amounts are rounded to whole numbers, halves away from zero: 12.5 becomes 13 here, and below
  // 4,500.5 becomes 4,501 and -2.5 becomes -3. Quantities keep their fraction.
  EXPECT_EQ(ra.fields.total_amount, 13);
  EXPECT_EQ(ra.fields.supply_amount, std::nullopt);  // "공급 가액" is read, and it is empty
  EXPECT_EQ(ra.memo, "둘째 메모");
  EXPECT_TRUE(ra.is_verified);
  EXPECT_EQ(ra.fields.direction, "매입");
  // Vendor and total were both changed in the workbook, so both marks go. Record b further down is
  // verified as well but has the same values as before, and keeps its marks: the change of a value
  // clears a mark, not the verification.
  EXPECT_EQ(ra.fields.low_confidence, std::vector<std::string>{});
  // Four item lines were written. The one without a name and the one without a document number are
  // dropped, leaving two for this record.
  ASSERT_EQ(ra.fields.items.size(), 2u);
  EXPECT_EQ(ra.fields.items[0].name, "차");
  EXPECT_EQ(ra.fields.items[0].quantity, 1.5);
  EXPECT_EQ(ra.fields.items[0].unit_price, 3000);
  EXPECT_EQ(ra.fields.items[0].amount, 4501);
  EXPECT_EQ(ra.fields.items[1].quantity, std::nullopt);
  EXPECT_EQ(ra.fields.items[1].amount, -3);

  const LedgerRecord rb = by_id(b);  // verified now; "판매" is no direction; no item line: no items
  EXPECT_TRUE(rb.is_verified);
  EXPECT_EQ(rb.fields.direction, "");
  // Because the workbook has an item sheet, that sheet decides the items of each matched record,
  // and b has no line in it. Without such a sheet items are left alone, as the next test shows.
  EXPECT_TRUE(rb.fields.items.empty());
  EXPECT_EQ(rb.fields.low_confidence, (std::vector<std::string>{"vendor", "total_amount"}));
  EXPECT_EQ(by_id(c).fields.vendor, "사아");  // not in the workbook: left alone

  std::vector<LedgerRecord> fresh;
  // What remains after the three known ids are the inserted rows, whatever ids the database gave
  // them.
  for (const LedgerRecord& r : stored()) {
    if (r.id != a && r.id != b && r.id != c) fresh.push_back(r);
  }
  ASSERT_EQ(fresh.size(), 2u);
  // An ID that matches no record is not taken over; the row gets a new one.
  EXPECT_NE(fresh[0].id, 999);
  for (const LedgerRecord& r : fresh) {
    EXPECT_EQ(r.fields.doc_type, "기타");
    // One new row is marked "N" and the other "maybe"; a mark that is not recognised counts as not
    // verified.
    EXPECT_FALSE(r.is_verified);
    EXPECT_TRUE(r.fields.items.empty());
  }
  // This row comes first in the workbook but is expected second here, as the list puts the later
  // insert first.
  EXPECT_EQ(fresh[1].fields.vendor, "새 거래처");
  EXPECT_EQ(fresh[1].fields.direction, "매출");
}

TEST_F(LedgerImport, WithoutItemSheetItemsStayAndAnyFirstSheetWithHeadersIsRead) {
  const std::int64_t a = store(receipt("가나상사"));
  const fs::path path = app_.dir() / "다른이름.xlsx";
  // The sheet has neither the usual name nor most of the columns; its headers are enough to
  // recognise it.
  write_book(path, {{"Sheet1", Rows{{"ID", "거래처"}, {double(a), "고친 이름"}}}});
  EXPECT_EQ(import(path), summary(0, 1, 0));
  const LedgerRecord r = by_id(a);
  EXPECT_EQ(r.fields.vendor, "고친 이름");
  EXPECT_EQ(r.fields.items.size(), 1u);
  EXPECT_EQ(r.fields.total_amount, 11000);  // no column: unchanged
  // Only the vendor was corrected, so only its mark is removed.
  EXPECT_EQ(r.fields.low_confidence, std::vector<std::string>{"total_amount"});
}

TEST_F(LedgerImport, VerifiedMarkReadings) {
  const std::int64_t a = store(receipt("가나"));
  struct Case {
    const char* mark;
    bool verified;
  };
  // The record keeps its state from one case to the next. "N" therefore follows a verified record
  // and checks that the mark can be taken back, while the leading "y" starts from an unverified
  // one. Case and surrounding blanks do not matter.
  const Case cases[] = {{"y", true},    {" yes ", true}, {"True", true}, {"1", true},      {"예", true},
                        {"검증", true}, {"O", true},     {"N", false},   {"maybe", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    const fs::path path = app_.dir() / "v.xlsx";
    // The total equals the stored one, so the mark is the only value that can change.
    write_book(path, {{"문서", Rows{{"ID", "검증", "합계"}, {double(a), std::string(c.mark), 11000.0}}}});
    (void)import(path);
    // The summary is ignored above because it differs by case: a mark that repeats the stored
    // state is no update.
    EXPECT_EQ(by_id(a).is_verified, c.verified);
  }
}

TEST_F(LedgerImport, RefusesWhatIsNoLedgerWorkbook) {
  const fs::path text = app_.dir() / "a.xlsx";
  // Fails on opening, before any sheet is looked at.
  ASSERT_TRUE(files::atomic_write(text, "not a workbook"));
  EXPECT_TRUE(app_.error("ledger_import_xlsx", {{"filePath", text.string()}}).starts_with("Excel 열기 실패: "));
  const fs::path other = app_.dir() / "b.xlsx";
  // This one is a proper workbook, and "금액" is even a header of the item sheet, but it has none of
  // the headers expected of a document sheet. The error names the sheet that was tried.
  write_book(other, {{"목록", Rows{{"이름", "금액"}, {"a", 1.0}}}});
  EXPECT_EQ(app_.error("ledger_import_xlsx", {{"filePath", other.string()}}),
            "'목록' 시트에서 머리글(거래처, 합계 …)을 찾지 못했습니다. 앱에서 내보낸 Excel 형식인지 확인하세요.");
  EXPECT_TRUE(stored().empty());
}

TEST_F(LedgerImport, FailingSaveInTheMiddleStoresNothing) {
  const std::int64_t a = store(receipt("가나상사"));
  {
    // The block releases the lock before the import command runs.
    auto guard = db::lock_history(app_.context().features.get<db::HistorySlot>());
    // The trigger refuses an insert once two records exist. One is stored already, so the first
    // new row passes and the second is refused, after an update and an insert have gone through.
    ASSERT_TRUE(guard->db().connection().exec(
        "CREATE TRIGGER no_third BEFORE INSERT ON records WHEN (SELECT count(*) FROM records) >= 2 "
        "BEGIN SELECT RAISE(ABORT, '세 번째 저장 거부'); END"));
  }
  const fs::path path = app_.dir() / "c.xlsx";
  write_book(path, {{"문서", Rows{{"ID", "거래처"}, {double(a), "바뀐 이름"}, {{}, "새1"}, {{}, "새2"}}}});
  const std::string error = app_.error("ledger_import_xlsx", {{"filePath", path.string()}});
  EXPECT_NE(error.find("세 번째 저장 거부"), std::string::npos) << error;
  const auto after = stored();
  // The refused row must undo the earlier two as well: one record remains, under its old vendor.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].fields.vendor, "가나상사");
  // The database takes further writes after the rollback.
  EXPECT_EQ(app_.value("ledger_save", {{"record", {{"vendor", "다음"}}}})["id"].is_number(), true);
}

// The sheets of tests/fixtures/sheets/ledger.xls, as ODS content.
std::vector<std::uint8_t> ledger_ods() {
  // A date cell carries its value in an attribute and has no text, so a reader that looks only at
  // cell text would find it empty. Any type not named here is written as a float.
  const auto cell = [](const std::string& type, const std::string& value) {
    if (type == "string") return "<table:table-cell office:value-type=\"string\"><text:p>" + value + "</text:p></table:table-cell>";
    if (type == "date") return "<table:table-cell office:value-type=\"date\" office:date-value=\"" + value + "\"/>";
    if (type == "empty") return std::string("<table:table-cell/>");
    return "<table:table-cell office:value-type=\"float\" office:value=\"" + value + "\"/>";
  };
  const auto row = [](const std::vector<std::string>& cells) {
    std::string out = "<table:table-row>";
    for (const auto& c : cells) out += c;
    return out + "</table:table-row>";
  };
  // The rows match those written for the xlsx copy below, except that the first date is a real
  // date cell here. The second, "2026.11.3", is plain text, so both ways of giving a date are
  // read.
  const std::string docs =
      R"(<table:table table:name="문서">)" +
      row({cell("string", "ID"), cell("string", "거래처"), cell("string", "날짜"), cell("string", "합계"), cell("string", "검증")}) +
      row({cell("float", "1"), cell("string", "고친 상사"), cell("date", "2026-11-10"), cell("float", "12.5"), cell("string", "Y")}) +
      row({cell("empty", ""), cell("string", "새 거래처"), cell("string", "2026.11.3"), cell("float", "5000"), cell("string", "N")}) +
      "</table:table>";
  const std::string items =
      R"(<table:table table:name="품목">)" +
      row({cell("string", "문서ID"), cell("string", "품목"), cell("string", "수량"), cell("string", "단가"), cell("string", "금액")}) +
      row({cell("float", "1"), cell("string", "차"), cell("float", "2"), cell("float", "1500"), cell("float", "3000")}) +
      "</table:table>";
  const std::string content =
      R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content )"
      R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
      R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
      R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)" +
      docs + items + "</office:spreadsheet></office:body></office:document-content>";
  // The mimetype entry leads the archive, as the ODF package format asks.
  return testing::write_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false}, {"content.xml", content}});
}

TEST(LedgerImportFormats, XlsxOdsAndXlsCopiesImportAlike) {
  std::vector<std::string> results;
  // Each format starts with its own app and database, so ids begin at 1 again and the listings can
  // be compared as a whole.
  for (const std::string kind : {"xlsx", "ods", "xls"}) {
    SCOPED_TRACE(kind);
    testing::TestApp app;
    app.value("init_db", {{"dbPath", (app.dir() / "h.db").string()}});
    // These become records 1 and 2. The workbook changes 1, adds a row without an ID and does not
    // mention 2.
    for (const char* vendor : {"가나", "다라"}) app.value("ledger_save", {{"record", {{"vendor", vendor}, {"total_amount", 1100}}}});
    // Named otherwise: the reader goes by content.
    const fs::path path = app.dir() / "고친 장부.bin";
    if (kind == "xlsx") {
      write_book(path, {{"문서", Rows{{"ID", "거래처", "날짜", "합계", "검증"},
                                     {1.0, "고친 상사", "2026-11-10", 12.5, "Y"},
                                     {{}, "새 거래처", "2026.11.3", 5000.0, "N"}}},
                        {"품목", Rows{{"문서ID", "품목", "수량", "단가", "금액"}, {1.0, "차", 2.0, 1500.0, 3000.0}}}});
    } else if (kind == "ods") {
      const auto bytes = ledger_ods();
      ASSERT_TRUE(files::atomic_write(path, std::string(bytes.begin(), bytes.end())));
    } else {
      fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "sheets" / "ledger.xls", path);
    }
    EXPECT_EQ(app.value("ledger_import_xlsx", {{"filePath", path.string()}}),
              (Json{{"inserted", 1}, {"updated", 1}, {"unchanged", 0}}));
    Json listed = app.value("ledger_list", Json::object());
    for (Json& r : listed) {
      // Times depend on when each round runs, so they are taken out before the comparison, along
      // with the warnings and suspects.
      for (const char* key : {"created_at", "updated_at", "warnings", "suspects"}) r.erase(key);
    }
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]["vendor"], "새 거래처");
    // The text "2026.11.3" is brought to the stored form, with the day padded to two digits.
    EXPECT_EQ(listed[0]["doc_date"], "2026-11-03");
    EXPECT_EQ(listed[2]["vendor"], "고친 상사");
    EXPECT_EQ(listed[2]["doc_date"], "2026-11-10");
    EXPECT_EQ(listed[2]["total_amount"], 13);
    EXPECT_EQ(listed[2]["is_verified"], true);
    EXPECT_EQ(listed[2]["items"], Json::parse(R"([{"name":"차","quantity":2.0,"unit_price":1500,"amount":3000}])"));
    EXPECT_EQ(listed[1]["vendor"], "다라");
    results.push_back(listed.dump());
  }
  // Comparing whole listings also covers the fields not checked one by one above. The xlsx result
  // is the reference for the other two.
  EXPECT_EQ(results[1], results[0]);
  EXPECT_EQ(results[2], results[0]);
}

TEST(LedgerImportCommands, NeedAnOpenDatabase) {
  testing::TestApp app;
  const std::string p = (app.dir() / "x").string();
  // Nothing exists at this path, yet the answer is the missing database: that check comes before
  // the file is opened.
  EXPECT_EQ(app.error("ledger_import_xlsx", {{"filePath", p}}), db::kNoDatabase);
  EXPECT_EQ(app.error("ledger_export_xlsx", {{"outputPath", p}}), db::kNoDatabase);
  EXPECT_EQ(app.error("ledger_export_html", {{"outputPath", p}}), db::kNoDatabase);
  EXPECT_EQ(app.error("ledger_publish", {{"dir", p}}), db::kNoDatabase);
}

}  // namespace
}  // namespace velmora::ledger
