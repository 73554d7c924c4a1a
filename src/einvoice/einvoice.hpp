#pragma once
// Electronic and printed invoices as records: the result of processing one file and the document
// fields read from it, with their JSON form; the tax-invoice form reader and the per-file
// recognition pipeline that makes them; the e-tax-invoice XML documents and the e-tax site's list
// workbooks read into those fields.
#include "einvoice/form.hpp"
#include "einvoice/pipeline.hpp"
#include "records/records.hpp"
#include "einvoice/tax_invoice_list.hpp"
#include "einvoice/tax_invoice_xml.hpp"
