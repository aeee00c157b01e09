# Quick Tests of the welcome tutorials and of the notification, statistics and disc usage
# screens, with their own fake context objects (screens/fakes/FakeContext.qml); the same
# runner takes pictures of every screen under Xvfb (screenshots-screens/).
zyr_add_qtest(tst_qmlscreens
  SOURCES tst_qmlscreens.cpp ${ZYR_QML_TEST_SUPPORT}
  LIBS ${ZYR_QML_TEST_LIBS})
target_include_directories(tst_qmlscreens PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tst_qmlscreens PRIVATE
  ZYR_QML_SCREENS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/screens"
  ZYR_QML_SCREENS_FAKES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/screens/fakes")

find_program(ZYR_XVFB_RUN xvfb-run)
if(ZYR_XVFB_RUN)
  add_test(NAME tst_qmlscreensshots
    COMMAND ${ZYR_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:tst_qmlscreens>
            -input ${CMAKE_CURRENT_SOURCE_DIR}/screenshots-screens)
  set_tests_properties(tst_qmlscreensshots PROPERTIES
    LABELS "unit;screenshots"
    TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;QT_LOGGING_RULES=qt.qpa.*=false;ZYR_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/qml-screenshots/screens")
else()
  add_test(NAME tst_qmlscreensshots COMMAND ${CMAKE_COMMAND} -E echo "xvfb-run missing: screenshots skipped")
  set_tests_properties(tst_qmlscreensshots PROPERTIES LABELS "unit;screenshots" SKIP_REGULAR_EXPRESSION "skipped")
endif()

# The pop-up, the statistics page and the disc usage page with the real notification centre,
# statistics board and disc usage counter on a database in a test root.
if(TARGET zyr_app)
  zyr_add_qtest(tst_screensreal
    SOURCES tst_screensreal.cpp
    LIBS zyr_app zyr_resources Qt5::Quick Qt5::Qml)
endif()
