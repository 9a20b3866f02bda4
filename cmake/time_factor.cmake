# Guards against hangs in the tests (ctest timeouts and the tests' own waits) are sized for a
# plain build on the host. A sanitizer or an emulator makes everything several times slower:
# TEVTEST_TIME_FACTOR multiplies every guard. The tests see it as the compile definition
# TEVTEST_TIME_FACTOR.
set(TEVTEST_TIME_FACTOR 1 CACHE STRING "Factor for every guard time of the tests (slow builds)")
if(NOT TEVTEST_TIME_FACTOR MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "TEVTEST_TIME_FACTOR must be a positive whole number, not '${TEVTEST_TIME_FACTOR}'")
endif()

# tevtest_guard_seconds(<var> <seconds>): the guard scaled by the factor.
function(tevtest_guard_seconds out seconds)
  math(EXPR scaled "${seconds} * ${TEVTEST_TIME_FACTOR}")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()
