/*
 * Checks the escaping of vCard text and the export of the ledger's business cards to one .vcf
 * file. The first test calls vcard_escape directly; the second works through app commands, saving
 * records and comparing the written file byte for byte. Its order matters: the refusals without a
 * database and without cards come before the first usable card is saved.
 */
#include <gtest/gtest.h>

#include "ledger/ledger.hpp"
#include "support/test_app.hpp"
#include "util/files.hpp"

namespace velmora::ledger {
namespace {

using json::Json;

TEST(VcardEscape, EscapesSeparatorsAndEveryLineBreak) {
  struct Case {
    const char* name;
    const char* input;
    const char* expected;
  };
  // A carriage return and line feed must be taken as a pair, or "a\r\nb" would give two breaks.
  const Case cases[] = {
      {"plain", "홍길동", "홍길동"},
      {"separators", R"(a\b,c;d)", R"(a\\b\,c\;d)"},
      {"line feed", "a\nb", R"(a\nb)"},
      {"carriage return and line feed as one", "a\r\nb", R"(a\nb)"},
      {"lone carriage return", "a\rb", R"(a\nb)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vcard_escape(c.input), c.expected);
  }
}

Json card_record(Json card, const char* doc_type = "명함") {
  return {{"doc_type", doc_type}, {"card", std::move(card)}};
}

TEST(CardsExportVcf, WritesTheBusinessCardsInLedgerOrder) {
  testing::TestApp app;
  const std::string out = (app.dir() / "명함.vcf").string();
  EXPECT_EQ(app.error("cards_export_vcf", {{"outputPath", out}}), db::kNoDatabase);
  app.value("init_db", {{"dbPath", (app.dir() / "h.db").string()}});
  EXPECT_EQ(app.error("cards_export_vcf", {{"outputPath", out}}), "장부에 명함이 없습니다");

  // The last two must not be exported: one has no card data, the other has a card but is a
  // receipt. That leaves three.
  const Json records[] = {
      card_record({{"name", "홍길동"}, {"company", "가나, 주식회사; 본점"}, {"dept", "영업부"}, {"title", "과장"},
                   {"mobile", "010-1234-5678"}, {"phone", "02-123\r\n-4567"}, {"email", "hong@example.com"},
                   {"address", "서울시 중구\n1층"}, {"website", "https://example.com"}}),
      card_record({{"name", "John Smith"}, {"company", "Acme"}, {"email", "john@acme.test\n"}}),
      card_record({{"company", "무명회사"}, {"phone", "031-000-0000"}}),
      card_record(nullptr),
      card_record({{"name", "김철수"}}, "영수증"),
  };
  // Saved first and alone, to show that a business card without card data still counts as none.
  EXPECT_EQ(app.value("ledger_save", {{"record", records[3]}})["id"], 1);
  EXPECT_EQ(app.error("cards_export_vcf", {{"outputPath", out}}), "장부에 명함이 없습니다");
  for (std::size_t i = 0; i < 3; ++i) app.value("ledger_save", {{"record", records[i]}});
  app.value("ledger_save", {{"record", records[4]}});

  EXPECT_EQ(app.value("cards_export_vcf", {{"outputPath", out}}), Json("명함 3장 → " + out));
  // The card saved last comes first. 홍길동 is split into 홍 and 길동, while John Smith stays whole;
  // without a name, FN takes the company. Line breaks vanish from phone and email but become \n in
  // the address.
  EXPECT_EQ(*files::read_all(out),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:무명회사\r\nORG:무명회사;\r\n"
            "TEL;TYPE=WORK,VOICE:031-000-0000\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;John Smith;;;\r\nFN:John Smith\r\nORG:Acme;\r\n"
            "EMAIL;TYPE=INTERNET:john@acme.test\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:홍;길동;;;\r\nFN:홍길동\r\n"
            "ORG:가나\\, 주식회사\\; 본점;영업부\r\nTITLE:과장\r\nTEL;TYPE=CELL:010-1234-5678\r\n"
            "TEL;TYPE=WORK,VOICE:02-123-4567\r\nEMAIL;TYPE=INTERNET:hong@example.com\r\n"
            "ADR;TYPE=WORK:;;서울시 중구\\n1층;;;;\r\nURL:https://example.com\r\nEND:VCARD\r\n");

  // The folder "no" is not there, so the file cannot be opened for writing.
  const std::string nowhere = (app.dir() / "no" / "cards.vcf").string();
  EXPECT_EQ(app.error("cards_export_vcf", {{"outputPath", nowhere}}).rfind("저장 실패: ", 0), 0u);
}

}  // namespace
}  // namespace velmora::ledger
