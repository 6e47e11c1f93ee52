# The project's one version, read from VERSION at the top of the tree: the
# programs print it, the Windows programs carry it in their version
# resource, and scripts/package.sh names and stamps the packages with it.
#
# qelmo_version: a header-only library whose qelmo_version.h defines
# QELMO_VERSION ("1.0.0").
# qelmo_version_resource(TARGET DESCRIPTION): on Windows, the file
# properties of TARGET's .exe show the product, the version and DESCRIPTION.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/VERSION)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qelmo_version.h.in
               ${PROJECT_BINARY_DIR}/version/qelmo_version.h @ONLY)
add_library(qelmo_version INTERFACE)
target_include_directories(qelmo_version INTERFACE ${PROJECT_BINARY_DIR}/version)

set(QELMO_PRODUCT_NAME "Qelmo mail-server companions")
set(QELMO_COMPANY_NAME "Dorvane")

function(qelmo_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(QELMO_FILE_DESCRIPTION "${description}")
  set(QELMO_ORIGINAL_FILENAME "${target}.exe")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
