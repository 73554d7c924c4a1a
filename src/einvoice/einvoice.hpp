#pragma once
// Electronic and printed tax invoices read into document fields: the printed form's reader, the
// e-tax-invoice XML documents and the e-tax site's list workbooks.
#include "einvoice/form.hpp"
#include "records/records.hpp"
#include "einvoice/tax_invoice_list.hpp"
#include "einvoice/tax_invoice_xml.hpp"
