# Builds the stand-in installers (version 1.0.13.0 and 1.0.13.1) with the MinGW toolchain and
# signs them with a throwaway test PKI, all inside the build tree. Sets, in the caller's scope:
#   PIXELSHROUD_TEST_INSTALLERS      the folder holding the installers, root.der and other_root.der
#   PIXELSHROUD_TEST_PUBLISHER_CPP   the generated publisher constants for the test root
# and makes the target `test_installers`. Included by the updater's build (for the constants)
# and by the tests that use the installers; the commands are made once.
include_guard(GLOBAL)
set(_here "${CMAKE_CURRENT_LIST_DIR}")
set(_out "${CMAKE_BINARY_DIR}/test_installers")
set(_plain "")
foreach(_fourth 0 1)
  set(_exe "${_out}/plain/installer-1.0.13.${_fourth}.exe")
  add_custom_command(
    OUTPUT "${_exe}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${_out}/plain"
    COMMAND "${CMAKE_RC_COMPILER}" -DINSTALLER_V1=1 -DINSTALLER_V2=0 -DINSTALLER_V3=13 -DINSTALLER_V4=${_fourth}
            "${_here}/installer.rc" -O coff -o "${_out}/plain/version-${_fourth}.o"
    COMMAND "${CMAKE_C_COMPILER}" -municode -mwindows -O2 "${_here}/installer.c"
            "${_out}/plain/version-${_fourth}.o" -o "${_exe}"
    DEPENDS "${_here}/installer.c" "${_here}/installer.rc"
    VERBATIM)
  list(APPEND _plain "${_exe}")
endforeach()
set(_signed "")
foreach(_name signed wrong_version unsigned other_publisher no_usage other_root untrusted_root impostor_root)
  list(APPEND _signed "${_out}/${_name}.exe")
endforeach()
add_custom_command(
  OUTPUT "${_out}/publisher.cpp" ${_signed} "${_out}/root.der" "${_out}/other_root.der" "${_out}/publisher.der"
  COMMAND bash "${_here}/sign_installers.sh" "${_out}" ${_plain}
  DEPENDS "${_here}/sign_installers.sh" ${_plain}
  VERBATIM)
add_custom_target(test_installers DEPENDS "${_out}/publisher.cpp")
set(PIXELSHROUD_TEST_INSTALLERS "${_out}" CACHE INTERNAL "Signed stand-in installers")
set(PIXELSHROUD_TEST_PUBLISHER_CPP "${_out}/publisher.cpp" CACHE INTERNAL "Test publisher constants")
