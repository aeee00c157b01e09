// The one writer of the update state file: a write lands only over what its writer saw.
#include "LockableFile.h"
#include "SwUpdateStateFile.h"
#include "SwUpdateStateWriter.h"
#include "TestRoot.h"

#include <QSignalSpy>
#include <QtTest>

using Writer = SwUpdateStateWriter;
using Decision = SwUpdateStateWriter::Decision;

class TstSwUpdateStateWriter : public QObject
{
    Q_OBJECT

private slots:
    void landsOnlyOverWhatItSaw_data();
    void landsOnlyOverWhatItSaw();
    void failedReadIsNoOtherState();
    void heldLockIsWaitedOutFromTheEventLoop();
};

namespace {

QString path(const TestRoot& root)
{
    return root.file(QString::fromLatin1(SwUpdateStateFile::Path));
}

SwUpdateStateFile::Record record(const char* state, int progress = 0)
{
    return { QStringLiteral("Update"), QString::fromLatin1(state), QString(), true, progress };
}

QJsonObject content(const char* state, int progress = 0)
{
    return Writer::Write::of(record(state, progress)).content();
}

// Without the lock, which a test may hold itself: every write replaces the file whole.
QJsonObject inFile(const TestRoot& root)
{
    QJsonObject now;
    SwUpdateStateFile::readUnlocked(path(root), &now);
    return now;
}

} // namespace

void TstSwUpdateStateWriter::landsOnlyOverWhatItSaw_data()
{
    // What another party wrote after the writer's look; empty for nobody.
    QTest::addColumn<QString>("foreign");
    // What the owner decides over it: keep, moot or later.
    QTest::addColumn<QString>("decision");
    QTest::addColumn<QString>("rest");
    QTest::addColumn<bool>("decided");
    QTest::newRow("unchanged") << ""
                               << "moot"
                               << "UPLOAD_COMPLETED" << false;
    QTest::newRow("changed, kept") << "UPLOAD_IN_PROGRESS"
                                   << "keep"
                                   << "UPLOAD_COMPLETED" << true;
    QTest::newRow("changed, moot") << "UPLOAD_IN_PROGRESS"
                                   << "moot"
                                   << "UPLOAD_IN_PROGRESS" << true;
    QTest::newRow("changed, later") << "UPLOAD_FAILED"
                                    << "later"
                                    << "UPLOAD_FAILED" << true;
}

// The owner saw IDLE and writes UPLOAD_COMPLETED: it lands if the file still holds IDLE;
// a file written since is handed to the owner's decision, and only that decision lands.
void TstSwUpdateStateWriter::landsOnlyOverWhatItSaw()
{
    QFETCH(QString, foreign);
    QFETCH(QString, decision);
    QFETCH(QString, rest);
    QFETCH(bool, decided);
    TestRoot root;
    QVERIFY(SwUpdateStateFile::write(path(root), "Normal", "IDLE", "", false, 0));
    Writer writer(path(root));
    writer.see(inFile(root));
    QList<QJsonObject> found;
    writer.setDecide([&](const QJsonObject& f) {
        found << f;
        return decision == QLatin1String("keep") ? Decision::keep()
            : decision == QLatin1String("moot")  ? Decision::moot()
                                                 : Decision::later();
    });
    if (!foreign.isEmpty())
        QVERIFY(SwUpdateStateFile::write(path(root), "Update", foreign, "", true, 40));
    QSignalSpy mooted(&writer, &Writer::mooted);
    writer.write(record("UPLOAD_COMPLETED"));
    QCOMPARE(inFile(root).value("State").toString(), rest);
    QCOMPARE(found.size(), decided ? 1 : 0);
    if (decided)
        QCOMPARE(found.first().value("State").toString(), foreign);
    QCOMPARE(mooted.size(), decision == QLatin1String("moot") && decided ? 1 : 0);
    QCOMPARE(writer.isWaiting(), decision == QLatin1String("later") && decided);
    if (!writer.isWaiting())
        return;
    // Later: the same file is no news the next time, and the write lands over it.
    QSignalSpy landed(&writer, &Writer::landed);
    QVERIFY(landed.wait(5000));
    QCOMPARE(inFile(root), content("UPLOAD_COMPLETED"));
    QCOMPARE(found.size(), 1);
}

// A file that cannot be read says nothing of another party's state: the write waits, is
// tried again, and lands once the file reads as what the writer saw.
void TstSwUpdateStateWriter::failedReadIsNoOtherState()
{
    TestRoot root;
    QVERIFY(SwUpdateStateFile::write(path(root), "Update", "UPLOAD_IN_PROGRESS", "", true, 40));
    const QByteArray saw = [&] {
        QFile f(path(root));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    Writer writer(path(root));
    writer.see(inFile(root));
    int decisions = 0;
    writer.setDecide([&](const QJsonObject&) {
        ++decisions;
        return Decision::moot();
    });
    // A folder in the file's place: nothing can be read there.
    QVERIFY(QFile::remove(path(root)));
    QVERIFY(QDir().mkpath(path(root)));
    QSignalSpy failed(&writer, &Writer::tryFailed);
    QCOMPARE(writer.write(record("UPLOAD_FAILED")), Writer::Outcome::Waiting);
    QVERIFY(failed.size() >= 1);
    QVERIFY(failed.wait(5000));
    QCOMPARE(decisions, 0);
    // The file back as it was: the write lands.
    QVERIFY(QDir().rmdir(path(root)));
    QFile f(path(root));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(saw) == saw.size());
    f.close();
    QSignalSpy landed(&writer, &Writer::landed);
    QVERIFY(landed.wait(5000));
    QCOMPARE(inFile(root), content("UPLOAD_FAILED"));
    QCOMPARE(decisions, 0);
}

// Another party holds the lock: nothing waits on the caller's thread, the write waits in
// the writer and lands from its event loop once the lock is free.
void TstSwUpdateStateWriter::heldLockIsWaitedOutFromTheEventLoop()
{
    TestRoot root;
    QVERIFY(SwUpdateStateFile::write(path(root), "Normal", "IDLE", "", false, 0));
    Writer writer(path(root));
    writer.see(inFile(root));
    LockableFile holder(path(root));
    QVERIFY(holder.lock());
    QElapsedTimer call;
    call.start();
    QCOMPARE(writer.write(record("UPLOAD_IN_PROGRESS", 10)), Writer::Outcome::Waiting);
    // A newer write takes the place of the waiting one.
    QCOMPARE(writer.write(record("UPLOAD_IN_PROGRESS", 20)), Writer::Outcome::Waiting);
    QVERIFY2(call.elapsed() < LockableFile::DefaultLockWaitMs, qPrintable(QString::number(call.elapsed())));
    QCOMPARE(inFile(root).value("State").toString(), QStringLiteral("IDLE"));
    holder.unlock();
    QSignalSpy landed(&writer, &Writer::landed);
    QVERIFY(landed.wait(5000));
    QCOMPARE(landed.size(), 1);
    QCOMPARE(inFile(root), content("UPLOAD_IN_PROGRESS", 20));
    QVERIFY(!writer.isWaiting());
}

QTEST_GUILESS_MAIN(TstSwUpdateStateWriter)
#include "tst_swupdatestatewriter.moc"
