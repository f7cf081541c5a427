# suite_test(NAME SOURCES... [LIBS ...] [FIXTURES ...] [LABELS ...] [LOCKS ...] [APART filter])
# A GoogleTest program; its cases are registered with CTest and run under wine
# (listed when CTest runs, since listing needs wine too). The listing's time-out
# only guards a hang: under full emulation on a busy machine a listing takes
# many seconds, and a listing that fails stops the whole CTest run.
# LOCKS: resource locks its cases hold (cases sharing one never run together).
# APART: a GoogleTest filter of the cases that suite_test_cases registers
# instead, with settings of their own.
function(suite_test name)
  cmake_parse_arguments(T "" "APART" "SOURCES;LIBS;FIXTURES;LABELS;LOCKS" ${ARGN})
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
    set(filter)
    if(T_APART)
      set(filter TEST_FILTER "-${T_APART}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 ${filter}
                         PROPERTIES ${props})
    # Set once the cases are listed: through gtest_discover_tests's
    # PROPERTIES a list of locks would keep only its first lock. The wine
    # runner decides a case's result and says a skip by its status.
    set(case_props "SKIP_RETURN_CODE ${SUITE_SKIP_STATUS}")
    if(T_LOCKS)
      string(APPEND case_props " RESOURCE_LOCK \"${T_LOCKS}\"")
    endif()
    set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.cmake")
    file(WRITE "${props_file}" "foreach(test IN LISTS ${name}_TESTS)\n"
                               "  set_tests_properties(\"\${test}\" PROPERTIES ${case_props})\n"
                               "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
    # Each arch's run must run every program registered here (scripts/test
    # checks it against the list written at the end of the configure step).
    set_property(GLOBAL APPEND PROPERTY SUITE_TEST_PROGRAMS ${name})
  endif()
endfunction()

# suite_test_cases(NAME FILTER [ENVIRONMENT ...] [FIXTURES ...] [LOCKS ...] [TIMEOUT s])
# Registers the cases of the suite_test program NAME that the GoogleTest FILTER
# picks (given there as APART), one CTest case each, so a case that skips shows
# as skipped, never as a pass of a group; each case gets the environment (its
# settings joined to the peers file's), fixtures and resource locks given.
# TIMEOUT: a hang guard of their own in place of ctest's per-case one, for
# cases whose honest work takes longer (seconds, as scaled by the run).
function(suite_test_cases name filter)
  cmake_parse_arguments(C "" "TIMEOUT" "ENVIRONMENT;FIXTURES;LOCKS" ${ARGN})
  if(NOT SUITE_RUN_TESTS)
    return()
  endif()
  # A counter: one program may have several such groups.
  get_property(groups TARGET ${name} PROPERTY SUITE_APART_GROUPS)
  if(NOT groups)
    set(groups 0)
  endif()
  math(EXPR groups "${groups} + 1")
  set_property(TARGET ${name} PROPERTY SUITE_APART_GROUPS ${groups})
  set(list_name "${name}_apart${groups}_TESTS")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 TEST_FILTER "${filter}"
                       TEST_LIST ${list_name})
  # Set once the cases are listed: through gtest_discover_tests's PROPERTIES a
  # list value would keep only its first item.
  set(props "ENVIRONMENT \"SUITE_PEERS_FILE=${CMAKE_BINARY_DIR}/peers/peers.env;${C_ENVIRONMENT}\"")
  string(APPEND props " SKIP_RETURN_CODE ${SUITE_SKIP_STATUS}")
  if(C_FIXTURES)
    string(APPEND props " FIXTURES_REQUIRED \"${C_FIXTURES}\"")
  endif()
  if(C_LOCKS)
    string(APPEND props " RESOURCE_LOCK \"${C_LOCKS}\"")
  endif()
  if(C_TIMEOUT)
    string(APPEND props " TIMEOUT ${C_TIMEOUT}")
  endif()
  set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_apart${groups}.cmake")
  file(WRITE "${props_file}" "foreach(test IN LISTS ${list_name})\n"
                             "  set_tests_properties(\"\${test}\" PROPERTIES ${props})\n"
                             "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
endfunction()

# Compile flags every suite target takes.
function(suite_target name)
  target_compile_options(${name} PRIVATE ${SUITE_WARNINGS})
endfunction()

# At the end of the configure step: the test programs registered with
# suite_test, one a line, in test-programs.txt (scripts/test fails an arch's
# whole run that did not run each of them), and the test sources (*_test.cpp)
# that no test program builds, in test-sources-unbuilt.txt: a program left out
# by a condition in its CMakeLists.txt shows there instead of dropping out of
# the run without a word.
function(suite_write_test_programs)
  get_property(programs GLOBAL PROPERTY SUITE_TEST_PROGRAMS)
  list(REMOVE_DUPLICATES programs)
  list(JOIN programs "\n" text)
  file(WRITE "${CMAKE_BINARY_DIR}/test-programs.txt" "${text}\n")
  # The sources every target of the build compiles (a test program added by
  # hand, with add_test, counts too).
  set(built)
  set(dirs "${CMAKE_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(below DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${below})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(sources ${target} SOURCES)
      if(NOT sources)
        continue()
      endif()
      foreach(source IN LISTS sources)
        get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${dir}")
        list(APPEND built "${source}")
      endforeach()
    endforeach()
  endwhile()
  # The source folders the build adds (never a build tree inside the checkout).
  get_property(folders DIRECTORY "${CMAKE_SOURCE_DIR}" PROPERTY SUBDIRECTORIES)
  set(tests)
  foreach(folder IN LISTS folders)
    string(FIND "${folder}" "${CMAKE_SOURCE_DIR}/" at)
    if(at EQUAL 0)
      file(GLOB_RECURSE found LIST_DIRECTORIES false "${folder}/*_test.cpp")
      list(APPEND tests ${found})
    endif()
  endforeach()
  set(unbuilt)
  foreach(test IN LISTS tests)
    if(NOT test IN_LIST built)
      file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${test}")
      list(APPEND unbuilt "${relative}")
    endif()
  endforeach()
  list(JOIN unbuilt "\n" text)
  file(WRITE "${CMAKE_BINARY_DIR}/test-sources-unbuilt.txt" "${text}")
endfunction()
if(SUITE_RUN_TESTS)
  cmake_language(DEFER CALL suite_write_test_programs)
endif()
