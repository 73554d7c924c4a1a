#pragma once
// The face the engine draws Korean text with when a document leaves its font out (common in
// files made by reporting tools, which name a standard Korean font and embed none). The system's
// choice here is an OpenType CJK face, whose outlines the engine decodes again for every
// character it places; reading such a page then costs several times what its text is worth. A
// TrueType Korean face gives the same text and loads its outlines many times faster, so when the
// models folder holds one, every Korean substitute is taken from it, unless the system has the
// very face the document names. Other fonts stay the system's.
#include <filesystem>

#include "pdf/host/pdfium_api.h"

namespace velmora::pdf::host {

// The TrueType Korean face scripts/download_models.sh installs beside the engine library.
inline constexpr const char* kKoreanFaceFileName = "UnDotum.ttf";

// Sets the engine's font table (after FPDF_InitLibrary) to the platform's, with Korean
// substitutes taken from `face_file` when there is one. The file is read when a Korean substitute
// is first asked for; when it is no TrueType font, the platform's choice stands. For the life of
// the process.
void use_korean_face(const PdfiumFunctions& fn, const std::filesystem::path& face_file);

}  // namespace velmora::pdf::host
