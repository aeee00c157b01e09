# Grinding: from the button press at the simulated board to the motor's start command on
# the wire. Built on the grind tests' fixture, so only where the tests are built.
if(TARGET zyr_testsupport)
  add_executable(bm_grindstart ${CMAKE_CURRENT_LIST_DIR}/bm_grindstart.cpp)
  target_include_directories(bm_grindstart PRIVATE ${PROJECT_SOURCE_DIR}/tests/grinding)
  target_link_libraries(bm_grindstart PRIVATE zyr_grinding zyr_sim zyr_sim_mcu zyr_testsupport Qt5::Test
                        benchmark::benchmark)
endif()

# The AGSA loop: its cost per disc-distance update, and the time from a change of the disc
# distance to the stepper command at the simulated board.
if(TARGET zyr_testsupport)
  add_executable(bm_agsacontrol ${CMAKE_CURRENT_LIST_DIR}/bm_agsacontrol.cpp)
  target_include_directories(bm_agsacontrol PRIVATE ${PROJECT_SOURCE_DIR}/tests/grinding)
  target_link_libraries(bm_agsacontrol PRIVATE zyr_grinding zyr_systemio zyr_sim zyr_testsupport Qt5::Test
                        benchmark::benchmark)
endif()

# The recipe file: the save of an edit, and the start-up load of a hostile file.
add_executable(bm_recipesave ${CMAKE_CURRENT_LIST_DIR}/bm_recipesave.cpp)
target_include_directories(bm_recipesave PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(bm_recipesave PRIVATE zyr_grinding Qt5::Core benchmark::benchmark)
