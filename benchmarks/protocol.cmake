# ESP link: CRC-32 and frame serializer/deserializer throughput.
add_executable(bench_protocol ${CMAKE_CURRENT_LIST_DIR}/bench_protocol.cpp)
target_link_libraries(bench_protocol PRIVATE zyr_protocol benchmark::benchmark)
# zlib's crc32 only as a speed yardstick beside ours.
find_package(ZLIB QUIET)
if(ZLIB_FOUND)
  target_link_libraries(bench_protocol PRIVATE ZLIB::ZLIB)
  target_compile_definitions(bench_protocol PRIVATE ZYR_BENCH_WITH_ZLIB)
endif()
