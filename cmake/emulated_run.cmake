# When the build's executables need an emulator (CMAKE_CROSSCOMPILING_EMULATOR), ctest starts
# them through it, but a test that starts another executable of the build would fail: under
# user-mode emulation the kernel cannot start a target executable, only a host one.
#
# tevtest_runnable_path(<var> <target>) sets <var> to the path a test starts <target> by:
# the executable itself, or, under an emulator, a shell script beside the build's
# executables (bin/emulated/<name>) that starts it through the emulator with the same
# arguments, environment and process id.
function(tevtest_runnable_path out target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${out} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(script ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/emulated/${target})
  get_property(made GLOBAL PROPERTY tevtest_emulated_${target})
  if(NOT made)
    set_property(GLOBAL PROPERTY tevtest_emulated_${target} TRUE)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
    file(GENERATE OUTPUT ${script}
      CONTENT "#!/bin/sh\nexec \"${emulator}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                       WORLD_READ WORLD_EXECUTE)
  endif()
  set(${out} ${script} PARENT_SCOPE)
endfunction()
