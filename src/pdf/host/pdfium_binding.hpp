#pragma once
// Binding the PDF engine library by name: load it, resolve every function we call, and install it
// as the engine of this process (FPDF_InitLibrary once). Runs inside the engine host, and in the
// benchmark that measures the engine without the host.
#include <filesystem>
#include <memory>
#include <utility>

#include "pdf/host/pdfium_api.h"
#include "util/result.hpp"

namespace velmora::pdf::host {

// The platform file name of the engine library.
inline constexpr const char* kPdfiumFileName = "libpdfium.so";

// A loaded library and its functions. Unloaded when dropped, unless installed.
class BoundPdfium {
 public:
  BoundPdfium(void* handle, const PdfiumFunctions& functions) : handle_(handle), fn_(functions) {}
  BoundPdfium(BoundPdfium&& other) noexcept;
  BoundPdfium& operator=(BoundPdfium&&) = delete;
  BoundPdfium(const BoundPdfium&) = delete;
  ~BoundPdfium();

  const PdfiumFunctions& functions() const { return fn_; }
  // Gives up ownership: the library stays loaded until the process ends.
  void* release() { return std::exchange(handle_, nullptr); }

 private:
  void* handle_;
  PdfiumFunctions fn_;
};

// The library at `path` (RTLD_NOW | RTLD_LOCAL), or a load error naming what failed: a file the
// loader refuses, or the first function it lacks.
Result<BoundPdfium> bind_pdfium_at(const std::filesystem::path& path);

// The same by bare file name, so the loader's search path applies.
Result<BoundPdfium> bind_pdfium_system();

// The engine of this process: initialised once and kept loaded until the process ends.
class InstalledPdfium {
 public:
  const PdfiumFunctions& fn() const { return fn_; }

 private:
  friend std::unique_ptr<InstalledPdfium> install_pdfium_bindings(BoundPdfium bound);
  explicit InstalledPdfium(const PdfiumFunctions& fn) : fn_(fn) {}
  PdfiumFunctions fn_;
};

// Takes over the library (never unloaded) and calls FPDF_InitLibrary. The caller keeps the one
// installed engine; a second install of a process is the caller's fault.
std::unique_ptr<InstalledPdfium> install_pdfium_bindings(BoundPdfium bound);

}  // namespace velmora::pdf::host
