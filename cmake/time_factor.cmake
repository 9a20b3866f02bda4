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

# A whole run of the program (61,440 random iterations) takes 6 s on the host and about 400 s
# under ThreadSanitizer. TEVTEST_WHOLE_RUN_ITERATIONS shortens the random phase of the tests'
# whole runs (with the program's Home press after that many iterations); the tests see it as
# the compile definition of the same name. Nothing else changes.
set(TEVTEST_WHOLE_RUN_ITERATIONS 61440 CACHE STRING "Random iterations of the tests' whole runs")
if(NOT TEVTEST_WHOLE_RUN_ITERATIONS MATCHES "^[1-9][0-9]*$" OR TEVTEST_WHOLE_RUN_ITERATIONS GREATER 61440)
  message(FATAL_ERROR "TEVTEST_WHOLE_RUN_ITERATIONS must be 1 to 61440, not '${TEVTEST_WHOLE_RUN_ITERATIONS}'")
endif()
