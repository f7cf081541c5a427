# Static libraries built from the Debian source packages that scripts/setup
# unpacks into SUITE_DEPS_CACHE (never copied into this tree):
#   lzma_sdk : the LZMA SDK's C 7z decoder (archive database, LZMA, LZMA2,
#              PPMd, BCJ, BCJ2 and the other branch filters, CRC-32)
#   tinyxml  : TinyXML 2.6.2 with Debian's patches applied
#   bzip2    : libbz2 1.0.8 with Debian's patches applied, without its stdio
#              functions (the caller defines bz_internal_error)
# Included by the top CMakeLists.txt and by the native fuzz build.

if(NOT SUITE_DEPS_CACHE)
  set(SUITE_DEPS_CACHE "$ENV{HOME}/.cache/tarvek-suite-deps")
endif()

file(GLOB _suite_lzma_marker "${SUITE_DEPS_CACHE}/*/C/7zArcIn.c")
file(GLOB _suite_tinyxml_marker "${SUITE_DEPS_CACHE}/tinyxml-*/tinyxml.cpp")
file(GLOB _suite_bzip2_marker "${SUITE_DEPS_CACHE}/bzip2-*/bzlib.c")
if(NOT _suite_lzma_marker OR NOT _suite_tinyxml_marker OR NOT _suite_bzip2_marker)
  message(FATAL_ERROR "LZMA SDK, TinyXML or bzip2 sources missing in ${SUITE_DEPS_CACHE}: run scripts/setup")
endif()
list(GET _suite_lzma_marker 0 _suite_lzma_marker)
list(GET _suite_tinyxml_marker 0 _suite_tinyxml_marker)
list(GET _suite_bzip2_marker 0 _suite_bzip2_marker)
get_filename_component(SUITE_LZMA_SDK_DIR "${_suite_lzma_marker}" DIRECTORY)
get_filename_component(SUITE_TINYXML_DIR "${_suite_tinyxml_marker}" DIRECTORY)
get_filename_component(SUITE_BZIP2_DIR "${_suite_bzip2_marker}" DIRECTORY)

set(_suite_lzma_files
  7zArcIn.c 7zBuf.c 7zBuf2.c 7zCrc.c 7zCrcOpt.c 7zDec.c 7zFile.c 7zStream.c
  7zAlloc.c Alloc.c Bcj2.c Bra.c Bra86.c BraIA64.c CpuArch.c Delta.c
  Lzma2Dec.c LzmaDec.c Ppmd7.c Ppmd7Dec.c)
set(_suite_lzma_sources "")
foreach(f IN LISTS _suite_lzma_files)
  list(APPEND _suite_lzma_sources "${SUITE_LZMA_SDK_DIR}/${f}")
endforeach()

if(NOT TARGET lzma_sdk)
  add_library(lzma_sdk STATIC ${_suite_lzma_sources})
  # Third-party code: built as it is, its own warnings are not ours to fix.
  target_compile_options(lzma_sdk PRIVATE -w)
  # 7zDec.c decodes PPMd (method 030401) only with this switch.
  target_compile_definitions(lzma_sdk PRIVATE Z7_PPMD_SUPPORT)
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

if(NOT TARGET bzip2)
  add_library(bzip2 STATIC
    "${SUITE_BZIP2_DIR}/bzlib.c" "${SUITE_BZIP2_DIR}/decompress.c" "${SUITE_BZIP2_DIR}/compress.c"
    "${SUITE_BZIP2_DIR}/blocksort.c" "${SUITE_BZIP2_DIR}/huffman.c" "${SUITE_BZIP2_DIR}/crctable.c"
    "${SUITE_BZIP2_DIR}/randtable.c")
  target_compile_options(bzip2 PRIVATE -w)
  # No FILE-based functions, and no printing and exit() on an internal error:
  # the library calls bz_internal_error, which its user defines.
  target_compile_definitions(bzip2 PUBLIC BZ_NO_STDIO)
  target_include_directories(bzip2 SYSTEM PUBLIC "${SUITE_BZIP2_DIR}")
  set_target_properties(bzip2 PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()
