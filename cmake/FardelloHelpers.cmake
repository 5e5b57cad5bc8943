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
