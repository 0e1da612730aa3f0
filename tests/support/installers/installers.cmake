# Builds the stand-in installers (version 1.0.13.0 and 1.0.13.1) with the MinGW toolchain and
# signs them with the test PKI's certificates (sign_installers.sh), all inside the build tree.
# Sets PIXELSHROUD_TEST_INSTALLERS, the folder holding them and other_root.der, and makes the
# target `test_installers`. Windows build with the test deployment only.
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
set(_values "${CMAKE_BINARY_DIR}/generated/deployment/test_values.cpp")
add_custom_command(
  OUTPUT ${_signed} "${_out}/other_root.der"
  COMMAND bash "${_here}/sign_installers.sh" "${_out}" "${PIXELSHROUD_PKI_DIR}" "${_values}" ${_plain}
  DEPENDS "${_here}/sign_installers.sh" ${_plain} "${_values}"
  COMMENT "Signing the stand-in installers"
  VERBATIM)
add_custom_target(test_installers DEPENDS ${_signed})
add_dependencies(test_installers test_pki)
set(PIXELSHROUD_TEST_INSTALLERS "${_out}" CACHE INTERNAL "Signed stand-in installers")
