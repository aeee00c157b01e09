# Web tunnel: upload and download goodput through the simulated board's HTTP front.
add_executable(bench_webapi_transfer ${CMAKE_CURRENT_LIST_DIR}/bench_webapi_transfer.cpp)
target_link_libraries(bench_webapi_transfer PRIVATE zyr_webapi zyr_sim Qt5::Network benchmark::benchmark)

# A burst of web requests from the simulated board on a thread of its own: how long our
# Pings pause, whether the link holds, and how long the answers take. Needs the tests'
# root layout, so only where the tests are built.
if(TARGET zyr_testsupport)
  add_executable(bench_web_burst ${CMAKE_CURRENT_LIST_DIR}/bench_web_burst.cpp)
  target_link_libraries(bench_web_burst PRIVATE zyr_webapi zyr_sim zyr_testsupport benchmark::benchmark)
endif()
