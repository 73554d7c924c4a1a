#pragma once
// Tax invoices read into document fields: the printed electronic tax invoice on a recognised page,
// the e-tax-invoice XML documents, and the list workbooks the national e-tax site exports.
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include <pugixml.hpp>

#include "records/records.hpp"
#include "sheet/sheet.hpp"
#include "util/result.hpp"

namespace velmora::einvoice {

// The fields of an electronic tax-invoice page: doc_type, vendor, biz_no, doc_date, the three
// amounts, items, approval_no, buyer_name and buyer_biz_no; nothing else is set. Nothing when the
// page is not such a form. The approval number and the date are read after their labels up to the
// next label, the date under its heading when its own line has none; supply and tax under the
// date's heading row, else under a heading row of their own ("합계금액 | 공급가액 | 세액"). An
// amount printed with "-", "−" or "△" before its first digit is negative (credit invoices); a
// point between digits of a quantity is a decimal point. The reading itself is in form.hpp.
std::optional<records::ExtractedFields> read_tax_invoice_form(std::span<const records::OcrLine> lines);

// One tax-invoice document: UTF-8 (a leading byte-order mark skipped), parsed without any document
// type processing, holding a "TaxInvoiceDocument" or "InvoicerParty" element.
Result<pugi::xml_document> read_tax_invoice_xml(const std::filesystem::path& path);

// The one invoice of a document, source "xml": supplier and buyer, date, the three amounts (the
// total summed from supply and VAT when it is missing), approval number and the named line items.
// Fails when it has neither an approval number nor a total.
Result<records::ExtractedFields> tax_invoice_fields(const pugi::xml_document& doc);

// The invoices of a list workbook: every sheet with a "승인번호" header row among its first 30 rows
// gives one invoice per row below it that has an approval text, sheets in workbook order, source
// "hometax". Fails with "엑셀을 열지 못했습니다: {}" (the reader's message) or, when no row gives an
// invoice, "'승인번호' 머리글이 있는 홈택스 목록 엑셀이 아닙니다". A damaged sheet is passed over; a
// sheet over the reader's size cap fails the file with "'{}' 시트를 읽지 못했습니다: {}" (the sheet's
// name, the reader's message).
Result<std::vector<records::ExtractedFields>> read_tax_invoice_list(const std::filesystem::path& path,
                                                                    sheet::SheetFormat format,
                                                                    const sheet::ReadLimits& limits = {});

}  // namespace velmora::einvoice
