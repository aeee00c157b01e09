# The simulated motor-control MCU: a library of its own so that the in-process tests and
# ZyrBoardSim share one model. Included once, from the MCU folder that it builds on.
if(NOT TARGET zyr_sim_mcu)
  add_library(zyr_sim_mcu STATIC
    ${CMAKE_CURRENT_LIST_DIR}/SimMcu.cpp ${CMAKE_CURRENT_LIST_DIR}/SimMcu.h
    ${CMAKE_CURRENT_LIST_DIR}/SimKtestClient.cpp ${CMAKE_CURRENT_LIST_DIR}/SimKtestClient.h)
  target_include_directories(zyr_sim_mcu PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(zyr_sim_mcu PUBLIC zyr_mcu Qt5::Core)
endif()
