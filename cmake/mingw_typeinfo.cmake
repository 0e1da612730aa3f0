# MinGW GCC 12 in C++23 mode defines std::type_info::operator== inline in <typeinfo>, so every
# object that calls it without inlining (all of them at -O0) carries a COMDAT copy, while the
# static libstdc++'s tinfo.o exports the same function as an ordinary definition: the link
# fails with "multiple definition of `std::type_info::operator==(std::type_info const&) const'"
# (_ZNKSt9type_infoeqERKS_). The two are the same function. Every program links a copy of
# tinfo.o in which only that symbol is weak, so the library's member is never pulled in and
# any other duplicate symbol still fails the link.
set(tinfo_dir "${CMAKE_BINARY_DIR}/mingw_typeinfo")
set(PIXELSHROUD_TINFO_OBJECT "${tinfo_dir}/tinfo_weak_equal.o")
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=libstdc++.a
  OUTPUT_VARIABLE libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT IS_ABSOLUTE "${libstdcxx}" OR NOT EXISTS "${libstdcxx}")
  message(FATAL_ERROR "the compiler names no static libstdc++ (got '${libstdcxx}')")
endif()
file(MAKE_DIRECTORY "${tinfo_dir}")
execute_process(COMMAND "${CMAKE_AR}" x "${libstdcxx}" tinfo.o
  WORKING_DIRECTORY "${tinfo_dir}" RESULT_VARIABLE extracted)
execute_process(COMMAND "${CMAKE_OBJCOPY}" --weaken-symbol=_ZNKSt9type_infoeqERKS_
  "${tinfo_dir}/tinfo.o" "${PIXELSHROUD_TINFO_OBJECT}" RESULT_VARIABLE weakened)
if(NOT extracted EQUAL 0 OR NOT weakened EQUAL 0)
  message(FATAL_ERROR "could not make ${PIXELSHROUD_TINFO_OBJECT} from ${libstdcxx}")
endif()
target_link_options(pixelshroud_options INTERFACE "${PIXELSHROUD_TINFO_OBJECT}")
