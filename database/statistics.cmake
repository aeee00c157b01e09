# Statistics: periods, the query on its worker thread and the statistics board.
target_sources(zyr_database PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TimePeriod.cpp ${CMAKE_CURRENT_LIST_DIR}/TimePeriod.h
)
