zyr_add_qtest(tst_timeperiod SOURCES tst_timeperiod.cpp LIBS zyr_database)
zyr_add_qtest(tst_statisticsquery SOURCES tst_statisticsquery.cpp StatisticsTestUtil.h LIBS zyr_database Qt5::Sql)
zyr_add_qtest(tst_statisticsboard SOURCES tst_statisticsboard.cpp StatisticsTestUtil.h LIBS zyr_database Qt5::Qml)
