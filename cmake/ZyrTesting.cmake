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

# Qt wants a private runtime directory; without it every test prints a warning.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/xdg-runtime)
file(CHMOD ${CMAKE_BINARY_DIR}/xdg-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
