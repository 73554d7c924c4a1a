# The built edition's identity comes from its row of the edition table (products/<id>.json), the
# same file the UI build reads, so the window title and the data folder always match the page.
set(_edition_file ${PROJECT_SOURCE_DIR}/products/${VELMORA_EDITION}.json)
if(NOT EXISTS ${_edition_file})
  message(FATAL_ERROR "VELMORA_EDITION '${VELMORA_EDITION}' is not an edition of products/")
endif()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_edition_file})
file(READ ${_edition_file} _edition_json)
string(JSON _edition_id GET "${_edition_json}" id)
if(NOT _edition_id STREQUAL VELMORA_EDITION)
  message(FATAL_ERROR "products/${VELMORA_EDITION}.json names the edition '${_edition_id}'")
endif()
string(JSON _installer ERROR_VARIABLE _no_installer GET "${_edition_json}" installer)
if(_no_installer)
  # The full edition's row carries no installer block; it still needs an identity of its own.
  string(JSON VELMORA_PRODUCT_NAME GET "${_edition_json}" name)
  set(VELMORA_IDENTIFIER "com.corlane.velmora.${VELMORA_EDITION}")
  set(VELMORA_WINDOW_TITLE "${VELMORA_PRODUCT_NAME}")
else()
  string(JSON VELMORA_PRODUCT_NAME GET "${_installer}" productName)
  string(JSON VELMORA_IDENTIFIER GET "${_installer}" identifier)
  string(JSON VELMORA_WINDOW_TITLE GET "${_installer}" title)
endif()
message(STATUS "Edition ${VELMORA_EDITION}: ${VELMORA_IDENTIFIER}, \"${VELMORA_WINDOW_TITLE}\"")

set(VELMORA_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/edition_config.hpp.in
               ${VELMORA_GENERATED_DIR}/edition_config.hpp @ONLY)
