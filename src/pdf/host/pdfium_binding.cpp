/*
 * Loads the engine library, fills a table with the address of each function by name, and hands
 * both on as one movable owner. Until installation that owner unloads the library when dropped, so
 * a failed or abandoned bind leaves nothing behind. Installation gives up the handle, copies the
 * table into the process's engine object and only then initialises the engine.
 */
#include "pdf/host/pdfium_binding.hpp"

#include <dlfcn.h>

#include <string>
#include <utility>

namespace velmora::pdf::host {

// The source's handle becomes null, so of the two objects only the new one unloads the library.
// The function table is merely copied.
BoundPdfium::BoundPdfium(BoundPdfium&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), fn_(other.fn_) {}

// A null handle means it was moved away or released. Otherwise function pointers copied from this
// object must not be called after this point.
BoundPdfium::~BoundPdfium() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

namespace {

// `Fn` is deduced from the slot, so the address takes the signature declared there. dlsym checks
// only the name: a wrong declaration still binds and fails at the call.
template <class Fn>
bool resolve(void* handle, const char* name, Fn& slot) {
  void* address = ::dlsym(handle, name);
  if (address == nullptr) return false;
  slot = reinterpret_cast<Fn>(address);
  return true;
}

// `what` is both the argument to dlopen and the error text. A name without a slash goes through
// the loader's search path.
Result<BoundPdfium> bind_handle(const std::string& what) {
  ::dlerror();
  void* handle = ::dlopen(what.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return fail(why != nullptr ? why : "cannot load " + what);
  }
  PdfiumFunctions fn{};
  BoundPdfium bound(handle, fn);  // unloads on every early return below
  // Names are written once each: the string and the slot come from one token.
#define VELMORA_PDFIUM_RESOLVE(name) \
  if (!resolve(handle, #name, fn.name)) missing = #name;
  const char* missing = nullptr;
  VELMORA_PDFIUM_RESOLVE(FPDF_InitLibrary)
  VELMORA_PDFIUM_RESOLVE(FPDF_LoadCustomDocument)
  VELMORA_PDFIUM_RESOLVE(FPDF_GetLastError)
  VELMORA_PDFIUM_RESOLVE(FPDFDOC_InitFormFillEnvironment)
  VELMORA_PDFIUM_RESOLVE(FPDF_GetFormType)
  VELMORA_PDFIUM_RESOLVE(FPDFDOC_ExitFormFillEnvironment)
  VELMORA_PDFIUM_RESOLVE(FPDF_CloseDocument)
  VELMORA_PDFIUM_RESOLVE(FPDF_GetPageCount)
  VELMORA_PDFIUM_RESOLVE(FPDF_GetPageSizeByIndexF)
  VELMORA_PDFIUM_RESOLVE(FPDF_LoadPage)
  VELMORA_PDFIUM_RESOLVE(FPDF_ClosePage)
  VELMORA_PDFIUM_RESOLVE(FPDF_GetPageWidthF)
  VELMORA_PDFIUM_RESOLVE(FPDF_GetPageHeightF)
  VELMORA_PDFIUM_RESOLVE(FPDFPage_GetRotation)
  VELMORA_PDFIUM_RESOLVE(FPDF_GetPageBoundingBox)
  VELMORA_PDFIUM_RESOLVE(FPDFBitmap_CreateEx)
  VELMORA_PDFIUM_RESOLVE(FPDFBitmap_FillRect)
  VELMORA_PDFIUM_RESOLVE(FPDF_RenderPageBitmap)
  VELMORA_PDFIUM_RESOLVE(FPDF_FFLDraw)
  VELMORA_PDFIUM_RESOLVE(FPDFBitmap_GetBuffer)
  VELMORA_PDFIUM_RESOLVE(FPDFBitmap_GetStride)
  VELMORA_PDFIUM_RESOLVE(FPDFBitmap_GetWidth)
  VELMORA_PDFIUM_RESOLVE(FPDFBitmap_GetHeight)
  VELMORA_PDFIUM_RESOLVE(FPDFBitmap_GetFormat)
  VELMORA_PDFIUM_RESOLVE(FPDFBitmap_Destroy)
  VELMORA_PDFIUM_RESOLVE(FPDFText_LoadPage)
  VELMORA_PDFIUM_RESOLVE(FPDFText_ClosePage)
  VELMORA_PDFIUM_RESOLVE(FPDFText_CountChars)
  VELMORA_PDFIUM_RESOLVE(FPDFText_CountRects)
  VELMORA_PDFIUM_RESOLVE(FPDFText_GetRect)
  VELMORA_PDFIUM_RESOLVE(FPDFText_GetBoundedText)
  VELMORA_PDFIUM_RESOLVE(FPDFText_GetUnicode)
  VELMORA_PDFIUM_RESOLVE(FPDFText_GetLooseCharBox)
  VELMORA_PDFIUM_RESOLVE(FPDFText_GetCharBox)
  VELMORA_PDFIUM_RESOLVE(FPDFText_IsGenerated)
  VELMORA_PDFIUM_RESOLVE(FPDFText_GetCharAngle)
  VELMORA_PDFIUM_RESOLVE(FPDFPage_GetAnnotCount)
  VELMORA_PDFIUM_RESOLVE(FORM_OnAfterLoadPage)
  VELMORA_PDFIUM_RESOLVE(FORM_OnBeforeClosePage)
  VELMORA_PDFIUM_RESOLVE(FPDFPage_Flatten)
  VELMORA_PDFIUM_RESOLVE(FPDF_GetDefaultSystemFontInfo)
  VELMORA_PDFIUM_RESOLVE(FPDF_SetSystemFontInfo)
#undef VELMORA_PDFIUM_RESOLVE
  if (missing != nullptr) return fail(what + ": missing function " + missing);
  // `bound` was built while the table was still empty, so the handle moves into a new owner
  // holding the filled one.
  return BoundPdfium(bound.release(), fn);
}

}  // namespace

Result<BoundPdfium> bind_pdfium_at(const std::filesystem::path& path) { return bind_handle(path.string()); }

Result<BoundPdfium> bind_pdfium_system() { return bind_handle(kPdfiumFileName); }

std::unique_ptr<InstalledPdfium> install_pdfium_bindings(BoundPdfium bound) {
  bound.release();  // stays loaded until the process ends
  // The constructor is private and open to this friend, which std::make_unique is not. The table
  // outlives release(), which clears only the handle.
  std::unique_ptr<InstalledPdfium> engine(new InstalledPdfium(bound.functions()));
  engine->fn().FPDF_InitLibrary();
  return engine;
}

}  // namespace velmora::pdf::host
