#pragma once
// `ready_preview`: one file converted exactly as a run would, shown and not stored.
#include <filesystem>

#include "ready/convert.hpp"
#include "util/json.hpp"

namespace velmora::ready {

inline constexpr std::size_t kPreviewMarkdownChars = 60000;
inline constexpr std::size_t kPreviewChunks = 30;
inline constexpr std::size_t kPreviewTables = 10;

// {result, markdown, markdownCut, chunks, tables}; conversion problems are in `result`.
json::Json ready_preview(const std::filesystem::path& path, const ReadyOptions& options, const ConvertEnv& env);

}  // namespace velmora::ready
