#pragma once
// Reading document fields from recognised text lines: dates, amounts and item lines.
#include "extract/values.hpp"
#include "extract/checks.hpp"
#include "extract/fields.hpp"
#include "extract/pages.hpp"
