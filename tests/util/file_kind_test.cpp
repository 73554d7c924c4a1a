/*
 * Checks that a path counts as PDF by its last extension alone, so `d.pdf.png` and a bare `pdf` do
 * not.
 */
#include <gtest/gtest.h>

#include <utility>

#include "util/file_kind.hpp"

namespace velmora {
namespace {

TEST(FileKind, PdfIsTheExtensionInAnyCase) {
  for (const auto& [path, pdf] : {std::pair{"a.pdf", true}, {"b/A.PDF", true}, {"c.Pdf", true},
                                  {"d.pdf.png", false}, {"pdf", false}, {"e.pdfx", false}}) {
    EXPECT_EQ(files::is_pdf(path), pdf) << path;
  }
}

}  // namespace
}  // namespace velmora
