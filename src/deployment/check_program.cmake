# Fails unless the built program carries the publisher's deployment values and not the tests':
#   cmake -DPROGRAM=<pixelshroud.exe> [-DFORBIDDEN=<text>] -P check_program.cmake
# FORBIDDEN names one more text the program must not hold (a test runs it with the test
# service's host, which only the test values name).
file(STRINGS "${PROGRAM}" _test LIMIT_COUNT 1 REGEX "Pixelshroud deployment values: test")
file(STRINGS "${PROGRAM}" _publisher LIMIT_COUNT 1 REGEX "Pixelshroud deployment values: publisher")
if(_test OR NOT _publisher)
  message(FATAL_ERROR "${PROGRAM} carries the tests' deployment values, not the publisher's")
endif()
if(FORBIDDEN)
  file(STRINGS "${PROGRAM}" _forbidden LIMIT_COUNT 1 REGEX "${FORBIDDEN}")
  if(_forbidden)
    message(FATAL_ERROR "${PROGRAM} holds \"${FORBIDDEN}\", a value of the tests' deployment")
  endif()
endif()
