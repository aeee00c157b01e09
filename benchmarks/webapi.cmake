# Web tunnel: upload and download goodput through the simulated board's HTTP front.
add_executable(bench_webapi_transfer ${CMAKE_CURRENT_LIST_DIR}/bench_webapi_transfer.cpp)
target_link_libraries(bench_webapi_transfer PRIVATE zyr_webapi zyr_sim Qt5::Network benchmark::benchmark)
