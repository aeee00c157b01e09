// A software update as the web client drives it, through the simulator's HTTP front into
// the program's real composition: the package goes up through the tunnel, StartFirmwareUpdate
// answers before the package's script goes on, and the update layer shows each state the
// script writes up to the reboot. Writes and scripts that must not get through are refused.
// Beside it runs the WebSocket upload server, in-process, with Python's websockets client:
// one installation at a time, no upload beside it, its package untouched until the reboot.
#include "AppTestSupport.h"
#include "BoardSimulator.h"
#include "CurlClient.h"
#include "EspDriver.h"
#include "HttpServerDriver.h"
#include "InstallationClaim.h"
#include "JsonApi.h"
#include "QmlTypes.h"
#include "SettingsSerializer.h"
#include "ScreenWrapper.h"
#include "SimHttpFront.h"
#include "SwUpdateController.h"
#include "SwUpdateControllerProbe.h"
#include "SwUpdateStateFile.h"
#include "WrittenStates.h"
#include "WsTestSupport.h"
#include "ZyrResources.h"
#include "ZyrWsServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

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
    std::unique_ptr<ZyrWsServer> m_ws;
    QObject* m_updateText = nullptr;
    // The controller's states as it takes them.
    QStringList m_states;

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

    // A stub's wait until the gate exists. It ends with the test's root, so a failed test
    // leaves no script behind to hold the runner's output open.
    static QString waitForGate(const QString& gate)
    {
        return QStringLiteral("until [ -e '%1' ]; do [ -d \"$(dirname '%1')\" ] || exit 0; sleep 0.05; done\n")
            .arg(gate);
    }

    // The script's lines that play the whole installation from its first state on.
    QString playInstallation() const
    {
        return QStringLiteral(
                   "export ZYR_ROOT='%1' SWUPDATE_WRITER='%2' ROOTFS_VERSION='8-release-c3d4' STEP_TAKEN='%4'\n"
                   "exec sh '%3' \"$@\"")
            .arg(m_frame->root.path(), QStringLiteral(SWUPDATE_WRITER), QStringLiteral(FAKE_START_UPDATE),
                 stepsTaken());
    }

    // Where the detached script starts on a PC: it notes its start and waits for the gate
    // before it plays the installation.
    void installStartScript()
    {
        m_frame->root.installStub(
            QStringLiteral("start_update.sh"),
            QStringLiteral("echo \"$@\" >> '%1'\n").arg(file(QStringLiteral("/tmp/script-started")))
                + waitForGate(file(QStringLiteral("/tmp/script-gate"))) + playInstallation());
    }

    // The states the controller took, a line each: the script holds each state until it is
    // taken, as a real installation step lasts long enough for a stalled program to read it.
    QString stepsTaken() const { return file(QStringLiteral("/tmp/steps-taken")); }

    // The start script of the state table's installations: it lasts until the test has read
    // the state the start left, as a real script's first step does. One that ended at once
    // would have its installation failed by the controller's watch of the script before the
    // test reads the state.
    QString tableScriptStarted() const { return file(QStringLiteral("/tmp/table-script-started")); }
    QString tableScriptGate() const { return file(QStringLiteral("/tmp/table-script-gate")); }
    void installTableScript()
    {
        QFile::remove(tableScriptStarted());
        QFile::remove(tableScriptGate());
        m_frame->root.installStub(QStringLiteral("start_update.sh"),
                                  QStringLiteral("echo \"$@\" > '%1'\n").arg(tableScriptStarted())
                                      + waitForGate(tableScriptGate()));
    }
    // Its end frees the installation's claim for the next start.
    void endTableScript()
    {
        AppTest::writeFile(tableScriptGate(), "go");
        ZYR_TRY_VERIFY(!InstallationClaim::isRunning(), 10000);
    }

    QJsonObject startRequest(const QString& package) const
    {
        return { { QStringLiteral("msgType"), QStringLiteral("StartFirmwareUpdate") },
                 { QStringLiteral("swuFile"), package } };
    }
    static QJsonObject started()
    {
        return reply(QStringLiteral("StartFirmwareUpdate"), true,
                     QStringLiteral("Firmware update successfully started!"));
    }
    int lines(const char* path) const { return AppTest::readFile(file(QLatin1String(path))).count('\n'); }
    int reboots() const { return m_frame->root.calls().count(QStringLiteral("reboot")); }

    // A package in "/storage", a swupdate that counts its runs and extracts the start script,
    // and the script, which waits for its gate.
    QByteArray preparePackage(const QString& name)
    {
        QByteArray content(20000, '\0');
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 13 % 251);
        AppTest::writeFile(file(QStringLiteral("/storage/") + name), content);
        for (const char* path : { "/tmp/swupdate-runs", "/tmp/script-started", "/tmp/script-gate", "/tmp/steps-taken" })
            QFile::remove(file(QLatin1String(path)));
        installSwupdate(QStringLiteral("echo run >> '%1'\nprintf '#!/bin/sh\\n' > \"$S\"; chmod 755 \"$S\"")
                            .arg(file(QStringLiteral("/tmp/swupdate-runs"))));
        installStartScript();
        // A reboot on a PC root returns: the controller then leaves the update screen as after
        // a reboot that failed, which ends the installation.
        installReboot(1);
        m_states.clear();
        return content;
    }

    // Opens the script's gate: every state of the installation is taken, up to the reboot.
    void installsToTheReboot(int rebootsBefore)
    {
        AppTest::writeFile(file(QStringLiteral("/tmp/script-gate")), "go");
        ZYR_TRY_VERIFY(reboots() == rebootsBefore + 1, 15000);
        ZYR_TRY_VERIFY(machine()->swUpdateController()->isIdle(), 10000);
        const QStringList road{ QStringLiteral("EVALUATE_PACKAGE"), QStringLiteral("UNPACK_ROOTFS"),
                                QStringLiteral("UNPACK_APPLICATION"), QStringLiteral("REBOOT") };
        QVERIFY2(m_states.mid(m_states.indexOf(QStringLiteral("UPLOAD_COMPLETED")) + 1, road.size()) == road,
                 qPrintable(m_states.join(QLatin1Char(' '))));
        QCOMPARE(lines("/tmp/swupdate-runs"), 1);
        QCOMPARE(lines("/tmp/script-started"), 1);
    }

    // The platform's reboot on a PC root: noted in calls.log, ending with exitCode.
    void installReboot(int exitCode)
    {
        m_frame->root.installStub(QStringLiteral("reboot"),
                                  QStringLiteral("printf 'reboot\\n' >> '%1'\nexit %2")
                                      .arg(m_frame->root.path() + QStringLiteral("/platform-bin/calls.log"))
                                      .arg(exitCode));
    }

    // Each by a curl of its own, all at once.
    QList<QJsonObject> postAtOnce(const QJsonObject& request, int count)
    {
        std::vector<std::unique_ptr<QProcess>> curls;
        for (int i = 0; i < count; ++i) {
            const QString out = file(QStringLiteral("/tmp/curl-%1.out").arg(i));
            QFile::remove(out);
            curls.push_back(std::make_unique<QProcess>());
            curls.back()->start(QStringLiteral("curl"),
                                { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30"),
                                  QStringLiteral("-o"), out, QStringLiteral("--data-binary"),
                                  QString::fromUtf8(QJsonDocument(request).toJson()),
                                  QStringLiteral("http://127.0.0.1:%1/json").arg(m_front->port()) });
        }
        Frame::waitFor(
            [&] {
                return std::all_of(curls.begin(), curls.end(),
                                   [](const auto& curl) { return curl->state() == QProcess::NotRunning; });
            },
            40000);
        QList<QJsonObject> answers;
        for (int i = 0; i < count; ++i)
            answers
                << QJsonDocument::fromJson(AppTest::readFile(file(QStringLiteral("/tmp/curl-%1.out").arg(i)))).object();
        return answers;
    }

    // Python's websockets client against the in-process upload server, running on its own.
    std::unique_ptr<QProcess> startWsClient(const QStringList& arguments)
    {
        auto client = std::make_unique<QProcess>();
        client->start(QStringLiteral("/usr/bin/python3"),
                      QStringList{ QStringLiteral(WS_CLIENT_SCRIPT), QStringLiteral("--url"),
                                   QStringLiteral("ws://127.0.0.1:%1").arg(m_ws->serverPort()) }
                          + arguments);
        return client;
    }
    static QJsonObject firstStop(const QJsonObject& outcome)
    {
        return outcome.value(QLatin1String("stops")).toArray().first().toObject();
    }
    static bool hasWebSocketClient()
    {
        return QProcess::execute(QStringLiteral("/usr/bin/python3"), { "-c", "import websockets" }) == 0;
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

        connect(machine()->swUpdateController(), &SwUpdateController::swUpdateStateChanged, this, [this] {
            m_states << SwUpdateController::swUpdateStateString(machine()->swUpdateController()->swUpdateState());
            QFile taken(stepsTaken());
            if (taken.open(QIODevice::Append))
                taken.write(m_states.last().toUtf8() + '\n');
        });
        m_ws = std::make_unique<ZyrWsServer>();
        QVERIFY(m_ws->create(0, file(QStringLiteral("/storage")), 10000, 100, QHostAddress::LocalHost));

        // The link is up once the HMI answers through the front.
        QCOMPARE(post({ { QStringLiteral("msgType"), QStringLiteral("Ping") } }),
                 (QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("Pong") } }));
    }

    void cleanupTestCase()
    {
        m_ws.reset();
        m_wrapper.reset();
        m_front.reset();
        m_frame.reset();
        m_board.reset();
    }

    void cleanup()
    {
        installReboot(0);
        // A failed installation is not left to fail the next ones as well.
        if (QTest::currentTestFailed()) {
            SwUpdateControllerProbe::force(*machine()->swUpdateController(), SwUpdateController::SWUPDATE_IDLE,
                                           SwUpdateController::SWU_PROCESS_NORMAL);
            AppTest::writeFile(tableScriptGate(), "go");
            Frame::waitFor([] { return !InstallationClaim::isRunning(); }, 10000);
        }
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
        // What the row took and wrote, shown when it ends elsewhere.
        m_states.clear();
        WrittenStates written;
        const auto road = [&] {
            return QStringLiteral("taken: %1; written: %2")
                .arg(m_states.join(QLatin1Char(' ')), written.states().join(QLatin1Char(' ')));
        };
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
            installTableScript();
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
        ZYR_TRY_VERIFY2(controller->swUpdateState() == after, 5000,
                        SW::swUpdateStateString(controller->swUpdateState()) + QLatin1String("; ") + road());
        ZYR_TRY_VERIFY2(this->state() == SW::swUpdateStateString(after), 5000,
                        this->state() + QLatin1String("; ") + road());
        if (success && kind == QLatin1String("StartFirmwareUpdate")) {
            QTRY_VERIFY(QFile::exists(tableScriptStarted()));
            // The installation holds off every other until it ends: here by its failure.
            QVERIFY(SwUpdateStateFile::write(stateFile(), QStringLiteral("Update"), QStringLiteral("UPLOAD_FAILED"),
                                             QString(), false, 0));
            QTRY_VERIFY(controller->isIdle());
            ZYR_VERIFY_CALL(endTableScript());
        }
        SwUpdateControllerProbe::force(*controller, SW::SWUPDATE_IDLE, SW::SWU_PROCESS_NORMAL);
    }

    // A client's retry: two starts of one package sent together start one swupdate and one
    // script; the other is refused and the installation goes through.
    void twoStartsAtOnce()
    {
        preparePackage(QStringLiteral("twice.swu"));
        const int rebootsBefore = reboots();
        const QList<QJsonObject> answers = postAtOnce(startRequest(QStringLiteral("twice.swu")), 2);
        QCOMPARE(answers.count(started()), 1);
        QCOMPARE(answers.count(reply(QStringLiteral("StartFirmwareUpdate"), false,
                                     QStringLiteral("Update already in progress!"))),
                 1);
        QTRY_COMPARE(lines("/tmp/script-started"), 1);
        // The same request once more, and a dismissal from a client of its own.
        QCOMPARE(post(startRequest(QStringLiteral("twice.swu"))),
                 reply(QStringLiteral("StartFirmwareUpdate"), false, QStringLiteral("Update already in progress!")));
        const QJsonObject dismiss{ { QStringLiteral("Process"), QStringLiteral("Normal") },
                                   { QStringLiteral("State"), QStringLiteral("IDLE") } };
        QCOMPARE(post({ { QStringLiteral("msgType"), QStringLiteral("SetSoftwareUpdateStatus") },
                        { QStringLiteral("data"), dismiss } }),
                 reply(QStringLiteral("SetSoftwareUpdateStatus"), false, QStringLiteral("Update in progress!")));
        ZYR_VERIFY_CALL(installsToTheReboot(rebootsBefore));
        // Ended by the reboot's return: the next installation is taken.
        preparePackage(QStringLiteral("twice.swu"));
        QCOMPARE(post(startRequest(QStringLiteral("twice.swu"))), started());
        ZYR_VERIFY_CALL(installsToTheReboot(rebootsBefore + 1));
    }

    // The update script writes its first state, hands the rest of the installation to a
    // program of its own in a session of its own, and ends. That program holds the
    // installation: it is not failed when the script ends, no second start is taken while
    // it runs, and its reboot is made once.
    void handedOverInstallationCompletes()
    {
        preparePackage(QStringLiteral("handover.swu"));
        AppTest::writeFile(file(QStringLiteral("/storage/second.swu")), "package");
        const QString handOver = file(QStringLiteral("/tmp/hand-over"));
        const QString scriptPid = file(QStringLiteral("/tmp/script.pid"));
        for (const QString& path : { handOver, handOver + QStringLiteral(".go"), scriptPid })
            QFile::remove(path);
        m_frame->root.installStub(
            QStringLiteral("start_update.sh"),
            QStringLiteral("echo $$ > '%1.new' && mv '%1.new' '%1'\nexport HAND_OVER='%2'\n").arg(scriptPid, handOver)
                + playInstallation());
        // The script's end is looked for as often as the test can bear.
        SwUpdateController* controller = machine()->swUpdateController();
        const SwUpdateController::Intervals intervals = controller->intervals();
        SwUpdateController::Intervals often = intervals;
        often.installerPollMs = 10;
        controller->setIntervals(often);
        const int rebootsBefore = reboots();

        QCOMPARE(post(startRequest(QStringLiteral("handover.swu"))), started());
        ZYR_TRY_VERIFY(QFile::exists(handOver) && QFile::exists(scriptPid), 15000);
        const QString script = QStringLiteral("/proc/%1/stat").arg(AppTest::readFile(scriptPid).trimmed().toInt());
        // Gone, or ended and waiting to be reaped.
        ZYR_TRY_VERIFY(!QFile::exists(script) || AppTest::readFile(script).contains(") Z "), 15000);
        QCOMPARE(post(startRequest(QStringLiteral("second.swu"))),
                 reply(QStringLiteral("StartFirmwareUpdate"), false, QStringLiteral("Update already in progress!")));
        QCOMPARE(controller->swUpdateState(), SwUpdateController::SWUPDATE_EVALUATE_PACKAGE);

        AppTest::writeFile(handOver + QStringLiteral(".go"), "go");
        ZYR_TRY_VERIFY(reboots() == rebootsBefore + 1, 15000);
        ZYR_TRY_VERIFY(controller->isIdle(), 10000);
        const QStringList road{ QStringLiteral("UPLOAD_COMPLETED"), QStringLiteral("EVALUATE_PACKAGE"),
                                QStringLiteral("UNPACK_ROOTFS"),    QStringLiteral("UNPACK_APPLICATION"),
                                QStringLiteral("REBOOT"),           QStringLiteral("IDLE") };
        QCOMPARE(m_states, road);
        QCOMPARE(lines("/tmp/swupdate-runs"), 1);
        ZYR_TRY_VERIFY(!InstallationClaim::isRunning(), 10000);
        QCOMPARE(reboots(), rebootsBefore + 1);
        controller->setIntervals(intervals);
    }

    void installationBesideWebSocketUpload_data()
    {
        QTest::addColumn<QString>("order");
        for (int run = 1; run <= 10; ++run) {
            const char* order = run % 3 == 1 ? "upload first" : run % 3 == 2 ? "installation first" : "at once";
            QTest::newRow(qPrintable(QStringLiteral("run %1, %2").arg(run).arg(QLatin1String(order))))
                << QString::fromLatin1(order);
        }
    }

    // An installation and a WebSocket upload of another file: whichever comes first goes
    // through, the other is refused. The upload writes no state over the installation's, so
    // the installation reaches its reboot; a refused installation is taken once the upload
    // has completed.
    void installationBesideWebSocketUpload()
    {
        QFETCH(QString, order);
        if (!hasWebSocketClient())
            QSKIP("python3-websockets is not installed (tools/setup.sh)");
        preparePackage(QStringLiteral("beside.swu"));
        const int rebootsBefore = reboots();
        QByteArray upload(300000, '\0');
        for (int i = 0; i < upload.size(); ++i)
            upload[i] = char(i * 7 % 253);
        const QString source = file(QStringLiteral("/tmp/other.src"));
        AppTest::writeFile(source, upload);
        const QString uploaded = file(QStringLiteral("/storage/other.bin"));
        const QString hold = file(QStringLiteral("/tmp/ws-hold"));
        for (const QString& path : { uploaded, hold, hold + QStringLiteral(".held") })
            QFile::remove(path);
        const QStringList uploadArgs{ QStringLiteral("--file"), source, QStringLiteral("--name"),
                                      QStringLiteral("other.bin") };

        std::unique_ptr<QProcess> client;
        QJsonObject answer;
        if (order == QLatin1String("upload first")) {
            client = startWsClient(uploadArgs
                                   + QStringList{ QStringLiteral("--hold-after"), QStringLiteral("100000"),
                                                  QStringLiteral("--hold-file"), hold });
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hold + QStringLiteral(".held")), 30000);
            answer = post(startRequest(QStringLiteral("beside.swu")));
            QCOMPARE(answer,
                     reply(QStringLiteral("StartFirmwareUpdate"), false, QStringLiteral("Upload in progress!")));
            AppTest::writeFile(hold, "go");
        } else if (order == QLatin1String("installation first")) {
            answer = post(startRequest(QStringLiteral("beside.swu")));
            QCOMPARE(answer, started());
            client = startWsClient(uploadArgs);
        } else {
            client = startWsClient(uploadArgs);
            answer = post(startRequest(QStringLiteral("beside.swu")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(client->state() == QProcess::NotRunning, 60000);
        const QJsonObject stop = firstStop(QJsonDocument::fromJson(client->readAllStandardOutput()).object());
        QVERIFY2(!stop.isEmpty(), client->readAllStandardError().constData());

        if (!answer.value(QLatin1String("success")).toBool()) {
            QCOMPARE(answer,
                     reply(QStringLiteral("StartFirmwareUpdate"), false, QStringLiteral("Upload in progress!")));
            QCOMPARE(stop.value(QLatin1String("Success")).toBool(), true);
            QCOMPARE(AppTest::readFile(uploaded), upload);
            QTRY_COMPARE(machine()->swUpdateController()->swUpdateState(),
                         SwUpdateController::SWUPDATE_UPLOAD_COMPLETED);
            QCOMPARE(post(startRequest(QStringLiteral("beside.swu"))), started());
        } else if (!stop.value(QLatin1String("Success")).toBool()) {
            QCOMPARE(stop.value(QLatin1String("Reason")).toString(), QStringLiteral("installation in progress"));
            QVERIFY(!QFile::exists(uploaded));
        } else {
            // Done before the installation was asked for.
            QCOMPARE(AppTest::readFile(uploaded), upload);
        }
        ZYR_VERIFY_CALL(installsToTheReboot(rebootsBefore));
    }

    // From the start until the reboot the package stays as it was uploaded: while swupdate
    // extracts the script and while the script checks the package, nothing appends to it and
    // nothing removes it, whoever asks.
    void packageUntouchedUntilTheReboot()
    {
        if (!hasWebSocketClient())
            QSKIP("python3-websockets is not installed (tools/setup.sh)");
        const QByteArray package = preparePackage(QStringLiteral("kept.swu"));
        AppTest::writeFile(file(QStringLiteral("/tmp/kept.copy")), package);
        const QString packagePath = file(QStringLiteral("/storage/kept.swu"));
        const int rebootsBefore = reboots();
        JsonApi* api = static_cast<JsonApi*>(machine()->espDriver()->jsonApi());
        // Room for the clients' start while swupdate waits.
        api->setUpdateTimings(60000, 10);
        const QString extracting = file(QStringLiteral("/tmp/extracting"));
        const QString extractGate = file(QStringLiteral("/tmp/extract-gate"));
        const QString evaluating = file(QStringLiteral("/tmp/evaluating"));
        const QString evaluateGate = file(QStringLiteral("/tmp/evaluate-gate"));
        for (const QString& path : { extracting, extractGate, evaluating, evaluateGate })
            QFile::remove(path);
        installSwupdate(
            QStringLiteral("echo run >> '%1'\ntouch '%2'\n").arg(file(QStringLiteral("/tmp/swupdate-runs")), extracting)
            + waitForGate(extractGate) + QStringLiteral("printf '#!/bin/sh\\n' > \"$S\"; chmod 755 \"$S\""));
        // The script writes its first state and waits, then plays the whole installation.
        m_frame->root.installStub(QStringLiteral("start_update.sh"),
                                  QStringLiteral("echo \"$@\" >> '%1'\n'%2' '%3' Update EVALUATE_PACKAGE\ntouch '%4'\n")
                                          .arg(file(QStringLiteral("/tmp/script-started")),
                                               QStringLiteral(SWUPDATE_WRITER), stateFile(), evaluating)
                                      + waitForGate(evaluateGate) + playInstallation());
        // Larger than the package: an upload under its name would go on at its end.
        const QString source = file(QStringLiteral("/tmp/larger.src"));
        AppTest::writeFile(source, package + package);
        const QStringList appendAndClear{ QStringLiteral("--clear"), QStringLiteral("kept.swu"),
                                          QStringLiteral("--file"),  source,
                                          QStringLiteral("--name"),  QStringLiteral("kept.swu") };

        std::unique_ptr<QProcess> start = std::make_unique<QProcess>();
        const QString startOut = file(QStringLiteral("/tmp/start.out"));
        QFile::remove(startOut);
        start->start(QStringLiteral("curl"),
                     { QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("90"), QStringLiteral("-o"),
                       startOut, QStringLiteral("--data-binary"),
                       QString::fromUtf8(QJsonDocument(startRequest(QStringLiteral("kept.swu"))).toJson()),
                       QStringLiteral("http://127.0.0.1:%1/json").arg(m_front->port()) });
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(extracting), 20000);
        QJsonObject outcome = runWsClient(m_ws->serverPort(), appendAndClear);
        QCOMPARE(firstStop(outcome).value(QLatin1String("Success")).toBool(), false);
        QCOMPARE(AppTest::readFile(packagePath), package);

        AppTest::writeFile(extractGate, "go");
        QTRY_VERIFY_WITH_TIMEOUT(start->state() == QProcess::NotRunning, 30000);
        QCOMPARE(QJsonDocument::fromJson(AppTest::readFile(startOut)).object(), started());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(evaluating), 20000);
        QTRY_COMPARE(machine()->swUpdateController()->swUpdateState(), SwUpdateController::SWUPDATE_EVALUATE_PACKAGE);

        outcome = runWsClient(m_ws->serverPort(), appendAndClear);
        QCOMPARE(firstStop(outcome).value(QLatin1String("Success")).toBool(), false);
        machine()->settingsSerializer()->setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        QCOMPARE(post({ { QStringLiteral("msgType"), QStringLiteral("ClearStoragePartition") } }),
                 reply(QStringLiteral("ClearStoragePartition"), false,
                       QStringLiteral("Update in progress, storage not cleared!")));
        machine()->settingsSerializer()->setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
        // A splash image up through the tunnel: its start would clean the storage first.
        const QString splash = file(QStringLiteral("/tmp/splash.src"));
        AppTest::writeFile(splash, QByteArray(500, 's'));
        QCOMPARE(curl(QStringLiteral("/upload/splash.png"), { QStringLiteral("-T"), splash }).status, 409);
        QVERIFY(!QFile::exists(file(QStringLiteral("/storage/splash.png"))));
        // The cleaning itself keeps the package: the stub "rm" records what it is given.
        bool cleaned = false;
        static_cast<HttpServerDriver*>(machine()->espDriver()->httpServerDriver())->cleanStorage([&cleaned] {
            cleaned = true;
        });
        QTRY_VERIFY(cleaned);
        QCOMPARE(m_frame->root.calls().filter(packagePath).size(), 0);
        QCOMPARE(AppTest::readFile(packagePath), package);
        QCOMPARE(machine()->swUpdateController()->swUpdateState(), SwUpdateController::SWUPDATE_EVALUATE_PACKAGE);

        AppTest::writeFile(evaluateGate, "go");
        ZYR_TRY_VERIFY(reboots() == rebootsBefore + 1, 15000);
        ZYR_TRY_VERIFY(machine()->swUpdateController()->isIdle(), 10000);
        QVERIFY2(m_states.contains(QStringLiteral("REBOOT")), qPrintable(m_states.join(QLatin1Char(' '))));
        QCOMPARE(QProcess::execute(QStringLiteral("cmp"), { packagePath, file(QStringLiteral("/tmp/kept.copy")) }), 0);
        api->setUpdateTimings(5000, 10);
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
        QFile::remove(file(QStringLiteral("/tmp/script-gate")));
        QFile::remove(stepsTaken());
        installSwupdate(QStringLiteral("printf '#!/bin/sh\\n' > \"$S\"; chmod 755 \"$S\""));
        installStartScript();
        TextRecorder shown(m_updateText);
        const int rebootsBefore = reboots();

        QCOMPARE(post({ { QStringLiteral("msgType"), QStringLiteral("StartFirmwareUpdate") },
                        { QStringLiteral("swuFile"), QStringLiteral("update.swu") } }),
                 reply(QStringLiteral("StartFirmwareUpdate"), true,
                       QStringLiteral("Firmware update successfully started!")));
        // The script was started after the answer and waits; nothing was installed yet.
        QTRY_COMPARE(AppTest::readFile(file(QStringLiteral("/tmp/script-started"))), ("-p " + package + "\n").toUtf8());
        QCOMPARE(state(), QStringLiteral("UPLOAD_COMPLETED"));
        QCOMPARE(machine()->zyrMainstate(), MainStatemachine::ZYR_SWUPDATE);

        AppTest::writeFile(file(QStringLiteral("/tmp/script-gate")), "go");
        QTRY_VERIFY_WITH_TIMEOUT(reboots() == rebootsBefore + 1, 15000);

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
