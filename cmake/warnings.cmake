# Warnings for our own targets only (third-party headers come in as SYSTEM includes); this alone
# for targets the sanitizers must not reach.
function(velmora_warnings_only target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # clang has no switch for only a local shadowing a local.
    target_compile_options(${target} PRIVATE -Wshadow=local)
  endif()
  if(VELMORA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(velmora_warnings target)
  velmora_warnings_only(${target})
  if(VELMORA_SANITIZE)
    # At -O1 the tests run about twice as fast as at -O0 under the sanitizers; reports stay exact.
    target_compile_options(${target} PRIVATE -O1 -fsanitize=address,undefined -fno-omit-frame-pointer
                                             -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      # clang's dynamic-type check does not know the error categories of the GCC-built libstdc++
      # and reports every std::error_code use as a wrong type.
      target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
    endif()
  endif()
  if(VELMORA_FUZZ)
    # Coverage for libFuzzer in every object, so the tests and the fuzz targets link the same core;
    # the sanitizer runtime answers the coverage calls in programs without libFuzzer.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()
