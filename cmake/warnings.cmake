# Compiler warnings (errors in CI) and the sanitizers of the native debug build.
add_library(pixelshroud_options INTERFACE)
target_compile_options(pixelshroud_options INTERFACE -Wall -Wextra -Wpedantic)
if(PIXELSHROUD_WERROR)
  target_compile_options(pixelshroud_options INTERFACE -Werror)
endif()
target_compile_definitions(pixelshroud_options INTERFACE FMT_HEADER_ONLY)
if(PIXELSHROUD_WINDOWS)
  # The program and its tests need no MinGW DLLs beside them.
  target_link_options(pixelshroud_options INTERFACE -static -static-libgcc -static-libstdc++)
  # MinGW GCC 12 in C++23 mode defines std::type_info::operator== inline while the static
  # libstdc++ also exports it; the two are the same function. The native build still
  # catches any duplicate symbol of our own.
  target_link_options(pixelshroud_options INTERFACE -Wl,--allow-multiple-definition)
  target_compile_definitions(pixelshroud_options INTERFACE UNICODE _UNICODE)
endif()
if(PIXELSHROUD_SANITIZE AND NOT PIXELSHROUD_WINDOWS)
  target_compile_options(pixelshroud_options INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(pixelshroud_options INTERFACE -fsanitize=address,undefined)
endif()
