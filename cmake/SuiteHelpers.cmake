# suite_test(NAME SOURCES... [LIBS ...] [FIXTURES ...] [LABELS ...] [LOCKS ...])
# A GoogleTest program; its cases are registered with CTest and run under wine
# (listed when CTest runs, since listing needs wine too). The listing's time-out
# only guards a hang: under full emulation on a busy machine a listing takes
# many seconds, and a listing that fails stops the whole CTest run.
# LOCKS: resource locks its cases hold (cases sharing one never run together).
function(suite_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;FIXTURES;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} suite_testmain)
  target_compile_options(${name} PRIVATE ${SUITE_WARNINGS})
  if(SUITE_RUN_TESTS)
    set(props ENVIRONMENT "SUITE_PEERS_FILE=${CMAKE_BINARY_DIR}/peers/peers.env")
    if(T_FIXTURES)
      list(APPEND props FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
    if(T_LABELS)
      list(APPEND props LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
                         PROPERTIES ${props})
    if(T_LOCKS)
      # Set once the cases are listed: through gtest_discover_tests's
      # PROPERTIES a list of locks would keep only its first lock.
      set(lock_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake")
      file(WRITE "${lock_file}" "foreach(test IN LISTS ${name}_TESTS)\n"
                                "  set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK \"${T_LOCKS}\")\n"
                                "endforeach()\n")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${lock_file}")
    endif()
  endif()
endfunction()

# Compile flags every suite target takes.
function(suite_target name)
  target_compile_options(${name} PRIVATE ${SUITE_WARNINGS})
endfunction()
