#pragma once
// Electronic and printed invoices as records: the result of processing one file and the document
// fields read from it, with their JSON form; the tax-invoice form reader and
// the per-file recognition pipeline that makes them.
#include "einvoice/form.hpp"
#include "einvoice/pipeline.hpp"
#include "einvoice/result.hpp"
