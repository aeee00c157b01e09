// A program killed in any state of an update and started again reaches an end.
#include "SwUpdateTestSupport.h"

using namespace SwUpdateTest;

class TestSwUpdateRestart : public QObject
{
    Q_OBJECT

private slots:
    void restartInEveryStateReachesAnEnd_data();
    void restartInEveryStateReachesAnEnd();
};

void TestSwUpdateRestart::restartInEveryStateReachesAnEnd_data()
{
    QTest::addColumn<QString>("process");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("end");
    // The check passes (MCU ignored, no driver board, equal root file systems).
    for (int s = SW::SWUPDATE_IDLE; s <= SW::SWUPDATE_INIT; ++s) {
        const QString name = SW::swUpdateStateString(SW::SwUpdateStates(s));
        const bool checkStep = (s >= SW::SWUPDATE_STARTUP_CHECK && s <= SW::SWUPDATE_STARTUP_FAILED)
            || s == SW::SWUPDATE_TIMEOUT || s == SW::SWUPDATE_REBOOT;
        // Cut off in the roll-back: the new software has failed already, the roll-back is
        // finished and never reported as a success.
        const char* end = s == SW::SWUPDATE_STARTUP_FAILED ? "REBOOT" : checkStep ? "UPDATE_COMPLETED" : "IDLE";
        QTest::newRow(qPrintable(QStringLiteral("Update ") + name)) << "Update" << name << end;
    }
    QTest::newRow("Rollback REBOOT") << "Rollback"
                                     << "REBOOT"
                                     << "UPDATE_FAILED";
    QTest::newRow("Rollback MCU_CHECK_VERSION") << "Rollback"
                                                << "MCU_CHECK_VERSION"
                                                << "UPDATE_FAILED";
}

void TestSwUpdateRestart::restartInEveryStateReachesAnEnd()
{
    QFETCH(QString, process);
    QFETCH(QString, state);
    QFETCH(QString, end);
    Bench bench;
    writeFile(bench.root().file(QStringLiteral("/config/mcu_ignored")), "");
    // The program was killed while the file held this state.
    bench.writeState(process, state);
    bench.start();
    if (end == QLatin1String("REBOOT")) {
        ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, 10000);
        QCOMPARE(bench.root().calls().filter(QStringLiteral("rollback")),
                 QStringList({ "rollback app", "rollback rootfs" }));
        QVERIFY(!bench.states.contains(QStringLiteral("UPDATE_COMPLETED")));
        QCOMPARE(bench.stateFile().value(QStringLiteral("Process")).toString(), QStringLiteral("Rollback"));
        return;
    }
    QVERIFY(bench.waitForIdle());
    if (end != QLatin1String("IDLE"))
        QVERIFY2(bench.states.contains(end), qPrintable(bench.states.join(QLatin1Char(' '))));
    else
        QVERIFY(!bench.states.contains(QStringLiteral("UPDATE_COMPLETED")));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("rollback")), 0);
}

QTEST_MAIN(TestSwUpdateRestart)
#include "tst_swupdaterestart.moc"
