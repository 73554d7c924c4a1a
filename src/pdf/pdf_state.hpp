#pragma once
// The PDF engine's process-wide state: the engine slot (its lock, its host) and the passwords the
// user gave in this run.
#include "pdf/pdf.hpp"

namespace velmora::pdf {

struct PdfState {
  PdfEngineSlot engine;
  PdfPasswords passwords;
};

}  // namespace velmora::pdf
