#include "WebApiFixture.h"

#include "ActivePartitions.h"
#include "SwUpdateController.h"
#include "SwUpdateStateFile.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// The update and status commands through the simulated board: the state file round trip,
// the writes a web client is refused, the system status and the start of an installation
// with the platform's swupdate played by stubs.
class TstJsonApiUpdate : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WebApiLink> m_link;
    std::unique_ptr<SwUpdateController> m_swUpdate;

    QString file(const char* path) const { return m_link->root.file(QLatin1String(path)); }
    QString stateFile() const { return file(SwUpdateStateFile::Path); }

    QJsonObject command(const QString& type, const QJsonObject& keys = {})
    {
        QJsonObject request = keys;
        request.insert(QStringLiteral("msgType"), type);
        return m_link->request(request);
    }

    QString stateName() const
    {
        return QJsonDocument::fromJson(readFile(stateFile())).object().value(QLatin1String("State")).toString();
    }

private slots:
    void initTestCase()
    {
        m_link = std::make_unique<WebApiLink>();
        m_swUpdate = std::make_unique<SwUpdateController>(nullptr);
        m_link->api.create(&m_link->http, m_link->sqlite.get(), &m_link->settings, &m_link->mcuLogger, m_swUpdate.get(),
                           &m_link->deviceInfo, nullptr);
        m_link->api.setUpdateTimings(2000, 10);
        QVERIFY(m_link->openSettled());
    }

    void cleanupTestCase()
    {
        m_link.reset();
        m_swUpdate.reset();
    }

    void init() { QFile::remove(stateFile()); }

    void statusRoundTrip()
    {
        QCOMPARE(
            command(QStringLiteral("RequestSoftwareUpdateStatus")),
            reply(QStringLiteral("RequestSoftwareUpdateStatus"), false, QStringLiteral("Can't open status file!")));
        const QJsonObject data{ { QStringLiteral("Process"), QStringLiteral("Update") },
                                { QStringLiteral("State"), QStringLiteral("UPLOAD_IN_PROGRESS") },
                                { QStringLiteral("ErrorReason"), QString() },
                                { QStringLiteral("ProgressRequired"), true },
                                { QStringLiteral("ProgressValue"), 42 } };
        QCOMPARE(command(QStringLiteral("SetSoftwareUpdateStatus"), { { QStringLiteral("data"), data } }),
                 reply(QStringLiteral("SetSoftwareUpdateStatus"), true, QStringLiteral("Ok!")));
        QCOMPARE(readFile(stateFile()), QJsonDocument(data).toJson());
        QCOMPARE(command(QStringLiteral("RequestSoftwareUpdateStatus")),
                 reply(QStringLiteral("RequestSoftwareUpdateStatus"), true, data));
    }

    void refusedStatusWrites_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<QString>("answer");
        const QString empty = QStringLiteral("JSON data empty!");
        const QString refused = QStringLiteral("JSON data not allowed!");
        auto state = [](const char* process, const char* name) {
            return QJsonObject{ { QStringLiteral("Process"), QLatin1String(process) },
                                { QStringLiteral("State"), QLatin1String(name) } };
        };
        QTest::newRow("no data") << QJsonValue(QJsonValue::Undefined) << empty;
        QTest::newRow("empty object") << QJsonValue(QJsonObject()) << empty;
        QTest::newRow("data not an object") << QJsonValue(QStringLiteral("IDLE")) << empty;
        QTest::newRow("reboot") << QJsonValue(state("Update", "REBOOT")) << refused;
        QTest::newRow("roll-back process") << QJsonValue(state("Rollback", "IDLE")) << refused;
        QTest::newRow("installation state") << QJsonValue(state("Update", "UNPACK_ROOTFS")) << refused;
        QTest::newRow("start-up check") << QJsonValue(state("Normal", "STARTUP_CHECK")) << refused;
        QTest::newRow("driver-board update") << QJsonValue(state("Update", "ESP_UPDATE_IN_PROGRESS")) << refused;
        QTest::newRow("state in other case") << QJsonValue(state("Update", "upload_failed")) << refused;
        QTest::newRow("no state") << QJsonValue(QJsonObject{ { QStringLiteral("Process"), QStringLiteral("Update") } })
                                  << refused;
        QJsonObject extra = state("Update", "UPLOAD_FAILED");
        extra.insert(QStringLiteral("Command"), QStringLiteral("reboot"));
        QTest::newRow("unknown key") << QJsonValue(extra) << refused;
        QJsonObject progress = state("Update", "UPLOAD_IN_PROGRESS");
        progress.insert(QStringLiteral("ProgressValue"), QStringLiteral("50"));
        QTest::newRow("progress as text") << QJsonValue(progress) << refused;
        progress.insert(QStringLiteral("ProgressValue"), 101);
        QTest::newRow("progress above 100") << QJsonValue(progress) << refused;
    }

    void refusedStatusWrites()
    {
        QFETCH(QJsonValue, data);
        QFETCH(QString, answer);
        const QByteArray before = "{\"Process\": \"Normal\", \"State\": \"IDLE\"}";
        QVERIFY(writeFile(stateFile(), before));
        QJsonObject keys;
        if (!data.isUndefined())
            keys.insert(QStringLiteral("data"), data);
        QCOMPARE(command(QStringLiteral("SetSoftwareUpdateStatus"), keys),
                 reply(QStringLiteral("SetSoftwareUpdateStatus"), false, answer));
        QCOMPARE(readFile(stateFile()), before);
    }

    void systemStatus()
    {
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
        QVERIFY(writeFile(stateFile(), "{\"Process\": \"Normal\", \"State\": \"IDLE\"}"));
        QFile::remove(file("/config/custom-splash-screen"));
        QVERIFY(writeFile(file("/config/mcu_ignored"), ""));
        QJsonObject answer = command(QStringLiteral("RequestSystemStatus"));
        QCOMPARE(answer.value("success").toBool(), true);
        QJsonObject data = answer.value("data").toObject();
        QCOMPARE(data.value("activeUser").toString(), QStringLiteral("None"));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d\\.\\d\\d$"))
                     .match(data.value("time").toString())
                     .hasMatch(),
                 qPrintable(data.value("time").toString()));
        QCOMPARE(data.value("softwareUpdateStatus").toObject(),
                 (QJsonObject{ { QStringLiteral("Process"), QStringLiteral("Normal") },
                               { QStringLiteral("State"), QStringLiteral("IDLE") } }));
        QCOMPARE(data.value("mcuIgnored").toBool(), true);
        QCOMPARE(data.value("customSplashScreenExisting").toBool(), false);
        QCOMPARE(data.size(), 18);

        // An unreadable state file still gives a status; the technician shows by name.
        QFile::remove(stateFile());
        QFile::remove(file("/config/mcu_ignored"));
        QVERIFY(writeFile(file("/config/custom-splash-screen"), "png"));
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        answer = command(QStringLiteral("RequestSystemStatus"));
        data = answer.value("data").toObject();
        QCOMPARE(answer.value("success").toBool(), true);
        QCOMPARE(data.value("softwareUpdateStatus").toObject(), QJsonObject());
        QCOMPARE(data.value("activeUser").toString(), QStringLiteral("Technician"));
        QCOMPARE(data.value("mcuIgnored").toBool(), false);
        QCOMPARE(data.value("customSplashScreenExisting").toBool(), true);
        m_link->settings.setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
    }

    void partitionNames_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("name");
        QTest::newRow("partition") << "/dev/mmcblk1p6"
                                   << "mmcblk1p6\n";
        QTest::newRow("deeper") << "/dev/mapper/app"
                                << "mapper\n";
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("not a device") << "overlay"
                                      << "";
    }

    void partitionNames()
    {
        QFETCH(QString, device);
        QFETCH(QString, name);
        QCOMPARE(ActivePartitions::deviceName(device), name);
    }

    // The partitions come from the mount table and sysfs: no process is started, and the
    // first request that is queued before they are known is answered with them.
    void partitionProbe()
    {
        const QString mounts = m_link->root.file(QStringLiteral("/tmp/mounts"));
        QVERIFY(writeFile(
            mounts,
            QStringLiteral("/dev/root / ext4 ro 0 0\n"
                           "/dev/mmcblk1p6 %1 ext4 ro 0 0\n"
                           "/dev/mmcblk1p7 %1/img ext4 ro 0 0\n")
                .arg(m_link->root.file(QStringLiteral("/usr/local")).replace(QLatin1Char(' '), QLatin1String("\\040")))
                .toUtf8()));
        struct stat root
        { };
        QCOMPARE(::stat(QFile::encodeName(m_link->root.path()).constData(), &root), 0);
        QVERIFY(writeFile(
            m_link->root.file(
                QStringLiteral("/sys/dev/block/%1:%2/uevent").arg(major(root.st_dev)).arg(minor(root.st_dev))),
            "MAJOR=179\nMINOR=3\nDEVNAME=mmcblk1p3\nDEVTYPE=partition\n"));
        const int calls = m_link->root.calls().size();

        JsonApi api;
        api.setMountTable(mounts);
        api.create(&m_link->http, nullptr, nullptr, nullptr);
        QVERIFY(!api.arePartitionsKnown());
        api.queueJsonMessage(77, R"({"msgType":"RequestSystemStatus"})");
        QJsonObject status;
        QVERIFY(waitFor([&] {
            const QList<QJsonObject> answers = m_link->jsonAnswers(77);
            if (!answers.isEmpty())
                status = answers.first().value(QStringLiteral("data")).toObject();
            return !answers.isEmpty();
        }));
        QCOMPARE(status.value(QStringLiteral("activeAppPartition")).toString(), QStringLiteral("mmcblk1p6\n"));
        QCOMPARE(status.value(QStringLiteral("activeRfsPartition")).toString(), QStringLiteral("mmcblk1p3\n"));
        QCOMPARE(m_link->root.calls().size(), calls);
    }

    void startFailures_data()
    {
        QTest::addColumn<QString>("swuFile");
        QTest::addColumn<QString>("swupdate"); // stub body; the script goes to $S
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("state"); // of the state file afterwards
        const QString missing = QStringLiteral("SWU file doesn't exist!");
        QTest::newRow("no such package") << "none.swu"
                                         << "" << missing << "";
        QTest::newRow("parent folder") << ".."
                                       << "" << missing << "";
        QTest::newRow("outside storage") << "../config/Settings.json"
                                         << "" << missing << "";
        QTest::newRow("no name") << ""
                                 << "" << missing << "";
        QTest::newRow("no script in package") << "pkg.swu"
                                              << "exit 0"
                                              << "Start script not found after extract!"
                                              << "UPLOAD_COMPLETED";
        QTest::newRow("signature refused") << "pkg.swu"
                                           << "printf '#!/bin/sh\\n' > \"$S\"; chmod 755 \"$S\"; exit 1"
                                           << "Cannot extract start script, reason swupdate exit code 1"
                                           << "UPLOAD_COMPLETED";
        QTest::newRow("hangs") << "pkg.swu"
                               << "exec sleep 30"
                               << "Cannot extract start script, reason Process operation timed out"
                               << "UPLOAD_COMPLETED";
        const QString refused = QStringLiteral("Start script refused!");
        QTest::newRow("script is a link") << "pkg.swu"
                                          << "ln -s /bin/true \"$S\"" << refused << "UPLOAD_COMPLETED";
        QTest::newRow("script group-writable")
            << "pkg.swu"
            << "printf 'x' > \"$S\"; chmod 775 \"$S\"" << refused << "UPLOAD_COMPLETED";
        QTest::newRow("script world-writable")
            << "pkg.swu"
            << "printf 'x' > \"$S\"; chmod 757 \"$S\"" << refused << "UPLOAD_COMPLETED";
        QTest::newRow("script is a folder") << "pkg.swu"
                                            << "mkdir \"$S\"" << refused << "UPLOAD_COMPLETED";
        if (::geteuid() == 0) {
            QTest::newRow("script of another user")
                << "pkg.swu"
                << "printf 'x' > \"$S\"; chmod 755 \"$S\"; chown 65534 \"$S\"" << refused << "UPLOAD_COMPLETED";
        }
    }

    void startFailures()
    {
        QFETCH(QString, swuFile);
        QFETCH(QString, swupdate);
        QFETCH(QString, answer);
        QFETCH(QString, state);
        const QString script = file("/tmp/start_update.sh");
        QFile::remove(script);
        QDir(script).removeRecursively();
        QVERIFY(writeFile(file("/storage/pkg.swu"), "package"));
        m_link->root.installStub(QStringLiteral("swupdate"), QStringLiteral("S='%1'\n%2").arg(script, swupdate));
        m_link->root.installStub(QStringLiteral("start_update.sh"),
                                 QStringLiteral("echo ran >> '%1'").arg(file("/tmp/ran")));
        QCOMPARE(command(QStringLiteral("StartFirmwareUpdate"), { { QStringLiteral("swuFile"), swuFile } }),
                 reply(QStringLiteral("StartFirmwareUpdate"), false, answer));
        QCOMPARE(stateName(), state);
        QVERIFY(!QFile::exists(file("/tmp/ran")));
    }

    void startRunsScriptAfterReply()
    {
        const QString script = file("/tmp/start_update.sh");
        QFile::remove(script);
        const QString package = file("/storage/good.swu");
        QVERIFY(writeFile(package, "package"));
        m_link->root.installStub(QStringLiteral("swupdate"),
                                 QStringLiteral("echo \"$@\" > '%1'\nprintf '#!/bin/sh\\n' > '%2'; chmod 755 '%2'")
                                     .arg(file("/tmp/swupdate-args"), script));
        m_link->root.installStub(QStringLiteral("start_update.sh"),
                                 QStringLiteral("echo \"$@\" > '%1'").arg(file("/tmp/script-args")));
        quint32 counter = 0;
        const QJsonObject answer = m_link->request(
            QJsonDocument(QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("StartFirmwareUpdate") },
                                       { QStringLiteral("swuFile"), QStringLiteral("good.swu") } })
                .toJson(),
            &counter);
        QCOMPARE(answer,
                 reply(QStringLiteral("StartFirmwareUpdate"), true,
                       QStringLiteral("Firmware update successfully started!")));
        QCOMPARE(readFile(file("/tmp/swupdate-args")),
                 ("-i " + package + " -e tmp,startupdate -k /etc/keys/qal-swupdate-key.pub\n").toUtf8());
        QTRY_COMPARE(readFile(file("/tmp/script-args")), ("-p " + package + "\n").toUtf8());
        QCOMPARE(stateName(), QStringLiteral("UPLOAD_COMPLETED"));
        QCOMPARE(m_link->jsonAnswers(counter).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstJsonApiUpdate)
#include "tst_jsonapiupdate.moc"
