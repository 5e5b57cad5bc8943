# The version block of a program: product and company name, file and product version and
# one translation, kept in the program's own ELF section ".fardello_version" where
# util/versionblock.h finds it in any file. That header describes the layout; the
# template beside this file produces it.
#
#   fardello_version_block(<target> [DESCRIPTION <text>])
#
# compiles a generated source holding the block into the executable <target>. The numbers
# come from the project's version (set once, in the top CMakeLists).

set(_FARDELLO_VERSION_BLOCK_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/VersionBlock.cpp.in)

# Escapes a value for a C string literal; the block is line based, so a value must not
# hold a line break.
function(_fardello_version_escape out value)
  if(value MATCHES "[\r\n]")
    message(FATAL_ERROR "A version block value must be one line: '${value}'")
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Answers the four 16-bit parts of a version text ("1.2" gives 1 2 0 0).
function(_fardello_version_parts out version)
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  foreach(part IN LISTS parts)
    if(NOT part MATCHES "^[0-9]+$" OR part GREATER 65535)
      message(FATAL_ERROR "Version '${version}' needs up to four numbers of 0 to 65535")
    endif()
  endforeach()
  set(${out} ${parts} PARENT_SCOPE)
endfunction()

function(fardello_version_block target)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "" ${ARGN})
  if(NOT ARG_DESCRIPTION)
    set(ARG_DESCRIPTION "${FARDELLO_PRODUCT_NAME}")
  endif()

  _fardello_version_parts(parts "${PROJECT_VERSION}")
  list(JOIN parts "." FVB_FIXED_VERSION)

  # A Windows resource of an English (United States) program with code page 1252.
  set(FVB_LANGID 0409)
  set(FVB_CODEPAGE 04E4)
  set(FVB_FILE_FLAGS_MASK 0x3F) # the defined flag bits
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(FVB_FILE_FLAGS 0x1) # debug build
  else()
    set(FVB_FILE_FLAGS 0x0)
  endif()
  set(FVB_FILE_OS 0x0) # no operating-system code stands for this platform
  set(FVB_FILE_TYPE 0x1) # application
  set(FVB_FILE_SUBTYPE 0x0)

  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()

  _fardello_version_escape(FVB_COMMENTS "")
  _fardello_version_escape(FVB_COMPANY_NAME "${FARDELLO_COMPANY_NAME}")
  _fardello_version_escape(FVB_FILE_DESCRIPTION "${ARG_DESCRIPTION}")
  _fardello_version_escape(FVB_FILE_VERSION "${PROJECT_VERSION}")
  _fardello_version_escape(FVB_INTERNAL_NAME "${target}")
  _fardello_version_escape(FVB_LEGAL_COPYRIGHT "Copyright (C) ${FARDELLO_COMPANY_NAME}")
  _fardello_version_escape(FVB_LEGAL_TRADEMARKS "")
  _fardello_version_escape(FVB_ORIGINAL_FILENAME "${output_name}")
  _fardello_version_escape(FVB_PRODUCT_NAME "${FARDELLO_PRODUCT_NAME}")
  _fardello_version_escape(FVB_PRODUCT_VERSION "${PROJECT_VERSION}")

  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_block.cpp)
  configure_file(${_FARDELLO_VERSION_BLOCK_TEMPLATE} ${generated} @ONLY)
  target_sources(${target} PRIVATE ${generated})
endfunction()
