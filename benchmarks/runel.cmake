# The repeated-key check in front of Qt's JSON parser: its cost per KB and the memory it saves.
add_executable(bench_json_key_check ${CMAKE_CURRENT_LIST_DIR}/bench_json_key_check.cpp)
target_include_directories(bench_json_key_check PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(bench_json_key_check PRIVATE zyr_runel benchmark::benchmark)
