/*
 * Loads an e-tax-invoice file into a DOM and pulls the invoice record out of it. Loading checks
 * size, encoding and document kind in that order, and the extraction then searches the finished
 * tree by element names with their prefix removed. Nodes are light handles into the document, so
 * the document has to stay alive while they are used. Missing elements come back as empty text or
 * no value, and the extraction fails only when neither a total nor an approval number results. The
 * number helpers also serve the list reader, which keeps both sources in one format.
 */
#include "einvoice/tax_invoice_xml.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "einvoice/form.hpp"
#include "sheet/sheet.hpp"
#include "util/files.hpp"
#include "util/numeric.hpp"
#include "util/text.hpp"

namespace velmora::einvoice {

namespace {

// pugixml keeps the prefix as part of the name and does not resolve namespaces, so "tax:NameText"
// is cut to "NameText" here. The view points into the document's memory.
std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The type test also turns away null handles, so callers may pass the parent of a top node without
// checking it first.
bool is_element(const pugi::xml_node& node, std::string_view name) {
  return node.type() == pugi::node_element && local_name(node) == name;
}

// The element's first child node when it is text, trimmed.
std::string first_text(const pugi::xml_node& node) {
  // An empty element has a null first child, whose type is neither of the two, and so gives empty
  // text. Text that follows a child element is not looked at.
  const pugi::xml_node first = node.first_child();
  if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata) return {};
  return std::string(text::trim(first.value()));
}

// Looks at direct children only. A null node has no children and gives a null handle back, which
// lets calls be nested without checks between them.
pugi::xml_node first_child_element(const pugi::xml_node& node, std::string_view name) {
  for (pugi::xml_node c : node.children()) {
    if (is_element(c, name)) return c;
  }
  return {};
}

}  // namespace

// The parent test tells apart elements that share a name: "ID" occurs under both parties, and only
// the one directly below the wanted party matches.
std::string xml_child_text(const pugi::xml_document& doc, std::string_view parent, std::string_view child) {
  const pugi::xml_node found = doc.find_node([&](const pugi::xml_node& n) {
    return is_element(n, child) && is_element(n.parent(), parent);
  });
  return found ? first_text(found) : std::string{};
}

// An empty "NameText" counts as missing, so the search still goes on to the person's name.
std::string xml_party_name(const pugi::xml_document& doc, std::string_view party) {
  const pugi::xml_node p = doc.find_node([&](const pugi::xml_node& n) { return is_element(n, party); });
  if (!p) return {};
  if (const pugi::xml_node name = first_child_element(p, "NameText")) {
    std::string text = first_text(name);
    if (!text.empty()) return text;
  }
  // Without a "SpecifiedPerson" the inner call gives a null handle, the outer one does too, and
  // the result is empty.
  const pugi::xml_node person = first_child_element(first_child_element(p, "SpecifiedPerson"), "NameText");
  std::string text = person ? first_text(person) : std::string{};
  return text.empty() ? std::string{} : text + " (개인)";
}

std::string xml_item_text(const pugi::xml_node& item, std::string_view name) {
  // find_node visits only what lies below a node, so the item itself needs this separate test.
  if (is_element(item, name)) return first_text(item);
  const pugi::xml_node found = item.find_node([&](const pugi::xml_node& n) { return is_element(n, name); });
  return found ? first_text(found) : std::string{};
}

Result<pugi::xml_document> read_tax_invoice_xml(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // A file of exactly 64 MiB is still read. If the size cannot be determined, the read below goes
  // ahead and reports its own error.
  if (!ec && size > kMaxXmlBytes) {
    return fail(fmt::format("XML 을 읽지 못했습니다: {}", fmt::format("{} MiB 를 넘는 파일", kMaxXmlBytes >> 20)));
  }
  auto bytes = files::read_all(path);
  if (!bytes) return fail(bytes.error());
  std::string_view content = *bytes;
  // The mark's three bytes are removed first so that the parser starts at the markup.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  if (!text::is_valid_utf8(content)) return fail("XML 글자 형식(UTF-8)이 아닙니다");
  // load_buffer copies its input, so the document stays valid after the bytes are released at the
  // end of this function. The encoding is passed explicitly, which is why the text had to be
  // checked as UTF-8 before.
  pugi::xml_document doc;
  // parse_default leaves the document type out and never loads external entities.
  const auto parsed = doc.load_buffer(content.data(), content.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return fail(fmt::format("XML 을 읽지 못했습니다: {}", parsed.description()));
  // Either element is enough, at any depth, so a document with another root name is accepted when
  // it has an invoicer party.
  const pugi::xml_node known = doc.find_node([](const pugi::xml_node& n) {
    return is_element(n, "TaxInvoiceDocument") || is_element(n, "InvoicerParty");
  });
  if (!known) return fail("전자세금계산서 XML 이 아닙니다 (TaxInvoiceDocument 가 없음)");
  return doc;
}

// Goes through the same cell reader as the workbook amounts, so a given text means the same amount
// in both sources. With the rounding, "1234.5" gives 1235.
std::optional<std::int64_t> parse_amount_text(std::string_view text) {
  const auto value = sheet::cell_amount(sheet::Cell{std::string(text)});
  if (!value) return std::nullopt;
  return round_sat<std::int64_t>(*value);
}

// The count is taken after other characters are removed: "123 45 67890" gives "123-45-67890",
// while nine or thirteen digits give an empty string.
std::string normalize_biz_no(std::string_view text) {
  const std::string digits = text::digits_only(text);
  return digits.size() == 10 ? text::biz_no_digits(digits) : std::string{};
}

namespace {

// A quantity as written: a decimal number and nothing else, so "1,000" gives none.
std::optional<double> plain_decimal(std::string_view text) {
  // std::from_chars takes a minus but no plus, so one plus is removed. "+-5" keeps its plus and is
  // refused; stripping it would turn the text into a valid -5.
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number has to use up the whole text: "1,000" stops at the comma and is refused. from_chars
  // also accepts "inf" and "nan", which the finite test turns away.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> saturating_sum(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // A sum can overflow only when both numbers have the same sign, so the sign of a alone tells
  // which limit was passed.
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return a > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// Every line item of the document in document order; the walk is iterative, so deep nesting in a
// hostile file cannot exhaust the stack.
class LineItemWalker final : public pugi::xml_tree_walker {
 public:
  // Keeps a reference to the caller's vector, which must outlive the walk.
  explicit LineItemWalker(std::vector<records::LineItem>& items) : items_(items) {}
  bool for_each(pugi::xml_node& node) override {
    // Returning true means carry on; false would end the whole traversal, so skipped nodes return
    // true as well.
    if (!is_element(node, "TaxInvoiceTradeLineItem")) return true;
    records::LineItem item;
    item.name = xml_item_text(node, "NameText");
    if (item.name.empty()) return true;
    item.quantity = plain_decimal(xml_item_text(node, "ChargeableUnitQuantity"));
    item.unit_price = parse_amount_text(xml_item_text(node, "UnitAmount"));
    item.amount = parse_amount_text(xml_item_text(node, "InvoiceAmount"));
    items_.push_back(std::move(item));
    return true;
  }

 private:
  std::vector<records::LineItem>& items_;
};

}  // namespace

Result<records::ExtractedFields> tax_invoice_fields(const pugi::xml_document& doc) {
  records::ExtractedFields f;
  f.doc_type = std::string(records::doc_type::kTaxInvoice);
  f.vendor = xml_party_name(doc, "InvoicerParty");
  f.biz_no = normalize_biz_no(xml_child_text(doc, "InvoicerParty", "ID"));
  f.doc_date = normalize_date_text(xml_child_text(doc, "TaxInvoiceDocument", "IssueDateTime"));
  f.supply_amount = parse_amount_text(xml_child_text(doc, "SpecifiedMonetarySummation", "ChargeTotalAmount"));
  f.vat_amount = parse_amount_text(xml_child_text(doc, "SpecifiedMonetarySummation", "TaxTotalAmount"));
  f.total_amount = parse_amount_text(xml_child_text(doc, "SpecifiedMonetarySummation", "GrandTotalAmount"));
  // The sum only fills in for a missing total, and needs both parts: 1000 and 100 give 1100, but a
  // supply amount alone leaves the total absent. A total printed in the document is kept even if
  // the parts add up differently.
  if (!f.total_amount && f.supply_amount && f.vat_amount) {
    f.total_amount = saturating_sum(*f.supply_amount, *f.vat_amount);
  }
  LineItemWalker walker(f.items);
  pugi::xml_node root = doc;  // a handle: traverse() is not const
  root.traverse(walker);
  f.approval_no = text::digits_only(xml_child_text(doc, "TaxInvoiceDocument", "IssueID"));
  f.buyer_name = xml_party_name(doc, "InvoiceeParty");
  f.buyer_biz_no = normalize_biz_no(xml_child_text(doc, "InvoiceeParty", "ID"));
  f.source = "xml";
  // Comes after the sum above, so a document with only the two partial amounts still passes.
  if (!f.total_amount && f.approval_no.empty()) return fail("XML 에서 승인번호·금액을 찾지 못했습니다");
  return f;
}

}  // namespace velmora::einvoice
