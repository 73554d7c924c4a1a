// HWPX and HWP 5 documents handed over for masking: the first byte picks the format, the rest is the
// file. What reads is masked (the first character of every paragraph) and written again, as the
// masking commands do; the preview picture of a document is blanked.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mask_doc/mask_doc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace md = velmora::mask_doc;
  if (size == 0) return 0;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  const bool hwpx = (data[0] & 1) == 0;
  auto doc = hwpx ? md::read_hwpx_text(file) : md::read_hwp_text(file);
  (void)md::blank_preview_image(file);
  if (!doc) return 0;
  md::MaskedPositions masked;
  std::vector<std::string> texts;
  for (const md::DocParagraph& p : doc->paragraphs) {
    masked.push_back(p.sources.empty() ? std::vector<std::size_t>{} : std::vector<std::size_t>{0});
    texts.push_back(p.text);
  }
  (void)(hwpx ? md::rewrite_hwpx(file, *doc, masked, texts) : md::rewrite_hwp(file, *doc, masked, texts));
  (void)md::masked_preview_text(texts);
  return 0;
}
