# zyr_add_qtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>]
#               [PARTS "<function> <function>..." "<function>..." ...] [INPUTS <qml files...>])
# One QtTest executable registered with ctest. With PARTS its test functions run as several
# entries <name>_1, <name>_2 ..., one per part, so that a long executable keeps each entry
# short and spreads over the cores; <name>_parts fails when a function is in no part. A part
# may name one data row as function:row, in escaped double quotes when the row has blanks
# (CMake's parser does not keep single-quoted groups together). A Quick
# Test runner given INPUTS runs as one entry <name>_<file> per QML test file (without its
# "tst_"). Every test runs headless and quiet;
# the test itself makes its own root (see tests/support/TestRoot.h). TIMEOUT (default
# 300 s) stays at least five times what the test takes on an idle machine, and more than a
# machine at a load of four times its cores makes of it, so that a busy one does not kill
# it; a test that needs more than 60 s idle sets its own.
function(zyr_add_qtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;PARTS;INPUTS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE zyr_testsupport Qt5::Test ${T_LIBS})
  zyr_use_test_pch(${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set(entries)
  if(T_PARTS)
    set(index 0)
    foreach(part IN LISTS T_PARTS)
      math(EXPR index "${index} + 1")
      separate_arguments(functions UNIX_COMMAND "${part}")
      add_test(NAME ${name}_${index} COMMAND ${name} ${functions})
      list(APPEND entries ${name}_${index})
    endforeach()
    string(JOIN " " named ${T_PARTS})
    add_test(NAME ${name}_parts COMMAND ${CMAKE_COMMAND} -DTEST=$<TARGET_FILE:${name}> "-DFUNCTIONS=${named}"
      -P ${ZYR_TESTING_DIR}/CheckTestParts.cmake)
    list(APPEND entries ${name}_parts)
  elseif(T_INPUTS)
    foreach(input IN LISTS T_INPUTS)
      get_filename_component(file ${input} NAME_WE)
      string(REGEX REPLACE "^tst_" "" file "${file}")
      add_test(NAME ${name}_${file} COMMAND ${name} -input ${input})
      list(APPEND entries ${name}_${file})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
    list(APPEND entries ${name})
  endif()
  set_tests_properties(${entries} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;QT_LOGGING_RULES=qt.qpa.*=false;ZYR_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZYR_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()
set(ZYR_TESTING_DIR ${CMAKE_CURRENT_LIST_DIR})

# zyr_add_test_pch(): the precompiled header the test executables share. Each test's
# <QtTest> pulls in all of QtCore; parsing that once instead of in every test saves a
# third of a test's compile. GCC drops a precompiled header built with a macro the user
# does not define, so this target has only the definitions every test has (Qt5::Core's and
# the global ones), and the QtTest headers, which test QT_GUI_LIB and QT_WIDGETS_LIB, stay
# out of it.
function(zyr_add_test_pch)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/zyr_testpch.cpp)
  file(WRITE ${source} "")
  add_library(zyr_testpch OBJECT ${source})
  set_target_properties(zyr_testpch PROPERTIES AUTOMOC OFF AUTORCC OFF)
  target_link_libraries(zyr_testpch PRIVATE Qt5::Core)
  target_precompile_headers(zyr_testpch PRIVATE <QtCore/QtCore> <algorithm> <functional> <memory> <vector>)
endfunction()

# zyr_use_test_pch(<target>): <target> compiles with the shared header. A header GCC
# cannot use fails the build instead of slowing it down unseen. The moc file of a target
# holds little or nothing: loading the header would cost more than it saves.
function(zyr_use_test_pch target)
  target_precompile_headers(${target} REUSE_FROM zyr_testpch)
  target_compile_options(${target} PRIVATE -Werror=invalid-pch)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Qt wants a private runtime directory; without it every test prints a warning.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/xdg-runtime)
file(CHMOD ${CMAKE_BINARY_DIR}/xdg-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
