# Disc-distance sensors: the ADC sample path through the demuxer and the filter step.
add_executable(bench_ddd_sensors ${CMAKE_CURRENT_LIST_DIR}/bench_ddd_sensors.cpp)
target_link_libraries(bench_ddd_sensors PRIVATE zyr_systemio benchmark::benchmark)
