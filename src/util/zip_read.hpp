#pragma once
// Reading one opened ZIP entry under a size limit counted while it inflates, so an archive whose
// directory lies about sizes cannot make us hold more than the limit.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::zipread {

struct CappedRead {
  std::string content;
  std::string failure;     // the library's text when a read failed
  bool too_large = false;  // more than the limit came out
};

// Reads `file` to its end, `first_chunk` bytes first (0: `chunk`) and `chunk` at a time after that.
// The file stays open: closing it (and its verdict) is the caller's.
CappedRead read_capped(zip_file_t* file, std::uint64_t limit, std::size_t chunk, std::size_t first_chunk = 0);

}  // namespace velmora::zipread
