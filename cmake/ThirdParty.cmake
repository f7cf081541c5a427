# Static libraries built from the Debian source packages that scripts/setup
# unpacks into SUITE_DEPS_CACHE (never copied into this tree):
#   lzma_sdk : the LZMA SDK's C 7z decoder (archive database, LZMA, LZMA2,
#              BCJ, BCJ2 and the other branch filters, CRC-32)
#   tinyxml  : TinyXML 2.6.2 with Debian's patches applied
# Included by the top CMakeLists.txt and by the native fuzz build.

if(NOT SUITE_DEPS_CACHE)
  set(SUITE_DEPS_CACHE "$ENV{HOME}/.cache/tarvek-suite-deps")
endif()

file(GLOB _suite_lzma_marker "${SUITE_DEPS_CACHE}/*/C/7zArcIn.c")
file(GLOB _suite_tinyxml_marker "${SUITE_DEPS_CACHE}/tinyxml-*/tinyxml.cpp")
if(NOT _suite_lzma_marker OR NOT _suite_tinyxml_marker)
  message(FATAL_ERROR "LZMA SDK or TinyXML sources missing in ${SUITE_DEPS_CACHE}: run scripts/setup")
endif()
list(GET _suite_lzma_marker 0 _suite_lzma_marker)
list(GET _suite_tinyxml_marker 0 _suite_tinyxml_marker)
get_filename_component(SUITE_LZMA_SDK_DIR "${_suite_lzma_marker}" DIRECTORY)
get_filename_component(SUITE_TINYXML_DIR "${_suite_tinyxml_marker}" DIRECTORY)

set(_suite_lzma_files
  7zArcIn.c 7zBuf.c 7zBuf2.c 7zCrc.c 7zCrcOpt.c 7zDec.c 7zFile.c 7zStream.c
  7zAlloc.c Alloc.c Bcj2.c Bra.c Bra86.c BraIA64.c CpuArch.c Delta.c
  Lzma2Dec.c LzmaDec.c)
set(_suite_lzma_sources "")
foreach(f IN LISTS _suite_lzma_files)
  list(APPEND _suite_lzma_sources "${SUITE_LZMA_SDK_DIR}/${f}")
endforeach()

if(NOT TARGET lzma_sdk)
  add_library(lzma_sdk STATIC ${_suite_lzma_sources})
  # Third-party code: built as it is, its own warnings are not ours to fix.
  target_compile_options(lzma_sdk PRIVATE -w)
  target_include_directories(lzma_sdk SYSTEM PUBLIC "${SUITE_LZMA_SDK_DIR}")
  set_target_properties(lzma_sdk PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()

if(NOT TARGET tinyxml)
  add_library(tinyxml STATIC
    "${SUITE_TINYXML_DIR}/tinyxml.cpp" "${SUITE_TINYXML_DIR}/tinyxmlparser.cpp"
    "${SUITE_TINYXML_DIR}/tinyxmlerror.cpp" "${SUITE_TINYXML_DIR}/tinystr.cpp")
  target_compile_options(tinyxml PRIVATE -w)
  target_compile_definitions(tinyxml PUBLIC TIXML_USE_STL)
  target_include_directories(tinyxml SYSTEM PUBLIC "${SUITE_TINYXML_DIR}")
  set_target_properties(tinyxml PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
