zyr_add_qtest(tst_timeperiod SOURCES tst_timeperiod.cpp LIBS zyr_database)
