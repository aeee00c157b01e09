# cmake -DTEST=<QtTest executable> "-DFUNCTIONS=<the parts' functions, blank-separated>" -P CheckTestParts.cmake
# Fails when a test function of the executable is in none of the parts (so no ctest entry
# runs it) or a part names a function the executable does not have.
cmake_minimum_required(VERSION 3.19)
execute_process(COMMAND ${TEST} -functions OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST} -functions failed: ${result}")
endif()
string(REPLACE "()" "" listing "${listing}")
string(REGEX REPLACE "[\r\n]+" ";" functions "${listing}")
list(FILTER functions EXCLUDE REGEX "^$")
# A part may be written over several lines, and name a function's data row (function:row).
separate_arguments(named UNIX_COMMAND "${FUNCTIONS}")
list(TRANSFORM named REPLACE ":.*" "")
set(missing ${functions})
list(REMOVE_ITEM missing ${named})
set(unknown ${named})
list(REMOVE_ITEM unknown ${functions})
if(missing OR unknown)
  message(FATAL_ERROR "in no part: ${missing}; not a test function: ${unknown}")
endif()
message(STATUS "every test function of ${TEST} is in a part")
