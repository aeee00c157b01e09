# The ESP link's frame parser and payload parsers.
get_target_property(zyr_protocol_dir zyr_protocol SOURCE_DIR)
get_target_property(zyr_protocol_sources zyr_protocol SOURCES)
list(FILTER zyr_protocol_sources INCLUDE REGEX "\\.cpp$")
list(TRANSFORM zyr_protocol_sources PREPEND ${zyr_protocol_dir}/)

foreach(target deserializer payload)
  zyr_add_fuzzer(fuzz_protocol_${target}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_protocol_${target}.cpp
    LIBSOURCES ${zyr_protocol_sources}
    INCLUDES ${zyr_protocol_dir}
    LIBS Qt5::Core
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/protocol_${target})
endforeach()
