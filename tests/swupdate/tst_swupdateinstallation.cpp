// The watch over the steps of an installation that the upload server and the update script drive.
#include "SwUpdateController.h"
#include "SwUpdateInstallation.h"

#include <QSignalSpy>
#include <QtTest>

using SW = SwUpdateController;

class TestSwUpdateInstallation : public QObject
{
    Q_OBJECT

private slots:
    void stalledStepFails_data();
    void stalledStepFails();
    void progressHoldsTheStep();
};

void TestSwUpdateInstallation::stalledStepFails_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("reason");

    QTest::newRow("upload") << int(SW::SWUPDATE_UPLOAD_IN_PROGRESS) << int(SW::SWUPDATE_UPLOAD_FAILED)
                            << "Timeout: no progress of the upload";
    QTest::newRow("completed") << int(SW::SWUPDATE_UPLOAD_COMPLETED) << int(SW::SWUPDATE_UPLOAD_FAILED)
                               << "Timeout: the update did not start";
    QTest::newRow("evaluate") << int(SW::SWUPDATE_EVALUATE_PACKAGE) << int(SW::SWUPDATE_PACKAGE_FAILED) << "";
    QTest::newRow("rootfs") << int(SW::SWUPDATE_UNPACK_ROOTFS) << int(SW::SWUPDATE_UNPACK_ROOTFS_FAILED) << "";
    QTest::newRow("application") << int(SW::SWUPDATE_UNPACK_APPLICATION) << int(SW::SWUPDATE_UNPACK_APPLICATION_FAILED)
                                 << "";
    // Our own steps are never watched.
    QTest::newRow("idle") << int(SW::SWUPDATE_IDLE) << -1 << "";
    QTest::newRow("reboot") << int(SW::SWUPDATE_REBOOT) << -1 << "";
    QTest::newRow("esp update") << int(SW::SWUPDATE_ESP_UPDATE_IN_PROGRESS) << -1 << "";
}

void TestSwUpdateInstallation::stalledStepFails()
{
    QFETCH(int, state);
    QFETCH(int, failure);
    QFETCH(QString, reason);
    SwUpdateIntervals intervals;
    intervals.uploadTimeoutMs = 50;
    intervals.installStepTimeoutMs = 80;
    SwUpdateInstallation installation(intervals);
    QSignalSpy stalled(&installation, &SwUpdateInstallation::stalled);
    installation.enter(state, 0);
    if (failure < 0) {
        // Longer than any wait: nothing comes.
        QVERIFY(!stalled.wait(300));
        return;
    }
    QVERIFY(stalled.wait(5000));
    QCOMPARE(stalled.count(), 1);
    QCOMPARE(stalled.at(0).at(0).toInt(), failure);
    QCOMPARE(stalled.at(0).at(1).toString(), reason);
}

// Only a new highest value is progress: a writer stepping back and forth does not hold the
// step, and a state left ends the wait.
void TestSwUpdateInstallation::progressHoldsTheStep()
{
    SwUpdateIntervals intervals;
    intervals.uploadTimeoutMs = 1000;
    SwUpdateInstallation installation(intervals);
    QSignalSpy stalled(&installation, &SwUpdateInstallation::stalled);
    // The step ends a whole wait after its last new highest value, never sooner. Reports a
    // third of a wait apart hold it past its first wait; a busy machine that reports later
    // only sees it end sooner.
    QElapsedTimer sincePeak;
    sincePeak.start();
    qint64 stalledAfterPeakMs = -1;
    QObject::connect(&installation, &SwUpdateInstallation::stalled, &installation,
                     [&] { stalledAfterPeakMs = sincePeak.elapsed(); });
    installation.enter(SW::SWUPDATE_UPLOAD_IN_PROGRESS, 10);
    for (int progress = 20; progress <= 60 && stalled.isEmpty(); progress += 10) {
        QTest::qWait(intervals.uploadTimeoutMs / 3);
        if (stalled.isEmpty()) {
            installation.reportProgress(progress);
            sincePeak.restart();
        }
    }
    // Back and forth below the peak: no progress, so it ends.
    installation.reportProgress(40);
    installation.reportProgress(60);
    QVERIFY(!stalled.isEmpty() || stalled.wait(10000));
    QCOMPARE(stalled.count(), 1);
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(stalledAfterPeakMs >= intervals.uploadTimeoutMs * 95 / 100,
             qPrintable(QString::number(stalledAfterPeakMs)));

    installation.enter(SW::SWUPDATE_UPLOAD_IN_PROGRESS, 0);
    installation.enter(SW::SWUPDATE_IDLE, 0);
    QVERIFY(!stalled.wait(intervals.uploadTimeoutMs + 200));
    QCOMPARE(stalled.count(), 1);
}

QTEST_GUILESS_MAIN(TestSwUpdateInstallation)
#include "tst_swupdateinstallation.moc"
