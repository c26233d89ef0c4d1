find_package(GTest REQUIRED)
include(GoogleTest)

# The test programs' own sources are compiled for debugging, not for speed: optimised as the
# deliverables are, their assertions took most of an optimised build's compile time. The code
# under test keeps the build's optimisation in its libraries.
set(sorvane_test_options $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
# GCC before 13 drops the diagnostic pragmas of a precompiled header, among them the standard
# library's own silencing of these warnings, which then fire on its inlined string code as false
# reports that depend on the length of a path the build passes in. The sanitizers check the test
# programs' memory accesses as they run.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND sorvane_test_options -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

# Every test source starts with the test framework's headers, whose parsing was a large share of
# each test compile. They are precompiled once per build and every test program reuses that.
# GCC takes a precompiled header only with the flags it was made with, and a program is built as
# position-independent executable code where a library is not: so the header is made in a
# program of its own, compiled as the test programs that reuse it are.
# sorvane_test_pch(<name> [LIBS ...] [HEADERS ...])
function(sorvane_test_pch name)
  cmake_parse_arguments(P "" "" "LIBS;HEADERS" ${ARGN})
  set(source "${CMAKE_BINARY_DIR}/${name}.cpp")
  file(CONFIGURE OUTPUT "${source}" CONTENT "// Only carries the test programs' precompiled header.\n")
  add_executable(${name} EXCLUDE_FROM_ALL "${source}")
  target_link_libraries(${name} PRIVATE ${P_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${sorvane_test_options})
  set(headers <gtest/gtest.h> ${P_HEADERS})
  list(TRANSFORM headers REPLACE "^<(.*)>$" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()
sorvane_test_pch(sorvane_test_pch)

# sorvane_add_test(<name> SOURCES ... LIBS ... LABELS ... [TIMEOUT s])
# One GoogleTest program; every test case becomes its own CTest test carrying LABELS.
function(sorvane_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(SORVANE_TEST_LABEL AND NOT SORVANE_TEST_LABEL IN_LIST T_LABELS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  set_property(GLOBAL APPEND PROPERTY SORVANE_TEST_PROGRAMS ${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Qt's widgets make their users position-independent code as a library is, so the programs
  # that use them directly share a header of their own, made with those flags and Qt's headers.
  if("Qt6::Widgets" IN_LIST T_LIBS)
    if(NOT TARGET sorvane_test_pch_qt)
      sorvane_test_pch(sorvane_test_pch_qt LIBS Qt6::Widgets
        HEADERS <QAbstractButton> <QApplication> <QKeyEvent> <QWidget>)
    endif()
    target_precompile_headers(${name} REUSE_FROM sorvane_test_pch_qt)
  else()
    target_precompile_headers(${name} REUSE_FROM sorvane_test_pch)
  endif()
  target_compile_options(${name} PRIVATE ${sorvane_test_options})
  # The header is C++; a C source (a record's layout seen from C) is compiled without it.
  set(c_sources ${T_SOURCES})
  list(FILTER c_sources INCLUDE REGEX "\\.c$")
  if(c_sources)
    set_source_files_properties(${c_sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SORVANE_NO_REALTIME=1")
  # Discovery cannot pass a list of labels through to the tests it finds, so the labels are
  # set from a script that CTest runs after the discovered tests are defined.
  set(labels_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${labels_script}"
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_script}")
endfunction()

# The target `test_programs` builds every test program with what its tests start (the programs
# named in their dependencies), and nothing else: a sanitizer build, which only runs tests, builds
# it instead of everything.
function(sorvane_add_test_programs_target)
  get_property(programs GLOBAL PROPERTY SORVANE_TEST_PROGRAMS)
  add_custom_target(test_programs)
  if(programs)
    add_dependencies(test_programs ${programs})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL sorvane_add_test_programs_target)
