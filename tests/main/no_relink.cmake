cmake_minimum_required(VERSION 3.25)
# A configure of a built tree leaves the program as it is: the build that follows has nothing
# to do for pixelshroud.exe. (Files made anew at every configure and linked into the program
# would relink it on every run of scripts/run.sh, which configures before it builds.)
#
#   cmake -DSOURCE=<source tree> -DBUILD=<build tree> -P no_relink.cmake
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BUILD}"
  OUTPUT_VARIABLE configured ERROR_VARIABLE configured RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "the configure of ${BUILD} failed:\n${configured}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" --target pixelshroud -- -n -d explain
  OUTPUT_VARIABLE planned ERROR_VARIABLE explained RESULT_VARIABLE failed)
if(failed OR NOT planned MATCHES "no work to do")
  message(FATAL_ERROR "after a configure, building pixelshroud.exe again would do this (was the tree built "
                      "after its last change?):\n${explained}${planned}")
endif()
message(STATUS "pixelshroud.exe is left as it is by a configure")
