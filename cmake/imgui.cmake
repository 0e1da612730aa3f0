# Dear ImGui, compiled from the sources that scripts/setup.sh unpacks from Debian's source
# package into third_party/imgui. Both builds compile the same files; the Win32 and Direct3D 11
# backends form a second library of the Windows build only.
set(PIXELSHROUD_IMGUI_DIR "${CMAKE_SOURCE_DIR}/third_party/imgui")
if(NOT EXISTS "${PIXELSHROUD_IMGUI_DIR}/imgui.cpp")
  message(FATAL_ERROR "${PIXELSHROUD_IMGUI_DIR} is missing: run scripts/setup.sh")
endif()

add_library(imgui STATIC
  "${PIXELSHROUD_IMGUI_DIR}/imgui.cpp" "${PIXELSHROUD_IMGUI_DIR}/imgui_draw.cpp"
  "${PIXELSHROUD_IMGUI_DIR}/imgui_tables.cpp" "${PIXELSHROUD_IMGUI_DIR}/imgui_widgets.cpp")
# Its headers are a system library's to our code, so our warnings stay errors without judging
# them.
target_include_directories(imgui SYSTEM PUBLIC "${PIXELSHROUD_IMGUI_DIR}")
# One configuration for every user of the library (they must all see the same types):
# no deprecated names, and 32-bit characters so text outside the Basic Multilingual Plane
# (an emoji in a label) reaches the fonts as itself.
target_compile_definitions(imgui PUBLIC IMGUI_DISABLE_OBSOLETE_FUNCTIONS IMGUI_USE_WCHAR32)
# The library's files get our options with the warnings its own code raises under GCC 12 and
# MinGW switched off for them alone; they are its authors' to mend.
set(pixelshroud_imgui_quiet -Wno-array-bounds -Wno-stringop-overflow -Wno-cast-function-type
  -Wno-deprecated-enum-enum-conversion)
target_link_libraries(imgui PRIVATE pixelshroud_options)
target_compile_options(imgui PRIVATE ${pixelshroud_imgui_quiet})

if(PIXELSHROUD_WINDOWS)
  add_library(imgui_win STATIC
    "${PIXELSHROUD_IMGUI_DIR}/backends/imgui_impl_win32.cpp"
    "${PIXELSHROUD_IMGUI_DIR}/backends/imgui_impl_dx11.cpp")
  target_include_directories(imgui_win SYSTEM PUBLIC "${PIXELSHROUD_IMGUI_DIR}/backends")
  target_link_libraries(imgui_win PRIVATE pixelshroud_options)
  target_compile_options(imgui_win PRIVATE ${pixelshroud_imgui_quiet})
  # MinGW ignores the backends' #pragma comment(lib), so the libraries are named here.
  target_link_libraries(imgui_win PUBLIC imgui d3d11 d3dcompiler dwmapi gdi32)
endif()
