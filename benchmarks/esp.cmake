# ESP link: commands and reports through the whole stack on an in-process pair (the
# protocol stack on one end of a pseudo-terminal, the simulated board on the other).
add_executable(bench_esp_link ${CMAKE_CURRENT_LIST_DIR}/bench_esp_link.cpp)
target_link_libraries(bench_esp_link PRIVATE zyr_esp zyr_sim benchmark::benchmark)
