# Larger compile units for the core and the test programs (VELMORA_UNITY_BUILD): the sources of one
# folder of src/ or tests/ are compiled together, at most velmora_unity_size at a time, so the inline
# code of the headers they share (fmt, nlohmann/json, the standard library, GoogleTest) is compiled
# once per unit instead of once per source: about 2.5 times less compile time for the core, a
# quarter less for the tests. Each unit is a generated file that includes its sources by their path
# under src/ or tests/ (found through the include path), so it reads the same in any checkout and a
# compiler cache shares it. Sources of one folder therefore must not define the same name at file
# scope, even in an anonymous namespace; a shared helper goes in a header of the folder.
option(VELMORA_UNITY_BUILD "Compile the sources of each folder of the core and the tests together (scripts/test does)" OFF)
set(velmora_unity_size 8)

# velmora_unity_sources(<out_var> <base_dir> <source>...): the sources to compile instead of the
# given ones. Sources outside <base_dir> and those with compile definitions of their own stay as
# they are; the others become the units, one folder's sources in their given order.
function(velmora_unity_sources out_var base_dir)
  if(NOT VELMORA_UNITY_BUILD)
    set(${out_var} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(result)
  set(grouped)
  foreach(source ${ARGN})
    get_source_file_property(own_definitions ${source} COMPILE_DEFINITIONS)
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    file(RELATIVE_PATH relative ${base_dir} ${source})
    if(own_definitions OR skip OR relative MATCHES "^\\.\\./")
      list(APPEND result ${source})
    else()
      string(REGEX REPLACE "/.*" "" folder ${relative})
      list(APPEND grouped ${relative})
      if(NOT DEFINED size_${folder})
        set(size_${folder} 0)
        set(index_${folder} 0)
      endif()
      math(EXPR size_${folder} "${size_${folder}} + 1")
    endif()
  endforeach()
  # A folder of n sources makes ceil(n / size) units of nearly equal length.
  set(groups)
  foreach(relative ${grouped})
    string(REGEX REPLACE "/.*" "" folder ${relative})
    set(index ${index_${folder}})
    math(EXPR index_${folder} "${index} + 1")
    math(EXPR units "(${size_${folder}} + ${velmora_unity_size} - 1) / ${velmora_unity_size}")
    math(EXPR unit "${index} * ${units} / ${size_${folder}}")
    set(group ${folder}_${unit})
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(text_${group} "// Generated (cmake/unity.cmake): one compile unit of the core.\n")
    endif()
    string(APPEND text_${group} "#include \"${relative}\"\n")
  endforeach()
  foreach(group ${groups})
    set(unit_file ${CMAKE_CURRENT_BINARY_DIR}/unity/${group}.cpp)
    # Written only when it changes, so a configure run leaves the units' objects as they are.
    file(CONFIGURE OUTPUT ${unit_file} CONTENT "${text_${group}}")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC takes a source included by the unit for a header, and a class there holding a member of
      # a type of the anonymous namespace for one that other sources could define differently.
      set_source_files_properties(${unit_file} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    endif()
    list(APPEND result ${unit_file})
  endforeach()
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()
