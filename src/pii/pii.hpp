#pragma once
// Personal data in text: the nine kinds and their rule-based detector (rules.hpp), completed by the
// optional named-entity model (ner.hpp). Other folders include this header only.
#include "pii/ner.hpp"
#include "pii/pii_state.hpp"
#include "pii/rules.hpp"
#include "pii/scan_item.hpp"
#include "pii/text_mask.hpp"
