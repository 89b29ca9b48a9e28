# Small build helpers shared by every part of the tree.

macro(kit_add_subdirectory_if_present dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

# kit_add_gtest(name sources... LIBS libs...): a unit test program registered
# with ctest; on Windows ctest runs it through wine (the crosscompiling emulator).
function(kit_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# The launcher that runs a built program of this build: empty natively, wine for Windows.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(KIT_LAUNCHER ${CMAKE_CROSSCOMPILING_EMULATOR})
else()
  set(KIT_LAUNCHER "")
endif()
set(KIT_PYTHON /usr/bin/python3)
