# One test executable per area: every *.cpp in the area's folder and its subfolders
# (but helper/, which holds programs of their own), linked to the test support library
# and to the libraries the area names.
#   norvane_add_test_area(NAME <area> [GUI] LIBS <targets...>)
include(GoogleTest)

function(norvane_add_test_area)
  cmake_parse_arguments(AREA "GUI" "NAME" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/helper/")
  set(target test_${AREA_NAME})
  add_executable(${target} ${sources} ${PROJECT_SOURCE_DIR}/tests/testsupport/main/test_main.cpp)
  target_link_libraries(${target} PRIVATE ${AREA_LIBS} norvane_testsupport GTest::gtest GTest::gmock)
  if(AREA_GUI)
    target_compile_definitions(${target} PRIVATE NORVANE_GUI_TEST)
    target_link_libraries(${target} PRIVATE Qt6::Widgets)
  endif()
  # The tests find the sources and the built program through these; the test main puts
  # them into the environment (also for runs outside ctest), GUI areas run offscreen.
  target_compile_definitions(${target} PRIVATE NORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                               NORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS ${AREA_NAME}
    DISCOVERY_MODE PRE_TEST)
endfunction()
