# Upload goodput of ZyrWsServer against a bare Qt WebSockets pull of the same blocks.
if(NOT TARGET zyr_wsserver)
  return()
endif()
add_executable(bench_wsserver ${CMAKE_CURRENT_LIST_DIR}/bench_wsserver.cpp)
target_link_libraries(bench_wsserver PRIVATE zyr_wsserver benchmark::benchmark)
