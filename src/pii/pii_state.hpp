#pragma once
// The named-entity model the masking, document-masking and AI-ready features share: loaded by the
// first caller that needs it, kept (or absent) for good.
#include "pii/ner.hpp"

namespace velmora::pii {

struct PiiState {
  NerSlot ner;
};

}  // namespace velmora::pii
