# An edition's identity comes from its row of the edition table (products/<id>.json), the same file
# the UI build reads, so the window title and the data folder always match the page. The identity
# is not part of velmora_core: each program links the object library of its one edition.

# Reads products/<edition>.json into VELMORA_PRODUCT_NAME, VELMORA_IDENTIFIER and
# VELMORA_WINDOW_TITLE in the caller's scope.
function(velmora_read_edition edition)
  set(file ${PROJECT_SOURCE_DIR}/products/${edition}.json)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "edition '${edition}' is not an edition of products/")
  endif()
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} json)
  string(JSON id GET "${json}" id)
  if(NOT id STREQUAL edition)
    message(FATAL_ERROR "products/${edition}.json names the edition '${id}'")
  endif()
  string(JSON installer ERROR_VARIABLE no_installer GET "${json}" installer)
  if(no_installer)
    # The full edition's row carries no installer block; it still needs an identity of its own.
    string(JSON product GET "${json}" name)
    set(identifier "com.corlane.velmora.${edition}")
    set(title "${product}")
  else()
    string(JSON product GET "${installer}" productName)
    string(JSON identifier GET "${installer}" identifier)
    string(JSON title GET "${installer}" title)
  endif()
  set(VELMORA_PRODUCT_NAME "${product}" PARENT_SCOPE)
  set(VELMORA_IDENTIFIER "${identifier}" PARENT_SCOPE)
  set(VELMORA_WINDOW_TITLE "${title}" PARENT_SCOPE)
endfunction()

# velmora_edition_library(<edition>): the object library velmora_edition_<edition> that gives a
# program the edition's identity (app::built_edition()). Object files are always linked in, so the
# order of libraries on the link line does not matter.
function(velmora_edition_library edition)
  if(TARGET velmora_edition_${edition})
    return()
  endif()
  velmora_read_edition(${edition})
  set(VELMORA_EDITION ${edition})
  set(dir ${PROJECT_BINARY_DIR}/generated/${edition})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/edition_config.hpp.in ${dir}/edition_config.hpp @ONLY)
  add_library(velmora_edition_${edition} OBJECT ${PROJECT_SOURCE_DIR}/src/command/edition.cpp)
  target_include_directories(velmora_edition_${edition} PRIVATE ${dir})
  target_link_libraries(velmora_edition_${edition} PRIVATE velmora_core)
  velmora_warnings(velmora_edition_${edition})
endfunction()

velmora_read_edition(${VELMORA_EDITION})
message(STATUS "Edition ${VELMORA_EDITION}: ${VELMORA_IDENTIFIER}, \"${VELMORA_WINDOW_TITLE}\"")
