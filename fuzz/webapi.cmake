# The JSON command dispatch of the web API.
get_target_property(zyr_webapi_dir zyr_webapi SOURCE_DIR)
get_target_property(zyr_webapi_sources zyr_webapi SOURCES)
list(FILTER zyr_webapi_sources INCLUDE REGEX "\\.cpp$")
list(TRANSFORM zyr_webapi_sources PREPEND ${zyr_webapi_dir}/)

zyr_add_fuzzer(fuzz_jsonapi_dispatch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_jsonapi_dispatch.cpp
  LIBSOURCES ${zyr_webapi_sources}
  INCLUDES ${zyr_webapi_dir} ${CMAKE_SOURCE_DIR}/tests/support
  LIBS zyr_esp zyr_database zyr_settings zyr_mcu zyr_systemio zyr_swupdate zyr_runel PkgConfig::SQLITE3 Qt5::Gui Qt5::Core
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/jsonapi_dispatch)
