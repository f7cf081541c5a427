# Fails the build when a DLL does not export the download entry points by their
# undecorated names (a stdcall name left as Name@N cannot be found by name).
# Run as: cmake -DOBJDUMP=... -DDLL=... -P check_exports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[ 0-9]+\\] [^\n]*\n)*)" table "${dump}")
set(names "${CMAKE_MATCH_1}")
foreach(name NN_Down_nn NN_Down_n1 NN_Stop)
  if(NOT names MATCHES "\\] ${name}\n")
    message(FATAL_ERROR "${DLL}: ${name} is not exported by its plain name:\n${names}")
  endif()
endforeach()
if(names MATCHES "@")
  message(FATAL_ERROR "${DLL}: decorated export names:\n${names}")
endif()
