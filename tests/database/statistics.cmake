zyr_add_qtest(tst_timeperiod SOURCES tst_timeperiod.cpp LIBS zyr_database)
zyr_add_qtest(tst_statisticsquery SOURCES tst_statisticsquery.cpp StatisticsTestUtil.h DatabaseFixture.h LIBS zyr_database Qt5::Sql)
zyr_add_qtest(tst_statisticsboard SOURCES tst_statisticsboard.cpp StatisticsTestUtil.h DatabaseFixture.h LIBS zyr_database Qt5::Qml)
if(ZYR_TSAN)
  # Debian's Qt is not built with ThreadSanitizer: its mutexes wait on futexes that TSan cannot
  # see, so its own thread and event hand-overs would be reported as races. Our code stays checked.
  set_property(TEST tst_statisticsquery tst_statisticsboard APPEND PROPERTY ENVIRONMENT
    "TSAN_OPTIONS=ignore_noninstrumented_modules=1 halt_on_error=1")
endif()
