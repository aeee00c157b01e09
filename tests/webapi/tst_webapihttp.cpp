#include "CurlClient.h"
#include "WebApiFixture.h"

#include "EventWait.h"
#include "LockableFile.h"
#include "PlatformRunner.h"
#include "SimHttpFront.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>

#include <memory>
#include <vector>

// curl against the simulator's HTTP front: what a person does with the PC run. The front
// turns each request into tunnel traffic to the web API behind the pseudo-terminal.
class TstWebApiHttp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WebApiLink> m_link;
    std::unique_ptr<SimHttpFront> m_front;

    using Answer = CurlAnswer;

    Answer curl(const QString& path, const QStringList& arguments)
    {
        return curlRequest(m_front->port(), path, arguments, m_link->root.file(QStringLiteral("/tmp/curl.out")));
    }

    static QByteArray pattern(int size)
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 13 % 256);
        return bytes;
    }

private slots:
    void initTestCase()
    {
        m_link = std::make_unique<WebApiLink>();
        QVERIFY(m_link->openSettled());
        m_front = std::make_unique<SimHttpFront>(m_link->esp());
        QVERIFY(m_front->listen(0));
    }

    void cleanupTestCase()
    {
        m_front.reset();
        m_link.reset();
    }

    void jsonCommand()
    {
        const Answer answer
            = curl(QStringLiteral("/json"),
                   { QStringLiteral("--data-binary"), QStringLiteral(R"({"msgType":"RequestRecipeModes"})") });
        QCOMPARE(answer.status, 200);
        const QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
        QCOMPARE(reply.value("refMsgType").toString(), QStringLiteral("RequestRecipeModes"));
        QCOMPARE(reply.value("success").toBool(), true);
        QVERIFY(!reply.value("data").toObject().value("map").toArray().isEmpty());
    }

    void uploadAndDownload()
    {
        const QByteArray content = pattern(150000);
        const QString source = m_link->root.file(QStringLiteral("/tmp/splash.src"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        const Answer upload = curl(QStringLiteral("/upload/picture.png"), { QStringLiteral("-T"), source });
        QCOMPARE(upload.status, 200);
        QFile stored(m_link->root.file(QStringLiteral("/storage/picture.png")));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), content);

        QVERIFY(QFile::copy(source, m_link->root.file(QStringLiteral("/config/custom-splash-screen"))));
        const Answer splash = curl(QStringLiteral("/download/custom-splash-screen"), {});
        QCOMPARE(splash.status, 200);
        QCOMPARE(splash.body, content);
    }

    void archiveDownload()
    {
        const Answer answer = curl(QStringLiteral("/download/DorvaQoSivraDatabase"), {});
        QCOMPARE(answer.status, 200);
        const QString archive = m_link->root.file(QStringLiteral("/tmp/curl.out"));
        const auto list
            = Runel::PlatformRunner::run(QStringLiteral("unzip"), { QStringLiteral("-Z1"), archive }, 10000);
        QCOMPARE(list.standardOutput, QByteArray("ZyrSqlite.db\n"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown download") << "/download/foo" << QStringList() << 404;
        QTest::newRow("hostile upload name") << "/upload/..%2Fconfig%2Fx" << QStringList{ "--data-binary", "x" } << 409;
        QTest::newRow("no such route") << "/reboot" << QStringList() << 404;
    }

    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QCOMPARE(curl(path, arguments).status, status);
    }

    // Thirty status writes while another party holds the state file's lock, and a Ping
    // behind them: the Ping is answered while the lock is still held, and every write is
    // answered (written or refused), none left to the front's time-out.
    void writesDuringHeldLockDelayNoOther()
    {
        const QString stateFile = m_link->root.file(QStringLiteral("/storage/SoftwareUpdateState.json"));
        QVERIFY(writeFile(stateFile, "{}"));
        LockableFile holder(stateFile);
        QVERIFY(holder.lock());
        const auto release = qScopeGuard([&] { holder.unlock(); });

        const auto acks = [&] { return m_link->esp()->receivedFrames(DriverId::HttpServer, PayloadType::Ack).size(); };
        const int acksBefore = acks();
        const int writes = 30;
        std::vector<std::unique_ptr<AsyncCurl>> requests;
        for (int i = 0; i < writes; ++i) {
            const QJsonObject data{ { QStringLiteral("Process"), QStringLiteral("Update") },
                                    { QStringLiteral("State"), QStringLiteral("UPLOAD_IN_PROGRESS") },
                                    { QStringLiteral("ProgressValue"), i } };
            requests.push_back(std::make_unique<AsyncCurl>(
                m_front->port(), m_link->root.file(QStringLiteral("/tmp/write%1.out").arg(i)),
                QJsonDocument(QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("SetSoftwareUpdateStatus") },
                                           { QStringLiteral("data"), data } })
                    .toJson()));
        }
        // The Ping comes once every write has reached the HMI.
        ZYR_TRY_VERIFY(acks() - acksBefore >= writes, 15000);
        AsyncCurl ping(m_front->port(), m_link->root.file(QStringLiteral("/tmp/ping.out")),
                       QByteArray(R"({"msgType":"Ping"})"));
        const auto allDone = [&] {
            for (const auto& request : requests) {
                if (!request->done())
                    return false;
            }
            return ping.done();
        };
        // Held for as long as the issue's client saw, short of the front's time-out.
        QDeadlineTimer holding(8000);
        while (!ping.done() && !holding.hasExpired())
            QTest::qWait(20);
        const bool pingWhileHeld = ping.done();
        holder.unlock();
        ZYR_TRY_VERIFY(allDone(), 30000);
        QVERIFY2(pingWhileHeld, "the Ping waited for the lock");
        QCOMPARE(ping.status(), 200);
        QCOMPARE(QJsonDocument::fromJson(ping.body()).object(),
                 (QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("Pong") } }));
        for (const auto& request : requests) {
            QCOMPARE(request->status(), 200);
            const QJsonObject answer = QJsonDocument::fromJson(request->body()).object();
            QCOMPARE(answer.value("refMsgType").toString(), QStringLiteral("SetSoftwareUpdateStatus"));
            const QString data = answer.value("data").toString();
            QVERIFY2(answer.value("success").toBool() ? data == QLatin1String("Ok!")
                                                      : data == QLatin1String("Can't write status file!")
                             || data == QLatin1String("Busy, please try again later!"),
                     qPrintable(data));
        }
    }

    // A request the HMI leaves unanswered gets 503 after the front's time-out, and a
    // transfer asked for meanwhile is served at once.
    void unansweredRequest()
    {
        m_link->settings.setAllowedServicePrograms({ QStringLiteral("/usr/bin/svc-hang") });
        m_link->root.installStub(QStringLiteral("svc-hang"), QStringLiteral("exec sleep 30"));
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        m_front->setTimeoutMs(1000);
        QVERIFY(writeFile(m_link->root.file(QStringLiteral("/config/custom-splash-screen")), "splash"));

        qRegisterMetaType<QProcess::ExitStatus>();
        QProcess hanging;
        QSignalSpy finished(&hanging, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
        hanging.start(QStringLiteral("curl"),
                      { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"), QStringLiteral("-o"),
                        QStringLiteral("/dev/null"), QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                        QStringLiteral("--data-binary"),
                        QStringLiteral(R"({"msgType":"ExecuteSysCommands","sysCommands":["/usr/bin/svc-hang"],)"
                                       R"("timeout":20000})"),
                        QStringLiteral("http://127.0.0.1:%1/json").arg(m_front->port()) });
        const Answer splash = curl(QStringLiteral("/download/custom-splash-screen"), {});
        QCOMPARE(splash.status, 200);
        QCOMPARE(splash.body, QByteArray("splash"));
        QVERIFY(finished.size() == 1 || finished.wait(15000));
        QCOMPARE(hanging.readAllStandardOutput(), QByteArray("503"));
        m_front->setTimeoutMs(SimHttpFront::DefaultTimeoutMs);
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
    }
};

QTEST_GUILESS_MAIN(TstWebApiHttp)
#include "tst_webapihttp.moc"
