// A software update as the web client drives it, through the simulator's HTTP front into
// the program's real composition: the package goes up through the tunnel, StartFirmwareUpdate
// answers before the package's script goes on, and the update layer shows each state the
// script writes up to the reboot. Writes and scripts that must not get through are refused.
#include "AppTestSupport.h"
#include "BoardSimulator.h"
#include "CurlClient.h"
#include "EspDriver.h"
#include "JsonApi.h"
#include "QmlTypes.h"
#include "ScreenWrapper.h"
#include "SimHttpFront.h"
#include "SwUpdateController.h"
#include "SwUpdateControllerProbe.h"
#include "SwUpdateStateFile.h"
#include "ZyrResources.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

using AppTest::Frame;

// Every text the update layer shows, in order.
class TextRecorder : public QObject
{
    Q_OBJECT

public:
    explicit TextRecorder(QObject* text)
        : m_text(text)
    {
        connect(text, SIGNAL(textChanged(QString)), this, SLOT(note()));
    }
    QStringList texts;

public slots:
    void note() { texts << m_text->property("text").toString(); }

private:
    QObject* m_text;
};

class TstSwUpdateHttp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Frame> m_frame;
    std::unique_ptr<BoardSimulator> m_board;
    std::unique_ptr<SimHttpFront> m_front;
    std::unique_ptr<QObject> m_wrapper;
    QObject* m_updateText = nullptr;

    MainStatemachine* machine() const { return m_frame->machine.get(); }
    QString file(const QString& path) const { return m_frame->root.file(path); }
    QString stateFile() const { return file(QLatin1String(SwUpdateStateFile::Path)); }

    CurlAnswer curl(const QString& path, const QStringList& arguments)
    {
        return curlRequest(m_front->port(), path, arguments, file(QStringLiteral("/tmp/curl.out")));
    }

    QJsonObject post(const QJsonObject& request)
    {
        const CurlAnswer answer
            = curl(QStringLiteral("/json"),
                   { QStringLiteral("--data-binary"), QString::fromUtf8(QJsonDocument(request).toJson()) });
        return answer.status == 200 ? QJsonDocument::fromJson(answer.body).object() : QJsonObject();
    }

    static QJsonObject reply(const QString& type, bool success, const QString& data)
    {
        return QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("Reply") },
                            { QStringLiteral("refMsgType"), type },
                            { QStringLiteral("success"), success },
                            { QStringLiteral("data"), data } };
    }

    QString state() const
    {
        return QJsonDocument::fromJson(AppTest::readFile(stateFile()))
            .object()
            .value(QLatin1String("State"))
            .toString();
    }

    // The platform's swupdate: body extracts (or not) the start script, given as $S.
    void installSwupdate(const QString& body)
    {
        m_frame->root.installStub(QStringLiteral("swupdate"),
                                  QStringLiteral("S='%1'\n%2").arg(file(QStringLiteral("/tmp/start_update.sh")), body));
    }

    // Where the detached script starts on a PC: it notes its start and waits for the gate
    // before it plays the installation.
    void installStartScript()
    {
        m_frame->root.installStub(
            QStringLiteral("start_update.sh"),
            QStringLiteral("echo \"$@\" > '%1'\n"
                           "until [ -e '%2' ]; do sleep 0.05; done\n"
                           "export ZYR_ROOT='%3' SWUPDATE_WRITER='%4' ROOTFS_VERSION='8-release-c3d4'\n"
                           "exec sh '%5' \"$@\"")
                .arg(file(QStringLiteral("/tmp/script-started")), file(QStringLiteral("/tmp/script-gate")),
                     m_frame->root.path(), QStringLiteral(SWUPDATE_WRITER), QStringLiteral(FAKE_START_UPDATE)));
    }

private slots:
    void initTestCase()
    {
        ZyrResources::initResources();
        QmlTypes::registerTypes();
        m_frame = std::make_unique<Frame>(true);
        m_frame->construct();
        QVERIFY(m_frame->waitForStartup());
        static_cast<JsonApi*>(machine()->espDriver()->jsonApi())->setUpdateTimings(5000, 10);

        m_board = std::make_unique<BoardSimulator>();
        QVERIFY(m_board->open());
        // Not about the link's supervision: a busy machine must not end it during an upload.
        machine()->useLoadProofLinks();
        m_board->useLoadProofTiming(nullptr);
        machine()->setSerialPort(m_board->portName());
        // Alive, and the board's status reports of the link-up are through.
        ZYR_TRY_VERIFY(m_board->esp()->statusRequestCount() >= 1 && m_board->esp()->pendingFrames() == 0, 10000);
        m_front = std::make_unique<SimHttpFront>(m_board->esp());
        QVERIFY(m_front->listen(0));

        // The update layer on the program's own objects, as the shell holds it.
        m_wrapper.reset(createScreenWrapper(m_frame->engine.get()));
        QVERIFY(m_wrapper);
        m_wrapper->setProperty("source", QUrl(QStringLiteral("qrc:/QmlComponents/Modes/SwUpdate/SwUpdateInfo.qml")));
        auto* layer = m_wrapper->property("item").value<QObject*>();
        QVERIFY(layer);
        m_updateText = layer->findChild<QObject*>(QStringLiteral("updateText"));
        QVERIFY(m_updateText);

        // The link is up once the HMI answers through the front.
        QCOMPARE(post({ { QStringLiteral("msgType"), QStringLiteral("Ping") } }),
                 (QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("Pong") } }));
    }

    void cleanupTestCase()
    {
        m_wrapper.reset();
        m_front.reset();
        m_frame.reset();
        m_board.reset();
    }

    void refusedStatusWrites_data()
    {
        QTest::addColumn<QJsonObject>("data");
        auto data = [](const char* process, const char* name) {
            return QJsonObject{ { QStringLiteral("Process"), QLatin1String(process) },
                                { QStringLiteral("State"), QLatin1String(name) } };
        };
        QTest::newRow("reboot") << data("Update", "REBOOT");
        QTest::newRow("roll-back") << data("Rollback", "STARTUP_CHECK");
        QTest::newRow("into the installation") << data("Update", "UNPACK_APPLICATION");
        QTest::newRow("driver-board firmware") << data("Normal", "ESP_UPDATE_IN_PROGRESS");
        QJsonObject extra = data("Update", "UPLOAD_FAILED");
        extra.insert(QStringLiteral("Command"), QStringLiteral("rollback"));
        QTest::newRow("unknown key") << extra;
    }

    void refusedStatusWrites()
    {
        QFETCH(QJsonObject, data);
        const QByteArray before = AppTest::readFile(stateFile());
        const int calls = m_frame->root.calls().size();
        QCOMPARE(post({ { QStringLiteral("msgType"), QStringLiteral("SetSoftwareUpdateStatus") },
                        { QStringLiteral("data"), data } }),
                 reply(QStringLiteral("SetSoftwareUpdateStatus"), false, QStringLiteral("JSON data not allowed!")));
        QCOMPARE(AppTest::readFile(stateFile()), before);
        QVERIFY(machine()->swUpdateController()->isIdle());
        QVERIFY(machine()->zyrMainstate() != MainStatemachine::ZYR_SWUPDATE);
        QCOMPARE(m_frame->root.calls().size(), calls);
    }

    void refusedScripts_data()
    {
        QTest::addColumn<QString>("swupdate");
        QTest::addColumn<QString>("answer");
        const QString refused = QStringLiteral("Start script refused!");
        QTest::newRow("signature refused") << "printf '#!/bin/sh\\n' > \"$S\"; chmod 755 \"$S\"; exit 1"
                                           << "Cannot extract start script, reason swupdate exit code 1";
        QTest::newRow("no script in package") << "exit 0"
                                              << "Start script not found after extract!";
        QTest::newRow("script is a link") << "ln -s /bin/true \"$S\"" << refused;
        QTest::newRow("script world-writable") << "printf 'x' > \"$S\"; chmod 757 \"$S\"" << refused;
    }

    void refusedScripts()
    {
        QFETCH(QString, swupdate);
        QFETCH(QString, answer);
        QFile::remove(file(QStringLiteral("/tmp/start_update.sh")));
        QFile::remove(file(QStringLiteral("/tmp/script-started")));
        AppTest::writeFile(file(QStringLiteral("/storage/refused.swu")), "package");
        installSwupdate(swupdate);
        installStartScript();
        QCOMPARE(post({ { QStringLiteral("msgType"), QStringLiteral("StartFirmwareUpdate") },
                        { QStringLiteral("swuFile"), QStringLiteral("refused.swu") } }),
                 reply(QStringLiteral("StartFirmwareUpdate"), false, answer));
        // Failed before anything was installed: the grinder is back at once, the file and
        // the notification say why.
        QVERIFY(!QFile::exists(file(QStringLiteral("/tmp/script-started"))));
        QTRY_VERIFY(machine()->swUpdateController()->isIdle());
        QTRY_VERIFY(machine()->zyrMainstate() != MainStatemachine::ZYR_SWUPDATE);
        QTRY_COMPARE(state(), QStringLiteral("IDLE"));
        QCOMPARE(QJsonDocument::fromJson(AppTest::readFile(stateFile())).object().value(QLatin1String("ErrorReason")),
                 QJsonValue(answer));
        QVERIFY(
            machine()->notificationCenter()->isListed(ZyrSqliteTypes::SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED));
    }

    void requestsInEveryState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("kind");
        for (int s = SwUpdateController::SWUPDATE_IDLE; s <= SwUpdateController::SWUPDATE_INIT; ++s) {
            const QString name = SwUpdateController::swUpdateStateString(SwUpdateController::SwUpdateStates(s));
            for (const char* kind : { "web write", "StartFirmwareUpdate", "tunnel upload" })
                QTest::newRow(qPrintable(name + QLatin1Char(' ') + QLatin1String(kind)))
                    << s << QString::fromLatin1(kind);
        }
    }

    // Every request a web client can make, in every state of the controller: the reply
    // says success exactly when the controller takes the request. An installation ends an
    // upload, so it and the web client's UPLOAD_COMPLETED are taken where UPLOAD_COMPLETED
    // may follow (IDLE, an upload in progress) or already is; the tunnel upload only
    // stores a file and moves no state.
    void requestsInEveryState()
    {
        using SW = SwUpdateController;
        QFETCH(int, state);
        QFETCH(QString, kind);
        SW* controller = machine()->swUpdateController();
        const auto from = SW::SwUpdateStates(state);
        SwUpdateControllerProbe::force(*controller, from,
                                       state >= SW::SWUPDATE_UPLOAD_IN_PROGRESS && state <= SW::SWUPDATE_REBOOT
                                           ? SW::SWU_PROCESS_UPDATE
                                           : SW::SWU_PROCESS_NORMAL);
        QTRY_COMPARE(this->state(), SW::swUpdateStateString(from));
        const bool completes = from == SW::SWUPDATE_IDLE || from == SW::SWUPDATE_UPLOAD_IN_PROGRESS
            || from == SW::SWUPDATE_UPLOAD_COMPLETED;
        bool success = false;
        bool expected = completes;
        if (kind == QLatin1String("web write")) {
            const QJsonObject data{ { QStringLiteral("Process"), QStringLiteral("Update") },
                                    { QStringLiteral("State"), QStringLiteral("UPLOAD_COMPLETED") } };
            success = post({ { QStringLiteral("msgType"), QStringLiteral("SetSoftwareUpdateStatus") },
                             { QStringLiteral("data"), data } })
                          .value(QStringLiteral("success"))
                          .toBool();
        } else if (kind == QLatin1String("StartFirmwareUpdate")) {
            AppTest::writeFile(file(QStringLiteral("/storage/table.swu")), "package");
            installSwupdate(QStringLiteral("printf '#!/bin/sh\\n' > \"$S\"; chmod 755 \"$S\""));
            m_frame->root.installStub(QStringLiteral("start_update.sh"), QStringLiteral("exit 0"));
            success = post({ { QStringLiteral("msgType"), QStringLiteral("StartFirmwareUpdate") },
                             { QStringLiteral("swuFile"), QStringLiteral("table.swu") } })
                          .value(QStringLiteral("success"))
                          .toBool();
        } else {
            const QString source = file(QStringLiteral("/tmp/table.src"));
            AppTest::writeFile(source, QByteArray(3000, 't'));
            success = curl(QStringLiteral("/upload/table-upload.bin"), { QStringLiteral("-T"), source }).status == 200;
            expected = true;
        }
        QCOMPARE(success, expected);
        const SW::SwUpdateStates after
            = success && kind != QLatin1String("tunnel upload") ? SW::SWUPDATE_UPLOAD_COMPLETED : from;
        QTRY_COMPARE(controller->swUpdateState(), after);
        QTRY_COMPARE(this->state(), SW::swUpdateStateString(after));
        SwUpdateControllerProbe::force(*controller, SW::SWUPDATE_IDLE, SW::SWU_PROCESS_NORMAL);
    }

    void installationThroughTheFront()
    {
        // Up through the tunnel, in chunks, as the web page sends it.
        QByteArray content(200000, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7 % 251);
        const QString source = file(QStringLiteral("/tmp/update.src"));
        AppTest::writeFile(source, content);
        QCOMPARE(curl(QStringLiteral("/upload/update.swu"), { QStringLiteral("-T"), source }).status, 200);
        const QString package = file(QStringLiteral("/storage/update.swu"));
        QCOMPARE(AppTest::readFile(package), content);

        QFile::remove(file(QStringLiteral("/tmp/script-started")));
        installSwupdate(QStringLiteral("printf '#!/bin/sh\\n' > \"$S\"; chmod 755 \"$S\""));
        installStartScript();
        TextRecorder shown(m_updateText);

        QCOMPARE(post({ { QStringLiteral("msgType"), QStringLiteral("StartFirmwareUpdate") },
                        { QStringLiteral("swuFile"), QStringLiteral("update.swu") } }),
                 reply(QStringLiteral("StartFirmwareUpdate"), true,
                       QStringLiteral("Firmware update successfully started!")));
        // The script was started after the answer and waits; nothing was installed yet.
        QTRY_COMPARE(AppTest::readFile(file(QStringLiteral("/tmp/script-started"))), ("-p " + package + "\n").toUtf8());
        QCOMPARE(state(), QStringLiteral("UPLOAD_COMPLETED"));
        QCOMPARE(machine()->zyrMainstate(), MainStatemachine::ZYR_SWUPDATE);

        AppTest::writeFile(file(QStringLiteral("/tmp/script-gate")), "go");
        QTRY_VERIFY_WITH_TIMEOUT(m_frame->root.calls().contains(QStringLiteral("reboot")), 15000);

        QCOMPARE(state(), QStringLiteral("REBOOT"));
        QCOMPARE(machine()->zyrMainstate(), MainStatemachine::ZYR_SWUPDATE);
        const QStringList expected{ QStringLiteral("Software update:\nChecking update package"),
                                    QStringLiteral("Software update:\nUnpack image #1 of 2"),
                                    QStringLiteral("Software update:\nUnpack image #2 of 2"),
                                    QStringLiteral("Software update:\nReboot system") };
        QStringList seen;
        for (const QString& text : shown.texts) {
            if (expected.contains(text) && !seen.contains(text))
                seen << text;
        }
        QCOMPARE(seen, expected);
    }
};

QTEST_MAIN(TstSwUpdateHttp)
#include "tst_swupdatehttp.moc"
