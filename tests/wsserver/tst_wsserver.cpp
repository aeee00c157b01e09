// The upload server in-process, driven by a real WebSocket client (Python's websockets);
// the update state file is read back as ZyrUi reads it.
#include "EventWait.h"
#include "InstallationClaim.h"
#include "LockableFile.h"
#include "StateFileWriter.h"
#include "SwUpdateController.h"
#include "TestRoot.h"
#include "UploadClaim.h"
#include "WsTestSupport.h"
#include "ZyrWsServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QStorageInfo>
#include <QtTest>

#include <memory>
#include <thread>

namespace {

const int threeMegabytes = 3 * 1024 * 1024;

QByteArray randomBytes(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    return data;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString stateOf(const QJsonObject& o)
{
    return o.value("State").toString();
}

} // namespace

class TestWsServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void uploadsWholeFile_data();
    void uploadsWholeFile();
    void takesEveryJsonSpellingOfAFullChunk_data();
    void takesEveryJsonSpellingOfAFullChunk();
    void secondClientIsClosedSessionGoesOn();
    void resumesAfterDisconnect();
    void dropsChunksThatDoNotFit();
    void refusesNamesOutsideItsFolder();
    void endsUpload_data();
    void endsUpload();
    void uploadOnlyWhileControllerAllows_data();
    void uploadOnlyWhileControllerAllows();
    void keepsOffFileOfTunnelUpload();
    void keepsOffInstallation();
    void lastStateLandsAfterHeldLock();
    void waitingStateNeverLandsOverANewerOne_data();
    void waitingStateNeverLandsOverANewerOne();
    void waitingStateLandsAtTheEnd_data();
    void waitingStateLandsAtTheEnd();
    void updateControllerFollowsUpload_data();
    void updateControllerFollowsUpload();

private:
    void startServer(int blockSize = 1000, int repeats = 100);
    QString storage(const QString& name = QString()) const { return m_root->file("/storage/") + name; }
    QString stateFile() const { return m_root->file(QString::fromLatin1(SwUpdateStateFile::Path)); }
    QJsonObject client(const QStringList& args) { return runWsClient(m_server->serverPort(), args); }
    QString writeSource(const QByteArray& data);

    std::unique_ptr<TestRoot> m_root;
    std::unique_ptr<ZyrWsServer> m_server;
    std::unique_ptr<StateFileRecorder> m_recorder;
    QByteArray m_source;
};

void TestWsServer::initTestCase()
{
    qRegisterMetaType<QProcess::ExitStatus>();
    if (!QFile::exists(QStringLiteral("/usr/bin/python3"))
        || QProcess::execute(QStringLiteral("/usr/bin/python3"), { "-c", "import websockets" }) != 0)
        QSKIP("python3-websockets is not installed (tools/setup.sh)");
    // Every chunk is logged at debug level; the update controller logs every state.
    QLoggingCategory::setFilterRules(QStringLiteral("zyr.wsserver.debug=false\nzyr.swupdate.info=false"));
    m_root = std::make_unique<TestRoot>();
    QVERIFY(m_root->isValid());
    m_source = randomBytes(threeMegabytes, 32);
}

void TestWsServer::init()
{
    QDir dir(storage());
    for (const QString& name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden))
        QFile::remove(dir.filePath(name));
    m_recorder = std::make_unique<StateFileRecorder>(stateFile());
}

void TestWsServer::cleanup()
{
    m_server.reset();
    m_recorder.reset();
}

void TestWsServer::startServer(int blockSize, int repeats)
{
    m_server = std::make_unique<ZyrWsServer>();
    QVERIFY(m_server->create(0, storage(), blockSize, repeats, QHostAddress::LocalHost));
}

QString TestWsServer::writeSource(const QByteArray& data)
{
    const QString path = m_root->file("/tmp/source.bin");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(data);
    return path;
}

void TestWsServer::uploadsWholeFile_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("rawPerEffective");
    QTest::newRow("binary") << "binary" << 1.0;
    QTest::newRow("base64") << "base64" << 4.0 / 3.0;
}

void TestWsServer::uploadsWholeFile()
{
    QFETCH(QString, mode);
    QFETCH(double, rawPerEffective);
    ZYR_VERIFY_CALL(startServer());
    // Counts every request: a client slowed by a loaded machine must not cause a repeat.
    m_server->setChunkRequestInterval(10000);
    const QJsonObject out = client({ "--file", writeSource(m_source), "--name", "package.swu", "--mode", mode });

    QCOMPARE(out.value("stops").toArray().size(), 1);
    const QJsonObject stop = out.value("stops").toArray().first().toObject();
    QCOMPARE(stop.value("Success").toBool(), true);
    QCOMPARE(stop.value("Reason").toString(), QString());
    QCOMPARE(fileSha256(storage("package.swu")), sha256(m_source));

    const QJsonObject statistic = out.value("statistic").toObject();
    const int chunks = (threeMegabytes + 999) / 1000;
    QCOMPARE(statistic.value("FileSize").toDouble(), double(threeMegabytes));
    QCOMPARE(statistic.value("ReceivedDataSize").toDouble(), double(threeMegabytes));
    QCOMPARE(statistic.value("TotalChunks").toInt(), chunks);
    QCOMPARE(statistic.value("RepeatedChunks").toInt(), 0);

    // The last request: the file's tail, its progress in tenths of a percent, and rates
    // that count base64 text against decoded bytes.
    const QJsonObject last = out.value("lastRequest").toObject();
    const qint64 lastPos = qint64(chunks - 1) * 1000;
    QCOMPARE(last.value("Pos").toDouble(), double(lastPos));
    QCOMPARE(last.value("Size").toDouble(), double(threeMegabytes - lastPos));
    QCOMPARE(
        last.value("Progress").toString(),
        QStringLiteral("%1.%2%").arg(lastPos * 1000 / threeMegabytes / 10).arg(lastPos * 1000 / threeMegabytes % 10));
    const double eff = last.value("EffTransferRate").toDouble();
    QVERIFY(eff > 0);
    QVERIFY(qAbs(last.value("RealTransferRate").toDouble() / eff - rawPerEffective) < 0.01);
    QCOMPARE(last.value("EtaSec").toDouble(), double((threeMegabytes - lastPos) / qint64(eff)));

    // The state file as ZyrUi reads it: each content well-formed, the upload in progress
    // from 0 % on with rising whole percents, then completed.
    QTRY_COMPARE(stateOf(m_recorder->last()), QStringLiteral("UPLOAD_COMPLETED"));
    const QList<QJsonObject> states = m_recorder->objects();
    QVERIFY2(states.size() >= 3, qPrintable(QString::number(states.size())));
    const QString fault = completedUploadFault(*m_recorder);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void TestWsServer::takesEveryJsonSpellingOfAFullChunk_data()
{
    QTest::addColumn<QString>("escape");
    // Erased flash: base64 of 0xFF bytes is all '/', the character JSON writers may escape.
    QTest::newRow("every slash escaped") << "slash";
    QTest::newRow("every character escaped") << "all";
}

void TestWsServer::takesEveryJsonSpellingOfAFullChunk()
{
    QFETCH(QString, escape);
    ZYR_VERIFY_CALL(startServer());
    m_server->setChunkRequestInterval(10000);
    const QByteArray erased(3000, '\xff');
    const QJsonObject out
        = client({ "--file", writeSource(erased), "--name", "erased.bin", "--mode", "base64", "--escape", escape });

    QCOMPARE(out.value("closed_by_server").toBool(), false);
    QCOMPARE(out.value("stops").toArray().size(), 1);
    QCOMPARE(out.value("stops").toArray().first().toObject().value("Success").toBool(), true);
    QCOMPARE(readAll(storage("erased.bin")), erased);
}

void TestWsServer::secondClientIsClosedSessionGoesOn()
{
    ZYR_VERIFY_CALL(startServer());
    const QByteArray data = m_source.left(200000);
    const QJsonObject out = client({ "--file", writeSource(data), "--name", "a.swu", "--second" });
    QCOMPARE(out.value("second_closed").toBool(), true);
    QCOMPARE(out.value("stops").toArray().first().toObject().value("Success").toBool(), true);
    QCOMPARE(fileSha256(storage("a.swu")), sha256(data));
}

void TestWsServer::resumesAfterDisconnect()
{
    ZYR_VERIFY_CALL(startServer());
    const QString source = writeSource(m_source);
    const QJsonObject first = client({ "--file", source, "--name", "resume.swu", "--disconnect-after", "1000000" });
    QVERIFY(first.value("stops").toArray().isEmpty());
    // A lost client fails the upload, so ZyrUi leaves its update screen.
    QTRY_COMPARE(stateOf(m_recorder->last()), QStringLiteral("UPLOAD_FAILED"));
    QCOMPARE(m_recorder->last().value("ErrorReason").toString(), QStringLiteral("client disconnected"));
    const qint64 kept = QFileInfo(storage("resume.swu")).size();
    QVERIFY(kept >= 1000000 && kept < threeMegabytes);

    const QJsonObject second = client({ "--file", source, "--name", "resume.swu" });
    QCOMPARE(second.value("positions").toArray().first().toDouble(), double(kept));
    QCOMPARE(second.value("stops").toArray().first().toObject().value("Success").toBool(), true);
    QCOMPARE(fileSha256(storage("resume.swu")), sha256(m_source));
    QTRY_COMPARE(stateOf(m_recorder->last()), QStringLiteral("UPLOAD_COMPLETED"));
}

void TestWsServer::dropsChunksThatDoNotFit()
{
    ZYR_VERIFY_CALL(startServer());
    const QByteArray data = m_source.left(20000);
    const QJsonObject out
        = client({ "--file", writeSource(data), "--name", "fit.swu", "--mode", "base64", "--misplace" });
    QCOMPARE(out.value("stops").toArray().first().toObject().value("Success").toBool(), true);
    QCOMPARE(fileSha256(storage("fit.swu")), sha256(data));
    // The right chunk after the dropped ones is taken without a request of its own.
    QCOMPARE(out.value("statistic").toObject().value("TotalChunks").toInt(), 20);
    QCOMPARE(out.value("statistic").toObject().value("RepeatedChunks").toInt(), 0);
}

void TestWsServer::refusesNamesOutsideItsFolder()
{
    ZYR_VERIFY_CALL(startServer());
    QFile victim(m_root->file("/victim"));
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("keep");
    victim.close();
    const QStringList names{ "",
                             ".",
                             "..",
                             "../victim",
                             "sub/x.swu",
                             ".hidden",
                             "SoftwareUpdateState.json",
                             "rootfs_version",
                             QStringLiteral("a\nb"),
                             QString(256, QLatin1Char('n')) };
    const QJsonObject out
        = client({ "--refuse", QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson()) });
    const QJsonArray answers = out.value("refused").toArray();
    QCOMPARE(answers.size(), names.size());
    for (const QJsonValue& answer : answers) {
        const QJsonObject stop = answer.toObject().value("StopDownload").toObject();
        QCOMPARE(stop.value("Success").toBool(true), false);
        QCOMPARE(stop.value("Reason").toString(), QStringLiteral("invalid file name"));
    }
    QCOMPARE(QDir(storage()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());

    // Nor does ClearFile reach outside; the upload after it goes on as usual.
    const QByteArray data = m_source.left(5000);
    const QJsonObject cleared = client({ "--clear", "../victim", "--file", writeSource(data), "--name", "ok.swu" });
    QCOMPARE(cleared.value("stops").toArray().first().toObject().value("Success").toBool(), true);
    QVERIFY(QFile::exists(m_root->file("/victim")));
}

void TestWsServer::endsUpload_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("success");
    // "" when the state file must stay untouched.
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("closedByServer");

    const QStringList upload{ "--name", "end.swu" };
    QTest::newRow("no answers") << (upload + QStringList{ "--silent" }) << 4 << "too much errors" << false
                                << "UPLOAD_FAILED" << false;
    QTest::newRow("silence") << (upload + QStringList{ "--silent", "--stay" }) << 1000 << "session timeout" << false
                             << "UPLOAD_FAILED" << true;
    QTest::newRow("silence after the end")
        << (upload + QStringList{ "--stay" }) << 100 << "" << true << "UPLOAD_COMPLETED" << true;
    QTest::newRow("silence after no answers")
        << (upload + QStringList{ "--silent", "--stay" }) << 4 << "too much errors" << false << "UPLOAD_FAILED" << true;
    QTest::newRow("silence after abort") << (upload + QStringList{ "--abort-after", "10000", "--stay" }) << 100
                                         << "client abort" << false << "UPLOAD_ABORTED" << true;
    QTest::newRow("abort") << (upload + QStringList{ "--abort-after", "10000" }) << 100 << "client abort" << false
                           << "UPLOAD_ABORTED" << false;
    QTest::newRow("client error") << (upload + QStringList{ "--error-after", "10000" }) << 100 << "client status error"
                                  << false << "UPLOAD_FAILED" << false;
    // No state of its own: the file keeps the running upload's last report.
    QTest::newRow("busy") << (upload + QStringList{ "--upload-again-after", "10000" }) << 100 << "busy" << false
                          << "UPLOAD_IN_PROGRESS" << false;
    QTest::newRow("disk full") << QStringList{ "--name", "full.swu" } << 100 << "error write dest file" << false
                               << "UPLOAD_FAILED" << false;
    QTest::newRow("no space") << (upload + QStringList{ "--size", "1125899906842624" }) << 100 << "not enough space"
                              << false << "" << false;
    QTest::newRow("negative size") << (upload + QStringList{ "--size", "-1" }) << 100 << "invalid file size" << false
                                   << "" << false;
    QTest::newRow("fractional size") << (upload + QStringList{ "--size", "10.5" }) << 100 << "invalid file size"
                                     << false << "" << false;
    QTest::newRow("no size") << (upload + QStringList{ "--no-size" }) << 100 << "" << true << "UPLOAD_COMPLETED"
                             << false;
    QTest::newRow("stale larger file") << QStringList{ "--name", "stale.swu" } << 100
                                       << "dest file larger than file size" << false << "UPLOAD_FAILED" << false;
    QTest::newRow("oversized message") << (upload + QStringList{ "--oversize" }) << 100 << "client disconnected"
                                       << false << "UPLOAD_FAILED" << true;
}

void TestWsServer::endsUpload()
{
    QFETCH(QStringList, args);
    QFETCH(int, repeats);
    QFETCH(QString, reason);
    QFETCH(bool, success);
    QFETCH(QString, state);
    QFETCH(bool, closedByServer);

    // /dev/full takes the open and fails the write, as a full partition does.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), storage("full.swu")));
    QFile stale(storage("stale.swu"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(m_source.left(60000));
    stale.close();

    ZYR_VERIFY_CALL(startServer(1000, repeats));
    // Repeated requests only where the client is silent on purpose: one that a loaded machine
    // slows must not get them.
    m_server->setChunkRequestInterval(args.contains("--silent") ? 50 : 10000);
    // A client that stays is closed only by the session time-out, which a slowed client's
    // pauses before its silence must not run out; the others must never see it.
    m_server->setSessionTimeout(args.contains("--stay") ? 3000 : 10000);
    const QString source = writeSource(m_source.left(50000));
    const QJsonObject out = client(QStringList{ "--file", source } + args);

    const QJsonArray stops = out.value("stops").toArray();
    if (reason == QLatin1String("client disconnected")) {
        QVERIFY(stops.isEmpty());
    } else {
        QCOMPARE(stops.size(), 1);
        QCOMPARE(stops.first().toObject().value("Success").toBool(), success);
        QCOMPARE(stops.first().toObject().value("Reason").toString(), reason);
    }
    QCOMPARE(out.value("closed_by_server").toBool(), closedByServer);
    if (state.isEmpty()) {
        QVERIFY(!QFile::exists(stateFile()));
        return;
    }
    QTRY_COMPARE(stateOf(m_recorder->last()), state);
    if (state == QLatin1String("UPLOAD_IN_PROGRESS"))
        return;
    const QJsonObject last = m_recorder->last();
    QCOMPARE(last.value("ErrorReason").toString(), reason);
    QCOMPARE(last.value("ProgressValue").toInt(), 0);
}

void TestWsServer::uploadOnlyWhileControllerAllows_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("allowed");
    for (int s = SwUpdateStateFile::Idle; s <= SwUpdateStateFile::Init; ++s) {
        const QString name = SwUpdateStateFile::stateName(s);
        QTest::newRow(qPrintable(name)) << name
                                        << (s == SwUpdateStateFile::Idle || s == SwUpdateStateFile::UploadInProgress
                                            || s == SwUpdateStateFile::UploadCompleted
                                            || s == SwUpdateStateFile::UploadFailed
                                            || s == SwUpdateStateFile::UploadAborted);
    }
}

// ZyrUi's controller in the start-up check, a firmware flash or an installation: the upload
// is refused as busy and the state file keeps what the controller wrote.
void TestWsServer::uploadOnlyWhileControllerAllows()
{
    QFETCH(QString, state);
    QFETCH(bool, allowed);
    QVERIFY(SwUpdateStateFile::write(stateFile(), QStringLiteral("Normal"), state, QString(), false, 0));
    const QByteArray before = readAll(stateFile());
    ZYR_VERIFY_CALL(startServer());
    m_server->setChunkRequestInterval(10000);
    const QJsonObject out = client({ "--file", writeSource(m_source.left(5000)), "--name", "gated.swu" });
    const QJsonArray stops = out.value("stops").toArray();
    QCOMPARE(stops.size(), 1);
    QCOMPARE(stops.first().toObject().value("Success").toBool(), allowed);
    if (allowed) {
        QTRY_COMPARE(stateOf(m_recorder->last()), QStringLiteral("UPLOAD_COMPLETED"));
        return;
    }
    QCOMPARE(stops.first().toObject().value("Reason").toString(), QStringLiteral("busy"));
    QCOMPARE(readAll(stateFile()), before);
    QVERIFY(!QFile::exists(storage("gated.swu")));
}

// A tunnel upload into the same folder (ZyrUi holds its claim): its file is neither
// cleared nor continued, and the room it still needs is not offered to another upload.
void TestWsServer::keepsOffFileOfTunnelUpload()
{
    QFile busy(storage("busy.swu"));
    QVERIFY(busy.open(QIODevice::WriteOnly));
    busy.write("tunnel bytes");
    busy.close();
    UploadClaim tunnel;
    // More than is free, whatever other programs free meanwhile.
    QVERIFY(tunnel.claimUpload(storage("busy.swu"), QStorageInfo(storage()).bytesAvailable() + (1LL << 30)));
    ZYR_VERIFY_CALL(startServer());
    const QString source = writeSource(m_source.left(5000));

    QJsonObject out = client({ "--clear", "busy.swu", "--file", source, "--name", "busy.swu" });
    QCOMPARE(out.value("stops").toArray().first().toObject().value("Reason").toString(), QStringLiteral("file in use"));
    out = client({ "--file", source, "--name", "other.swu" });
    QCOMPARE(out.value("stops").toArray().first().toObject().value("Reason").toString(),
             QStringLiteral("not enough space"));
    QFile kept(storage("busy.swu"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("tunnel bytes"));
    QVERIFY(!QFile::exists(storage("other.swu")));
}

// An update installation runs (ZyrUi holds its claim): no upload starts, its package is
// neither continued nor cleared, and the server writes no state over the installation's.
void TestWsServer::keepsOffInstallation()
{
    QFile package(storage("update.swu"));
    QVERIFY(package.open(QIODevice::WriteOnly));
    package.write("package bytes");
    package.close();
    QVERIFY(SwUpdateStateFile::write(stateFile(), QStringLiteral("Update"), QStringLiteral("UPLOAD_COMPLETED"),
                                     QString(), false, 0));
    const QByteArray before = readAll(stateFile());
    InstallationClaim installation;
    QVERIFY(installation.claim(storage("update.swu")));
    ZYR_VERIFY_CALL(startServer());
    const QString source = writeSource(m_source.left(5000));

    for (const char* name : { "update.swu", "other.swu" }) {
        const QJsonObject out = client({ "--clear", "update.swu", "--file", source, "--name", name });
        const QJsonObject stop = out.value("stops").toArray().first().toObject();
        QCOMPARE(stop.value("Success").toBool(), false);
        QCOMPARE(stop.value("Reason").toString(), QStringLiteral("installation in progress"));
    }
    QVERIFY(!m_server->writeSwUpdateStateFile(QStringLiteral("Update"), QStringLiteral("UPLOAD_FAILED"), QString(),
                                              true, 0));
    QCOMPARE(readAll(stateFile()), before);
    QCOMPARE(readAll(storage("update.swu")), QByteArray("package bytes"));
    QVERIFY(!QFile::exists(storage("other.swu")));

    // Once it has ended, uploads are taken again.
    installation.release();
    const QJsonObject out = client({ "--file", source, "--name", "other.swu" });
    QCOMPARE(out.value("stops").toArray().first().toObject().value("Success").toBool(), true);
    // Reported again: the upload's own completion, with its progress bar, over the
    // installation's (a five-chunk upload passes its progress too quickly to be sampled).
    const QJsonObject completed{ { "Process", "Update" },
                                 { "State", "UPLOAD_COMPLETED" },
                                 { "ErrorReason", "" },
                                 { "ProgressRequired", true },
                                 { "ProgressValue", 0 } };
    QTRY_COMPARE(m_recorder->last(), completed);
}

// Another party holds the state file's lock for 3 s while the server writes: no write is
// dropped; the last state waits in the place of the one before and lands once it is free.
void TestWsServer::lastStateLandsAfterHeldLock()
{
    QVERIFY(
        SwUpdateStateFile::write(stateFile(), QStringLiteral("Normal"), QStringLiteral("IDLE"), QString(), false, 0));
    ZYR_VERIFY_CALL(startServer());
    LockableFile holder(stateFile());
    QVERIFY(holder.lock());
    QTimer::singleShot(3000, &holder, [&holder] { holder.unlock(); });
    QVERIFY(!m_server->writeSwUpdateStateFile(QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS"), QString(),
                                              true, 40));
    QVERIFY(!m_server->writeSwUpdateStateFile(QStringLiteral("Update"), QStringLiteral("UPLOAD_FAILED"),
                                              QStringLiteral("session timeout"), true, 0));
    QCOMPARE(stateOf(QJsonDocument::fromJson(readAll(stateFile())).object()), QStringLiteral("IDLE"));
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(m_recorder->last()), QStringLiteral("UPLOAD_FAILED"), TestWait::SafetyNetMs);
    QCOMPARE(m_recorder->last().value("ErrorReason").toString(), QStringLiteral("session timeout"));
    for (const QJsonObject& content : m_recorder->objects())
        QVERIFY(stateOf(content) != QLatin1String("UPLOAD_IN_PROGRESS"));
}

void TestWsServer::waitingStateNeverLandsOverANewerOne_data()
{
    // Written by another party while the upload's end waits for the lock.
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("progress");
    // Whether the upload's end lands after it, and where the controller then rests.
    QTest::addColumn<bool>("lands");
    QTest::addColumn<QString>("rest");
    QTest::newRow("web client's UPLOAD_FAILED") << "UPLOAD_FAILED" << 0 << false << "IDLE";
    QTest::newRow("web client's UPLOAD_ABORTED") << "UPLOAD_ABORTED" << 0 << false << "IDLE";
    QTest::newRow("the same progress again") << "UPLOAD_IN_PROGRESS" << 10 << true << "UPLOAD_COMPLETED";
    QTest::newRow("a later progress") << "UPLOAD_IN_PROGRESS" << 55 << true << "UPLOAD_COMPLETED";
}

// The upload's UPLOAD_COMPLETED waits for the lock while another party writes the file: it
// lands only where the controller would take it from what was written, and never over the
// end of the upload that someone else made. The controller, following the file, ends idle.
void TestWsServer::waitingStateNeverLandsOverANewerOne()
{
    QFETCH(QString, state);
    QFETCH(int, progress);
    QFETCH(bool, lands);
    QFETCH(QString, rest);
    using SW = SwUpdateController;
    QVERIFY(
        SwUpdateStateFile::write(stateFile(), QStringLiteral("Normal"), QStringLiteral("IDLE"), QString(), false, 0));
    SW controller;
    SW::Intervals intervals;
    intervals.interfacePollMs = 10;
    controller.setIntervals(intervals);
    // No board: the start-up check fails its interfaces and ends idle.
    controller.create(SW::Peers());
    QTRY_VERIFY_WITH_TIMEOUT(controller.isIdle(), 10000);

    StateFileWriter writer;
    writer.setFileName(stateFile());
    // What the server reads before its upload's first state, as an upload's start does.
    writer.see(QJsonDocument::fromJson(readAll(stateFile())).object());
    const QString update = QStringLiteral("Update");
    QVERIFY(writer.write(update, QStringLiteral("UPLOAD_IN_PROGRESS"), QString(), true, 10,
                         SwUpdateStateFile::Durability::Synced));
    QTRY_COMPARE_WITH_TIMEOUT(controller.swUpdateState(), SW::SWUPDATE_UPLOAD_IN_PROGRESS, TestWait::SafetyNetMs);

    LockableFile holder(stateFile());
    QVERIFY(holder.lock());
    writer.post(update, QStringLiteral("UPLOAD_COMPLETED"), QString(), true, 0, SwUpdateStateFile::Durability::Synced);
    QTRY_VERIFY_WITH_TIMEOUT(writer.isWaiting(), TestWait::SafetyNetMs);
    // Held long enough for the writer to try only every quarter second, as on a loaded
    // grinder: the controller takes what is written next before the waiting write's turn.
    QTest::qWait(1000);
    // Written under the lock the other party holds; the end gets it only afterwards.
    const SwUpdateStateFile::Record newer{ update, state, QString(), true, progress };
    QCOMPARE(int(SwUpdateStateFile::writeHeldDocument(holder, newer.document(), newer.durability)),
             int(SwUpdateStateFile::WriteStatus::Written));
    QTRY_VERIFY_WITH_TIMEOUT(!writer.isWaiting(), TestWait::SafetyNetMs);

    // The controller and the file agree on where it rests.
    const SW::SwUpdateStates restState = SW::convertStringToSwUpdateState(rest);
    QTRY_VERIFY_WITH_TIMEOUT(controller.swUpdateState() == restState
                                 && stateOf(QJsonDocument::fromJson(readAll(stateFile())).object()) == rest,
                             TestWait::SafetyNetMs);
    // The recorder reads on its own notifications, maybe after the controller: waited for.
    const auto landed = [this] {
        for (const QJsonObject& content : m_recorder->objects()) {
            if (stateOf(content) == QLatin1String("UPLOAD_COMPLETED"))
                return true;
        }
        return false;
    };
    if (lands)
        QTRY_VERIFY_WITH_TIMEOUT(landed(), TestWait::SafetyNetMs);
    else
        QVERIFY(!landed());
}

void TestWsServer::waitingStateLandsAtTheEnd_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<bool>("lands");
    QTest::newRow("end, lock let go within the exit wait") << "UPLOAD_FAILED" << 0 << 300 << true;
    QTest::newRow("end, lock held past the exit wait") << "UPLOAD_FAILED" << 0 << -1 << false;
    // The upload ends with the server: ZyrUi ends it once the claim is gone, and a progress
    // landing after that would show it again.
    QTest::newRow("progress, lock let go within the exit wait") << "UPLOAD_IN_PROGRESS" << 50 << 300 << false;
}

// The server ends (SIGTERM) while another program holds the lock: its last state waits for
// it, for a bounded time, before the end, if it is the upload's end.
void TestWsServer::waitingStateLandsAtTheEnd()
{
    QFETCH(QString, state);
    QFETCH(int, progress);
    QFETCH(int, heldMs);
    QFETCH(bool, lands);
    QVERIFY(SwUpdateStateFile::write(stateFile(), QStringLiteral("Update"), QStringLiteral("UPLOAD_IN_PROGRESS"),
                                     QString(), true, 40));
    const QJsonObject before = QJsonDocument::fromJson(readAll(stateFile())).object();
    LockableFile holder(stateFile());
    QVERIFY(holder.lock());
    auto writer = std::make_unique<StateFileWriter>();
    writer->setFileName(stateFile());
    writer->setExitWait(3000);
    writer->post(QStringLiteral("Update"), state, QString(), true, progress, SwUpdateStateFile::Durability::Synced);
    QTRY_VERIFY_WITH_TIMEOUT(writer->isWaiting(), TestWait::SafetyNetMs);
    // The other program lets go on its own thread: this one waits in the end.
    std::thread other([&holder, heldMs] {
        if (heldMs >= 0) {
            QThread::msleep(ulong(heldMs));
            holder.unlock();
        }
    });
    QElapsedTimer ending;
    ending.start();
    writer.reset();
    other.join();
    const QJsonObject content = QJsonDocument::fromJson(readAll(stateFile())).object();
    QCOMPARE(stateOf(content), lands ? state : QStringLiteral("UPLOAD_IN_PROGRESS"));
    if (!lands)
        QCOMPARE(content, before);
    // Bounded: not much past the exit wait, however long the lock stays held.
    QVERIFY2(ending.elapsed() < 3000 + TestWait::SafetyNetMs, qPrintable(QString::number(ending.elapsed())));
}

void TestWsServer::updateControllerFollowsUpload_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<int>("sessionTimeoutMs");
    // In this order among the controller's states; the last is where it rests.
    QTest::addColumn<QStringList>("road");
    // Whether data flows before the end, so the controller shows progress.
    QTest::addColumn<bool>("flows");

    const QStringList upload{ "--name", "controlled.swu" };
    QTest::newRow("completed") << upload << 100 << 10000 << QStringList{ "UPLOAD_IN_PROGRESS", "UPLOAD_COMPLETED" }
                               << true;
    QTest::newRow("disconnect") << (upload + QStringList{ "--disconnect-after", "300000" }) << 100 << 10000
                                << QStringList{ "UPLOAD_IN_PROGRESS", "UPLOAD_FAILED", "IDLE" } << true;
    QTest::newRow("abort") << (upload + QStringList{ "--abort-after", "300000" }) << 100 << 10000
                           << QStringList{ "UPLOAD_IN_PROGRESS", "UPLOAD_ABORTED", "IDLE" } << true;
    QTest::newRow("silence") << (upload + QStringList{ "--silent", "--stay" }) << 1000 << 400
                             << QStringList{ "UPLOAD_IN_PROGRESS", "UPLOAD_FAILED", "IDLE" } << false;
    QTest::newRow("busy") << (upload + QStringList{ "--upload-again-after", "300000" }) << 100 << 10000
                          << QStringList{ "UPLOAD_IN_PROGRESS", "UPLOAD_FAILED", "IDLE" } << true;
}

// ZyrUi's update controller reads what the server writes during a real upload: it follows
// the upload and never stays in an upload state once the client is gone.
void TestWsServer::updateControllerFollowsUpload()
{
    QFETCH(QStringList, args);
    QFETCH(int, repeats);
    QFETCH(int, sessionTimeoutMs);
    QFETCH(QStringList, road);
    QFETCH(bool, flows);

    using SW = SwUpdateController;
    // Before the controller, which may still report while it goes.
    QStringList states;
    int progressSeen = 0;
    SW controller;
    SW::Intervals intervals;
    intervals.interfacePollMs = 10;
    // An upload ended as "busy" writes no state: the controller gives the silent one up.
    intervals.uploadTimeoutMs = 3000;
    controller.setIntervals(intervals);
    // No board: the start-up check fails its interfaces and ends idle.
    controller.create(SW::Peers());
    QTRY_VERIFY_WITH_TIMEOUT(controller.isIdle(), 10000);

    connect(&controller, &SW::swUpdateStateChanged, &controller, [&] {
        states << SW::swUpdateStateString(controller.swUpdateState());
        // The row's session time runs once the controller follows: a busy machine may read
        // the state file late, and a session ended before that leaves nothing to follow.
        if (controller.swUpdateState() == SW::SWUPDATE_UPLOAD_IN_PROGRESS)
            m_server->setSessionTimeout(sessionTimeoutMs);
    });
    connect(&controller, &SW::swProgressValueChanged, &controller, [&] {
        if (controller.swUpdateState() == SW::SWUPDATE_UPLOAD_IN_PROGRESS)
            progressSeen = qMax(progressSeen, controller.progressValue());
    });
    QSignalSpy started(&controller, &SW::swUpdateStarted);
    QSignalSpy stopped(&controller, &SW::swUpdateStopped);

    ZYR_VERIFY_CALL(startServer(1000, repeats));
    m_server->setChunkRequestInterval(50);
    m_server->setSessionTimeout(10000);
    client(QStringList{ "--file", writeSource(m_source.left(1000000)) } + args);

    const SW::SwUpdateStates rest = SW::convertStringToSwUpdateState(road.last());
    QTRY_COMPARE_WITH_TIMEOUT(controller.swUpdateState(), rest, 10000);
    int from = 0;
    for (const QString& state : road) {
        const int at = states.indexOf(state, from);
        QVERIFY2(at >= 0, qPrintable(state + QStringLiteral(" missing in ") + states.join(' ')));
        from = at + 1;
    }
    QVERIFY(started.size() >= 1);
    if (flows)
        QVERIFY2(progressSeen > 0, qPrintable(QString::number(progressSeen)));
    if (rest == SW::SWUPDATE_IDLE) {
        // Out of the update screen, and the file says so for the next reader.
        QVERIFY(!controller.progressRequired());
        QVERIFY(!stopped.isEmpty());
        QTRY_COMPARE(stateOf(m_recorder->last()), QStringLiteral("IDLE"));
    }
}

QTEST_GUILESS_MAIN(TestWsServer)
#include "tst_wsserver.moc"
