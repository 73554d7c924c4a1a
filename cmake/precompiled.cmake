# Headers that nearly every source of ours reads (the standard library's, fmt and nlohmann/json make
# up most of each compile), parsed once per target instead of once per source.
option(VELMORA_PRECOMPILE "Precompile the headers every source reads" ON)
set(velmora_common_headers
  <algorithm> <array> <cmath> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <span> <string> <string_view> <system_error> <utility> <vector>
  <fmt/format.h> <nlohmann/json.hpp>)

# velmora_precompile(<target> [<header>...]): the common headers and the given ones, precompiled.
function(velmora_precompile target)
  if(VELMORA_PRECOMPILE)
    target_precompile_headers(${target} PRIVATE ${velmora_common_headers} ${ARGN})
    velmora_precompiled_warnings(${target})
  endif()
endfunction()

# velmora_precompile_reuse(<target> <owner>): the precompiled header of <owner>, whose compile
# options <target> shares.
function(velmora_precompile_reuse target owner)
  if(VELMORA_PRECOMPILE)
    target_precompile_headers(${target} REUSE_FROM ${owner})
    velmora_precompiled_warnings(${target})
  endif()
endfunction()

function(velmora_precompiled_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # From a precompiled header GCC 12 no longer hides its false bounds warnings inside libstdc++'s
    # string concatenation (they are known false positives); the sanitizer build checks bounds.
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow
                                             -Wno-stringop-overread -Wno-restrict)
  endif()
endfunction()
