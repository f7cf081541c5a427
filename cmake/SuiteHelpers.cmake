# suite_test(NAME SOURCES... [LIBS ...] [FIXTURES ...] [LABELS ...] [LOCKS ...])
# A GoogleTest program; in the 64-bit build its cases are registered with CTest
# and run under wine (listed when CTest runs, since listing needs wine too).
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
    if(T_LOCKS)
      list(APPEND props RESOURCE_LOCK "${T_LOCKS}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ${props})
  endif()
endfunction()

# Compile flags every suite target takes.
function(suite_target name)
  target_compile_options(${name} PRIVATE ${SUITE_WARNINGS})
endfunction()
