# Header-only libraries from Debian's packages (nlohmann/json, {fmt}, stb). The MinGW build
# cannot search /usr/include as a whole (it holds the host's C library), so each library's
# folder is linked into one folder of the build tree that both builds search.
set(PIXELSHROUD_HOST_INCLUDE "${CMAKE_BINARY_DIR}/host_include")
file(MAKE_DIRECTORY "${PIXELSHROUD_HOST_INCLUDE}")
foreach(lib IN ITEMS nlohmann fmt stb)
  if(NOT EXISTS "/usr/include/${lib}")
    message(FATAL_ERROR "/usr/include/${lib} is missing: run scripts/setup.sh")
  endif()
  file(CREATE_LINK "/usr/include/${lib}" "${PIXELSHROUD_HOST_INCLUDE}/${lib}" SYMBOLIC)
endforeach()
add_library(pixelshroud_host_headers INTERFACE)
target_include_directories(pixelshroud_host_headers SYSTEM INTERFACE "${PIXELSHROUD_HOST_INCLUDE}")
