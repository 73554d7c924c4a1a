#pragma once
// Electronic and printed invoices as records: the result of processing one file and the document
// fields read from it, with their JSON form; the e-tax-invoice XML documents and the e-tax site's
// list workbooks read into those fields.
#include "einvoice/date_text.hpp"
#include "einvoice/result.hpp"
#include "einvoice/tax_invoice_list.hpp"
#include "einvoice/tax_invoice_xml.hpp"
