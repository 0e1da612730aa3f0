# GoogleTest built from Debian's sources by this tree, for both builds.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)
add_library(pixelshroud_test_main STATIC "${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp"
  "${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp" "${CMAKE_SOURCE_DIR}/tests/support/bounded.cpp")
target_include_directories(pixelshroud_test_main PUBLIC "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(pixelshroud_test_main PUBLIC GTest::gtest core)
