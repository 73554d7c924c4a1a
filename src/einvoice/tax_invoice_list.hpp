#pragma once
// Reading of the tax-invoice list workbooks that the national e-tax site exports: every sheet with
// a "승인번호" header row among its first 30 rows gives one invoice per row below it that has an
// approval text.
#include <filesystem>
#include <vector>

#include "records/records.hpp"
#include "sheet/sheet.hpp"
#include "util/result.hpp"

namespace velmora::einvoice {

// The invoices of every sheet in workbook order, source "hometax". Fails with "엑셀을 열지
// 못했습니다: {}" (the reader's message) or, when no row gives an invoice, "'승인번호' 머리글이 있는
// 홈택스 목록 엑셀이 아닙니다". A damaged sheet is passed over; a sheet over the reader's size cap
// fails the file with "'{}' 시트를 읽지 못했습니다: {}" (the sheet's name, the reader's message).
Result<std::vector<records::ExtractedFields>> read_tax_invoice_list(const std::filesystem::path& path,
                                                           sheet::SheetFormat format,
                                                           const sheet::ReadLimits& limits = {});

}  // namespace velmora::einvoice
