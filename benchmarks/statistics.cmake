# Statistics: the period query on 10k to 4M grinds, and the GUI thread's longest stall meanwhile.
add_executable(bm_statistics ${CMAKE_CURRENT_LIST_DIR}/bm_statistics.cpp)
target_link_libraries(bm_statistics PRIVATE zyr_database Qt5::Sql benchmark::benchmark)
