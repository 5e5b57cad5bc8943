# fardello_library(NAME SOURCES ... DEPS ...): one static library per layer folder.
function(fardello_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  list(FILTER ARG_SOURCES INCLUDE REGEX "\\.(cpp|h|qrc)$")
  set(compiled ${ARG_SOURCES})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A layer that has no code yet still takes part in the build.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# fardello_test(NAME SOURCES ... DEPS ... [GUI]): a GoogleTest program registered with CTest.
# GUI tests get a QApplication on the offscreen platform, the others a QCoreApplication.
function(fardello_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE fardello_testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE fardello_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  # Tests compare what the readers find against the number the build was given.
  target_compile_definitions(${name} PRIVATE FARDELLO_PROJECT_VERSION="${PROJECT_VERSION}")
  # The test main sets FARDELLO_BUILD_DIR (where the built programs are) unless it is set.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# The language packs the program ships: source file in data/languages -> pack code.
set(FARDELLO_LANGUAGE_PACKS "en=00000409" "fr=0000040C" "de=00000407")

# fardello_language_packs(TARGET DESTINATION): writes the shipped packs into DESTINATION with
# fardello-langpack, as part of the build.
function(fardello_language_packs target destination)
  file(GLOB flags CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/languages/flags/*.bmp)
  set(outputs)
  foreach(pack IN LISTS FARDELLO_LANGUAGE_PACKS)
    string(REPLACE "=" ";" parts "${pack}")
    list(GET parts 0 language)
    list(GET parts 1 code)
    set(source ${PROJECT_SOURCE_DIR}/data/languages/${language}.txt)
    set(output ${destination}/FDL_${code}.SPK)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${destination}
      COMMAND fardello-langpack build ${source} ${output} --program-version ${PROJECT_VERSION}
      DEPENDS fardello-langpack ${source} ${flags}
      COMMENT "Language pack FDL_${code}.SPK"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
