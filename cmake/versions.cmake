# The one place where the programs' version numbers live. They reach the code,
# the version resources and the release package through kit_version.h.
set(MENDORA_VERSION 3.0.0)
set(RECODA_VERSION 1.41.0)
set(KIT_VERSION 1.0.0)

foreach(prog MENDORA RECODA KIT)
  string(REPLACE "." ";" parts ${${prog}_VERSION})
  list(GET parts 0 ${prog}_VERSION_MAJOR)
  list(GET parts 1 ${prog}_VERSION_MINOR)
  list(GET parts 2 ${prog}_VERSION_PATCH)
  # "3.0", "1.41": how the programs name themselves
  set(${prog}_VERSION_SHORT ${${prog}_VERSION_MAJOR}.${${prog}_VERSION_MINOR})
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/kit_version.h.in ${CMAKE_BINARY_DIR}/generated/kit_version.h @ONLY)
# The read-me's title is underlined to its full length, whatever the version.
set(KIT_README_TITLE "Disc image kit ${KIT_VERSION} for Windows")
string(LENGTH "${KIT_README_TITLE}" title_length)
string(REPEAT "=" ${title_length} KIT_README_UNDERLINE)
configure_file(${CMAKE_SOURCE_DIR}/dist/README.txt.in ${CMAKE_BINARY_DIR}/generated/README.txt @ONLY)
add_library(kit_version INTERFACE)
target_include_directories(kit_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
