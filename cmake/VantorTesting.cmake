# Helpers that every tests/ folder uses to declare its tests.
#
#   vantor_add_qt_test(NAME name SOURCES ... LIBS ... [NEEDS_DISPLAY] [LABELS ...])
#   vantor_add_gtest(NAME name SOURCES ... LIBS ... [NEEDS_DISPLAY] [LABELS ...])
#
# NEEDS_DISPLAY runs the test inside a private Xvfb (on Linux). Widget tests
# without it run on Qt's offscreen platform.
#
# Test files are named after the class or behaviour group they test:
# QtTest files tst_<name>.cpp build the target tst_<name>; gtest files
# <Name>Test.cpp (with _win, _x11, _posix or _linux for one platform) build
# into the target <group>_tests of their folder.

# QtTest writes the build folder into every test's compile line (for
# QFINDTESTDATA, which no test uses). Without it, a clone in another folder
# finds the test objects in the compiler cache.
if(TARGET Qt5::Test)
    get_target_property(qt_test_defs Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
    if(qt_test_defs)
        list(FILTER qt_test_defs EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
        set_target_properties(Qt5::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${qt_test_defs}")
    endif()
endif()

set(VANTOR_WITH_XVFB "${CMAKE_CURRENT_LIST_DIR}/../tests/support/with-xvfb.sh")

if(NOT TARGET GTest::gtest_main)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
    if(TARGET gtest_main AND NOT TARGET GTest::gtest_main)
        add_library(GTest::gtest_main ALIAS gtest_main)
        add_library(GTest::gtest ALIAS gtest)
    endif()
endif()

function(_vantor_register_test name needs_display labels)
    if(needs_display AND NOT WIN32)
        add_test(NAME ${name} COMMAND ${VANTOR_WITH_XVFB} $<TARGET_FILE:${name}>)
    else()
        add_test(NAME ${name} COMMAND ${name})
    endif()
    set(env "VANTOR_FIXTURES=${VANTOR_FIXTURES_DIR}")
    # Windows builds leave the platform alone: there Qt's offscreen platform
    # finds no fonts and lays widgets out wrong, and every program under Wine
    # has the runner's X server anyway.
    if(NOT needs_display AND NOT WIN32)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
    # The fixtures folder when VANTOR_FIXTURES is not set (tests/support/Fixtures.h).
    target_compile_definitions(${name} PRIVATE VANTOR_FIXTURES_FALLBACK="${VANTOR_FIXTURES_DIR}")
    if(labels)
        set_tests_properties(${name} PROPERTIES LABELS "${labels}")
    endif()
endfunction()

function(vantor_add_qt_test)
    cmake_parse_arguments(T "NEEDS_DISPLAY" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt5::Test Qt5::Widgets vantor_options)
    _vantor_register_test(${T_NAME} "${T_NEEDS_DISPLAY}" "${T_LABELS}")
endfunction()

function(vantor_add_gtest)
    cmake_parse_arguments(T "NEEDS_DISPLAY" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main vantor_options)
    _vantor_register_test(${T_NAME} "${T_NEEDS_DISPLAY}" "${T_LABELS}")
endfunction()
