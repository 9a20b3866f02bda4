# tevtest_add_conformance_test(NAME <name> GPU <module target or file>
#     [EXPECTATIONS <file>] [BASELINE <file>] [JUNIT <file>] [TIMEOUT <seconds>])
# A ctest test that runs the conformance test against a GPU module: tevtest-client spawns the
# program with the module (--spawn ... --gpu ...) and the test passes when the client's exit
# status is 0, that is when the run has no unexpected outcome (with EXPECTATIONS or BASELINE,
# only failures they do not know and known failures that passed count). JUNIT writes the
# client's JUnit file there (relative paths are in the build folder; EXPECTATIONS and
# BASELINE are in the source folder). TIMEOUT (seconds, default 600) bounds the run: the
# client gives up after it and still writes its files; ctest's own limit is a little later.
# Installed with the package, the test runs the installed program and client; in the tree
# that defines them, the built ones.
function(tevtest_add_conformance_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;GPU;EXPECTATIONS;BASELINE;JUNIT;TIMEOUT" "")
  if(arg_UNPARSED_ARGUMENTS OR arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "tevtest_add_conformance_test: not understood: "
                        "${arg_UNPARSED_ARGUMENTS} ${arg_KEYWORDS_MISSING_VALUES}")
  endif()
  if(NOT arg_NAME OR NOT arg_GPU)
    message(FATAL_ERROR "tevtest_add_conformance_test needs NAME <name> and GPU <module target or file>")
  endif()
  if(TARGET tevtest-client AND TARGET tevtest)
    set(client "$<TARGET_FILE:tevtest-client>")
    set(program "$<TARGET_FILE:tevtest>")
  elseif(TEVTEST_CLIENT_EXECUTABLE AND TEVTEST_PROGRAM_EXECUTABLE)
    set(client "${TEVTEST_CLIENT_EXECUTABLE}")
    set(program "${TEVTEST_PROGRAM_EXECUTABLE}")
  else()
    message(FATAL_ERROR "tevtest_add_conformance_test: no tevtest-client and tevtest "
                        "(find_package(tevtest) gives them)")
  endif()
  if(TARGET ${arg_GPU})
    set(gpu "$<TARGET_FILE:${arg_GPU}>")
  else()
    cmake_path(ABSOLUTE_PATH arg_GPU BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE gpu)
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 600)
  endif()
  if(NOT arg_TIMEOUT MATCHES "^[0-9]+$" OR arg_TIMEOUT EQUAL 0)
    message(FATAL_ERROR "tevtest_add_conformance_test: TIMEOUT takes a whole number of seconds, not '${arg_TIMEOUT}'")
  endif()
  set(command "${client}" --plain --overall-timeout ${arg_TIMEOUT})
  foreach(input EXPECTATIONS BASELINE)
    if(arg_${input})
      cmake_path(ABSOLUTE_PATH arg_${input} BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                 OUTPUT_VARIABLE path)
      string(TOLOWER "--${input}" option)
      list(APPEND command ${option} "${path}")
    endif()
  endforeach()
  if(arg_JUNIT)
    cmake_path(ABSOLUTE_PATH arg_JUNIT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
               OUTPUT_VARIABLE junit)
    list(APPEND command --junit "${junit}")
  endif()
  # The program's words end at the next option.
  list(APPEND command --gpu "${gpu}" --spawn "${program}")
  add_test(NAME ${arg_NAME} COMMAND ${command})
  math(EXPR ctest_limit "${arg_TIMEOUT} + 30")
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${ctest_limit} LABELS tevtest_conformance)
endfunction()
