# Test set-up shared by the Windows tests that talk to the local update service or check
# signatures: a ctest fixture that makes the Wine prefix trust the test root, and the command
# that runs a test program beside the service.
include_guard(GLOBAL)
if(PIXELSHROUD_WINDOWS)
  add_executable(trust_root "${CMAKE_SOURCE_DIR}/tests/support/trust_root_win.cpp")
  target_link_libraries(trust_root PRIVATE support_trust_root_win)
  set_target_properties(trust_root PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests/support")
  add_dependencies(trust_root test_pki)
  # Wine shows the build machine's root folder as drive Z:.
  add_test(NAME trust_test_root COMMAND trust_root "Z:${PIXELSHROUD_PKI_DIR}/root.der")
  set_tests_properties(trust_test_root PROPERTIES FIXTURES_SETUP test_root_trusted)

  add_library(update_service_support STATIC "${CMAKE_SOURCE_DIR}/tests/support/update_service.cpp")
  target_include_directories(update_service_support PUBLIC "${CMAKE_SOURCE_DIR}/tests")
  target_link_libraries(update_service_support PUBLIC pixelshroud_options)
endif()

# Runs test_<name>_service under Wine beside the local update service, after the test root
# is trusted. Extra arguments go to the service (--files, --answers).
function(pixelshroud_service_test name)
  set(target test_${name}_service)
  add_test(NAME ${name}_service
    COMMAND /usr/bin/python3 "${CMAKE_SOURCE_DIR}/tests/support/update_service.py"
            --pki "${PIXELSHROUD_PKI_DIR}" --seconds 500 ${ARGN}
            -- "${CMAKE_CROSSCOMPILING_EMULATOR}" $<TARGET_FILE:${target}>)
  set_tests_properties(${name}_service PROPERTIES FIXTURES_REQUIRED test_root_trusted)
endfunction()
