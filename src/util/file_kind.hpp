#pragma once
// The kind of a file from its name alone: the lower-cased extension every feature compares, and the
// document kinds the readers know.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::files {

// The extension without its dot, lower-cased (invalid UTF-8 replaced); empty when there is none.
std::string lowercase_extension(const std::filesystem::path& path);

// The extension is "pdf" in any case.
bool is_pdf(const std::filesystem::path& path);

// Tried in this order: hwp (hwp, hwpx), pdf, image (png, jpg, jpeg, bmp, tif, tiff, webp),
// sheet (xlsx, xlsm, xls, ods), text (txt, csv, md, tsv).
enum class FileKind : std::uint8_t { Hwp, Pdf, Image, Sheet, Text };

std::optional<FileKind> file_kind_of(const std::filesystem::path& path);
bool is_hwp_path(const std::filesystem::path& path);

}  // namespace velmora::files
