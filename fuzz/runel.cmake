# The check that keeps JSON with a repeated key away from Qt's parser.
zyr_add_fuzzer(fuzz_json_key_check
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_json_key_check.cpp
  LIBSOURCES ${CMAKE_SOURCE_DIR}/runel/JsonKeyCheck.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/runel ${CMAKE_SOURCE_DIR}/tests/support
  LIBS Qt5::Core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/json_key_check)
