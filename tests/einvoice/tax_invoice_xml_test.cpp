// Reading the parts of an e-tax-invoice XML document.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "einvoice/tax_invoice_xml.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

// EXPECT_TRUE is used because gtest's ASSERT macros return without a value and don't compile in a
// function that returns a document. A literal that fails to parse is therefore reported here while
// the calling test carries on.
pugi::xml_document parse(const std::string& xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml.c_str()));
  return doc;
}

// Prefixed as the national schema writes it, with a person-only buyer and an empty first IssueID.
const char* kInvoice =
    R"(<?xml version="1.0" encoding="UTF-8"?><ti:TaxInvoice xmlns:ti="urn:kr:or:kec:standard:Tax:ReusableAggregateBusinessInformationEntitySchemaModule:1:0">)"
    R"(<ti:ExchangedDocument><ti:IssueID> </ti:IssueID></ti:ExchangedDocument>)"
    R"(<ti:TaxInvoiceDocument><ti:IssueID> 20240105-41000000-00000001 </ti:IssueID><ti:IssueDateTime>20240105</ti:IssueDateTime></ti:TaxInvoiceDocument>)"
    R"(<ti:TaxInvoiceTradeSettlement><ti:InvoicerParty><ti:ID>1234567890</ti:ID><ti:NameText>  한빛상사 </ti:NameText></ti:InvoicerParty>)"
    R"(<ti:InvoiceeParty><ti:NameText/><ti:SpecifiedPerson><ti:NameText>김민지</ti:NameText></ti:SpecifiedPerson></ti:InvoiceeParty>)"
    R"(<ti:BrokerParty><ti:Other><ti:NameText>깊은 이름</ti:NameText></ti:Other></ti:BrokerParty></ti:TaxInvoiceTradeSettlement>)"
    R"(<ti:TaxInvoiceTradeLineItem><ti:NameText>볼펜</ti:NameText><ti:Quantity><ti:ChargeableUnitQuantity>1,000</ti:ChargeableUnitQuantity></ti:Quantity></ti:TaxInvoiceTradeLineItem>)"
    R"(</ti:TaxInvoice>)";

// The helper takes local names without the `ti:` prefix and finds the parent at any depth:
// InvoicerParty sits inside TaxInvoiceTradeSettlement, yet the whole document is passed in. The
// blanks around the second IssueID are trimmed from the result.
TEST(TaxInvoiceXml, ChildTextStopsAtTheFirstMatchingElement) {
  const auto doc = parse(kInvoice);
  EXPECT_EQ(einvoice::xml_child_text(doc, "TaxInvoiceDocument", "IssueID"), "20240105-41000000-00000001");
  EXPECT_EQ(einvoice::xml_child_text(doc, "TaxInvoiceDocument", "IssueDateTime"), "20240105");
  // The blank IssueID inside ExchangedDocument gives an empty text. The lookup stays with the
  // parent it was asked for and does not go on to the filled IssueID of TaxInvoiceDocument.
  EXPECT_EQ(einvoice::xml_child_text(doc, "ExchangedDocument", "IssueID"), "");
  EXPECT_EQ(einvoice::xml_child_text(doc, "InvoicerParty", "ID"), "1234567890");
  // An absent child reads the same as a blank one, so callers can't tell the two apart from the
  // returned text.
  EXPECT_EQ(einvoice::xml_child_text(doc, "InvoicerParty", "Missing"), "");
}

TEST(TaxInvoiceXml, PartyNames) {
  const auto doc = parse(kInvoice);
  struct Case {
    const char* party;
    std::string expected;
  };
  // InvoiceeParty has an empty NameText of its own, so the name comes from its SpecifiedPerson and
  // gets the suffix that marks a person.
  const std::vector<Case> cases = {
      {"InvoicerParty", "한빛상사"},
      {"InvoiceeParty", "김민지 (개인)"},
      {"BrokerParty", ""},  // only direct children count
      {"NoSuchParty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.party);
    EXPECT_EQ(einvoice::xml_party_name(doc, c.party), c.expected);
  }
}

TEST(TaxInvoiceXml, ItemTextSearchesTheItemAndBelow) {
  const auto doc = parse(kInvoice);
  // pugixml's own child() compares the full qualified name, so the prefix is needed here, unlike
  // in the einvoice helpers.
  const pugi::xml_node item = doc.document_element().child("ti:TaxInvoiceTradeLineItem");
  EXPECT_EQ(einvoice::xml_item_text(item, "NameText"), "볼펜");
  // This element lies one level further down, inside Quantity. Its text comes back as written,
  // with the thousands comma; turning it into a number is left to parse_amount_text.
  EXPECT_EQ(einvoice::xml_item_text(item, "ChargeableUnitQuantity"), "1,000");
  EXPECT_EQ(einvoice::xml_item_text(item, "TaxInvoiceTradeLineItem"), "");
  EXPECT_EQ(einvoice::xml_item_text(item, "UnitAmount"), "");
}

TEST(TaxInvoiceXml, AmountTexts) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  // Commas and a trailing 원 are dropped, and halves round away from zero: 1,234.5 gives 1235 and
  // -1,234.5 gives -1235. Text without digits or with two decimal points gives nullopt, which
  // keeps it apart from a real 0. Values beyond 64 bits are clamped to the nearest limit instead
  // of being refused.
  const std::vector<Case> cases = {
      {"1,234.5", 1235},           {"-1,234.5", -1235},        {"1,234,000원", 1234000},
      {" 0 ", 0},                  {"", std::nullopt},         {"원", std::nullopt},
      {"1.2.3", std::nullopt},     {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(einvoice::parse_amount_text(c.text), c.expected);
  }
}

TEST(TaxInvoiceXml, ReadsOnlyUtf8TaxInvoiceDocuments) {
  const std::filesystem::path dir = std::filesystem::path(VELMORA_FIXTURES_DIR) / "einvoice";
  auto bom = einvoice::read_tax_invoice_xml(dir / "invoicer_only_bom.xml");
  ASSERT_TRUE(bom) << bom.error();
  EXPECT_EQ(einvoice::xml_party_name(*bom, "InvoicerParty"), "한빛상사");
  // The hyphens stay in the ID, while kInvoice carries ten bare digits, so code that compares IDs
  // has to allow for both forms.
  EXPECT_EQ(einvoice::xml_child_text(*bom, "InvoicerParty", "ID"), "123-45-67890");

  struct Case {
    const char* file;
    std::string error;
  };
  // The tail of the last message is pugixml's own description of the parse error, so a pugixml
  // release that rewords it would change this text.
  const std::vector<Case> refused = {
      {"utf16.xml", "XML 글자 형식(UTF-8)이 아닙니다"},
      {"other_document.xml", "전자세금계산서 XML 이 아닙니다 (TaxInvoiceDocument 가 없음)"},
      {"unclosed.xml", "XML 을 읽지 못했습니다: Start-end tags mismatch"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.file);
    auto doc = einvoice::read_tax_invoice_xml(dir / c.file);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.error);
  }
  EXPECT_FALSE(einvoice::read_tax_invoice_xml(dir / "missing.xml"));

  // Refused by its size before it is read (the file is sparse).
  testing::TempDir temp;
  const auto big = temp / "big.xml";
  std::filesystem::copy_file(dir / "invoicer_only_bom.xml", big);
  // The copy starts out as a document accepted above, so its length is what gets it refused. One
  // byte over the limit is enough, and the 64 MiB in the message has to follow kMaxXmlBytes if
  // that changes.
  std::filesystem::resize_file(big, einvoice::kMaxXmlBytes + 1);
  auto too_big = einvoice::read_tax_invoice_xml(big);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error(), "XML 을 읽지 못했습니다: 64 MiB 를 넘는 파일");
}

}  // namespace
}  // namespace velmora
