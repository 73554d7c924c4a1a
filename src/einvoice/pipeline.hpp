#pragma once
// The per-file recognition pipeline: one picture (or rendered PDF page) in, one `ProcessResult`
// out, with the loaded model handed in through the engine's model seam.
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/records.hpp"

namespace velmora::einvoice {

// The lines of the picture's text layer (the file `text_layer_path` names beside it), in file
// order; nothing when the file cannot be read or is not exactly a JSON array of objects each with
// `text` (string) and `confidence`, `x1`, `y1`, `x2`, `y2` (numbers). A missing or repeated key, a
// wrong type, a byte-order mark or anything after the array makes the whole layer unusable; other
// keys are ignored. An empty array is a usable layer with no lines.
std::optional<std::vector<engine::OcrLine>> read_text_layer(const std::filesystem::path& picture);

}  // namespace velmora::einvoice
