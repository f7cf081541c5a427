# Fails the build when a DLL does not export its entry points by their
# undecorated names (a stdcall name left as Name@N cannot be found by name),
# or not at the ordinal it promises.
# Run as: cmake -DOBJDUMP=... -DDLL=... [-DEXPORTS=Name;Name@Ordinal...] -P check_exports.cmake
# EXPORTS defaults to the download entry points; Name@N also checks ordinal N.
if(NOT DEFINED EXPORTS)
  set(EXPORTS NN_Down_nn NN_Down_n1 NN_Stop)
endif()
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\] [^\n]*\n)*)" table "${dump}")
set(names "${CMAKE_MATCH_1}")
# objdump lists each name with its index into the address table; the ordinal
# is that index plus the table's ordinal base.
set(base 1)
if(dump MATCHES "Export Address Table -- Ordinal Base ([0-9]+)")
  set(base "${CMAKE_MATCH_1}")
endif()
foreach(entry ${EXPORTS})
  string(REPLACE "@" ";" parts "${entry}")
  list(GET parts 0 name)
  if(NOT names MATCHES "\\[ *([0-9]+)\\] ${name}\n")
    message(FATAL_ERROR "${DLL}: ${name} is not exported by its plain name:\n${names}")
  endif()
  math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
  list(LENGTH parts count)
  if(count GREATER 1)
    list(GET parts 1 wanted)
    if(NOT ordinal EQUAL wanted)
      message(FATAL_ERROR "${DLL}: ${name} has ordinal ${ordinal}, not ${wanted}")
    endif()
  endif()
endforeach()
if(names MATCHES "@")
  message(FATAL_ERROR "${DLL}: decorated export names:\n${names}")
endif()
