# Statistics: periods, the query on its worker thread and the statistics board.
# The worker reaches SQLite itself to stop an aborted statement.
find_package(SQLite3 REQUIRED)
target_sources(zyr_database PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TimePeriod.cpp ${CMAKE_CURRENT_LIST_DIR}/TimePeriod.h
  ${CMAKE_CURRENT_LIST_DIR}/StatisticsRecord.cpp ${CMAKE_CURRENT_LIST_DIR}/StatisticsRecord.h
  ${CMAKE_CURRENT_LIST_DIR}/StatisticsBoardResult.cpp ${CMAKE_CURRENT_LIST_DIR}/StatisticsBoardResult.h
  ${CMAKE_CURRENT_LIST_DIR}/StatisticsBoard.cpp ${CMAKE_CURRENT_LIST_DIR}/StatisticsBoard.h
  ${CMAKE_CURRENT_LIST_DIR}/SqlQueryWorker.cpp ${CMAKE_CURRENT_LIST_DIR}/SqlQueryWorker.h
  ${CMAKE_CURRENT_LIST_DIR}/SqliteInterfaceStatistics.cpp
)
# The board's period choices are radio-button items of the settings menu.
target_link_libraries(zyr_database PUBLIC zyr_settingsmenu_items Qt5::Qml PRIVATE SQLite::SQLite3)
