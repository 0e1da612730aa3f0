# One static library per module, named after it, and one test program per module.
#
#   pixelshroud_module(<name> SOURCES <portable .cpp> WIN_SOURCES <_win.cpp>
#                      NATIVE_SOURCES <.cpp used only by the native build> DEPS <modules>
#                      WIN_LIBS <Windows system libraries>)
#   pixelshroud_test(<name> SOURCES <.cpp> WIN_SOURCES <_win_test.cpp>
#                    NATIVE_SOURCES <_native_test.cpp> DEPS <modules and test support>
#                    WIN_LIBS <what only the Windows build links>)
#
# DEPS names every module whose headers the module (or test program) includes, and only
# those; scripts/check_includes.py, run as a test, holds the tree to that. A module with no
# sources for the build at hand (plain records, or Windows code alone) is an interface library.
function(pixelshroud_module name)
  cmake_parse_arguments(M "" "" "SOURCES;WIN_SOURCES;NATIVE_SOURCES;DEPS;WIN_LIBS" ${ARGN})
  set(sources ${M_SOURCES})
  if(PIXELSHROUD_WINDOWS)
    list(APPEND sources ${M_WIN_SOURCES})
  else()
    list(APPEND sources ${M_NATIVE_SOURCES})
  endif()
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE pixelshroud_options pixelshroud_host_headers ${M_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC pixelshroud_options pixelshroud_host_headers ${M_DEPS})
  if(PIXELSHROUD_WINDOWS AND M_WIN_LIBS)
    target_link_libraries(${name} PUBLIC ${M_WIN_LIBS})
  endif()
endfunction()

function(pixelshroud_test name)
  cmake_parse_arguments(T "" "" "SOURCES;WIN_SOURCES;NATIVE_SOURCES;DEPS;WIN_LIBS" ${ARGN})
  set(target test_${name})
  set(sources ${T_SOURCES})
  if(PIXELSHROUD_WINDOWS)
    list(APPEND sources ${T_WIN_SOURCES})
  else()
    list(APPEND sources ${T_NATIVE_SOURCES})
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  # Test programs carry the tests' deployment values (src/deployment/CMakeLists.txt).
  target_link_libraries(${target} PRIVATE ${T_DEPS} pixelshroud_test_main deployment_test)
  if(PIXELSHROUD_WINDOWS AND T_WIN_LIBS)
    target_link_libraries(${target} PRIVATE ${T_WIN_LIBS})
  endif()
  if(PIXELSHROUD_WINDOWS)
    # Discovery through Wine is slow: one ctest entry per test program. Its temporary
    # folders go to the Wine prefix's own temporary folder.
    add_test(NAME ${name} COMMAND ${target})
  else()
    # The leak checker's allowance for ONNX Runtime is built into the test main.
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "PIXELSHROUD_TEST_TMP=${CMAKE_BINARY_DIR}/test_tmp")
  endif()
endfunction()

# Test programs whose windows take the keyboard, or that press keys, click or move the pointer
# through the system, share the run's one desktop: a window another program brings to the
# front takes the keyboard and the pointer from theirs, and input sent through the system goes
# to whichever window is in front. They take turns.
function(pixelshroud_uses_the_desktop)
  if(PIXELSHROUD_WINDOWS)
    set_property(TEST ${ARGN} APPEND PROPERTY RESOURCE_LOCK desktop)
  endif()
endfunction()
