// The update state file's parties writing close behind each other: the controller inside the
// real composition of ZyrUi, another party writing the file from outside.
#include "SwUpdateTestSupport.h"

#include <QThread>

using namespace SwUpdateTest;

class TestSwUpdateWriters : public QObject
{
    Q_OBJECT

private slots:
    void backToBackStatesAreTaken_data();
    void backToBackStatesAreTaken();
    void refusedRequestNeverBringsBackAnOldEnd_data();
    void refusedRequestNeverBringsBackAnOldEnd();
};

namespace {

int listedCount(const Bench& bench, NT::SqliteNotificationType type)
{
    int count = 0;
    for (const Notification* n : bench.frame.machine->notificationCenter()->notifications())
        count += n->type() == type ? 1 : 0;
    return count;
}

QString fileState(const Bench& bench)
{
    return bench.stateFile().value(QStringLiteral("State")).toString();
}

} // namespace

void TestSwUpdateWriters::backToBackStatesAreTaken_data()
{
    QTest::addColumn<QStringList>("written");
    // The end's notification; NoNotification for a completed installation, which reboots.
    QTest::addColumn<int>("notification");
    QTest::newRow("evaluation fails") << QStringList{ "EVALUATE_PACKAGE", "PACKAGE_FAILED" }
                                      << int(NT::SqliteNotificationType_SW_UPDATE_PACKAGE_FAILED);
    QTest::newRow("no upgrade") << QStringList{ "EVALUATE_PACKAGE", "PACKAGE_NO_UPGRADE" }
                                << int(NT::SqliteNotificationType_SW_UPDATE_PACKAGE_NO_UPGRADE);
    QTest::newRow("image 1 fails") << QStringList{ "EVALUATE_PACKAGE", "UNPACK_ROOTFS", "UNPACK_ROOTFS_FAILED" }
                                   << int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_ROOTFS_FAILED);
    QTest::newRow("image 2 fails") << QStringList{ "EVALUATE_PACKAGE", "UNPACK_ROOTFS", "UNPACK_APPLICATION",
                                                   "UNPACK_APPLICATION_FAILED" }
                                   << int(NT::SqliteNotificationType_SW_UPDATE_UNPACK_APPLICATION_FAILED);
    QTest::newRow("completed installation")
        << QStringList{ "EVALUATE_PACKAGE", "UNPACK_ROOTFS", "UNPACK_APPLICATION", "REBOOT" } << -1;
}

// An installation script writes its states 12 ms apart, faster than the controller reads
// them: the last one is the script's word. Its failure is reported with its own
// notification, never as a failed upload, and a completed installation reboots once.
void TestSwUpdateWriters::backToBackStatesAreTaken()
{
    QFETCH(QStringList, written);
    QFETCH(int, notification);
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    writeFile(bench.root().file(QStringLiteral("/storage/update.swu")), "package");
    QVERIFY(bench.controller()->setSwUploadCompletedState());
    QVERIFY(bench.waitForState(SW::SWUPDATE_UPLOAD_COMPLETED));
    // Written from this thread with the event loop held between the writes, as a script
    // that writes its states back to back while the controller is busy: only the last is
    // there to be read.
    for (int i = 0; i < written.size(); ++i) {
        if (i > 0)
            QThread::msleep(12);
        bench.writeState(QStringLiteral("Update"), written.at(i));
    }
    if (notification < 0) {
        ZYR_TRY_VERIFY(countCalls(bench.root(), QStringLiteral("reboot")) == 1, TestWait::SafetyNetMs);
        QCOMPARE(bench.controller()->swUpdateState(), SW::SWUPDATE_REBOOT);
        QVERIFY(!bench.listed(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED));
        return;
    }
    QVERIFY(bench.waitForIdle());
    QCOMPARE(listedCount(bench, NT::SqliteNotificationType(notification)), 1);
    QVERIFY(!bench.listed(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED));
    QCOMPARE(countCalls(bench.root(), QStringLiteral("reboot")), 0);
    // The end was entered, and IDLE after it.
    QCOMPARE(bench.states.mid(bench.states.size() - 2), (QStringList{ written.last(), QStringLiteral("IDLE") }));
}

void TestSwUpdateWriters::refusedRequestNeverBringsBackAnOldEnd_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("notification");
    QTest::newRow("failed") << "UPLOAD_FAILED" << int(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED);
    QTest::newRow("aborted") << "UPLOAD_ABORTED" << int(NT::SqliteNotificationType_SW_UPDATE_UPLOAD_ABORTED);
}

// The race forced: an upload's end is taken, its entry action has asked for IDLE, and before
// the controller takes that step another party's upload state is read and refused. What
// the controller writes for the refusal is its IDLE, never the end it is leaving: the file
// and the controller end up agreeing, and a new upload is taken from there.
void TestSwUpdateWriters::refusedRequestNeverBringsBackAnOldEnd()
{
    QFETCH(QString, end);
    QFETCH(int, notification);
    Bench bench;
    bench.start();
    QVERIFY(bench.waitForIdle());
    bench.writeState(QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS"));
    QVERIFY(bench.waitForState(SW::SWUPDATE_UPLOAD_IN_PROGRESS));
    SW* controller = bench.controller();
    const SW::SwUpdateStates endState = SW::convertStringToSwUpdateState(end);
    bool forced = false;
    QObject::connect(controller, &SW::swUpdateStateChanged, controller, [&] {
        if (forced || controller->swUpdateState() != endState)
            return;
        forced = true;
        // Between the end's entry action and its step to IDLE: the upload server's next
        // state lands and is read at once.
        QVERIFY(SwUpdateStateFile::write(SW::stateFilePath(), QStringLiteral("Update"),
                                         QStringLiteral("UPLOAD_IN_PROGRESS"), QString(), true, 30));
        QVERIFY(QMetaObject::invokeMethod(controller, "swStateFileChanged", Qt::DirectConnection));
    });
    bench.writeState(QStringLiteral("Update"), end);
    ZYR_TRY_VERIFY(forced && controller->isIdle(), TestWait::SafetyNetMs);
    // The file settles where the controller is, and never on the end it left.
    ZYR_TRY_VERIFY(fileState(bench) == SW::swUpdateStateString(controller->swUpdateState()), TestWait::SafetyNetMs);
    QVERIFY2(fileState(bench) != end, qPrintable(fileState(bench)));
    QCOMPARE(listedCount(bench, NT::SqliteNotificationType(notification)), 1);
    // A web client's dismissal and a new upload are taken from there.
    bench.writeState(QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS"));
    ZYR_TRY_VERIFY(controller->swUpdateState() == SW::SWUPDATE_UPLOAD_IN_PROGRESS, TestWait::SafetyNetMs);
    bench.writeState(QStringLiteral("Update"), QStringLiteral("UPLOAD_COMPLETED"));
    ZYR_TRY_VERIFY(controller->swUpdateState() == SW::SWUPDATE_UPLOAD_COMPLETED, TestWait::SafetyNetMs);
}

QTEST_MAIN(TestSwUpdateWriters)
#include "tst_swupdatewriters.moc"
