// The whole program from outside: ZyrBoardSim on a pseudo-terminal and ZyrUi on it, both
// as processes on a fresh PC root. Everything is observed the way a person or a service
// tool would: log lines, the simulated board's own view, the files on the root and the
// database read with the real sqlite3.
#include "ChildProcess.h"
#include "ChildProgram.h"
#include "FileFingerprint.h"
#include "ProcStatus.h"
#include "SceneSettle.h"
#include "TestRoot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpServer>
#include <QJsonArray>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <utility>

#include <signal.h>
#include <sys/stat.h>

namespace {

// How long a whole program may take for a step: ZyrUi, the simulator and the X server share
// the machine with everything else CI runs (a start took over 30 s at a load of 90 on 8
// cores), so a step waits long before it counts as lost.
constexpr int Soon = 60000;

// Serial number in the device tree that make-pc-root.sh --full writes.
const char* const HostName = "qo-sivra-0080e1421705";

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Distinct colours of a picture, counted up to a limit: a blank or single-colour picture
// shows that nothing has been drawn yet.
int colourCount(const QImage& image, int limit = 16)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() < limit; y += 4) {
        for (int x = 0; x < image.width() && colours.size() < limit; x += 4)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

// Real input on the X screen, which is the program's window (480 x 360): what a finger
// does, through the X server like a touch panel's mouse emulation.
bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(Soon) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool tap(int x, int y)
{
    return xdotool({ QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                     QStringLiteral("1") });
}

// A finger drawn across the screen in small steps, as a swipe is. One that rests before it
// is lifted drags the view to where it stops, without a flick.
bool swipe(int fromX, int fromY, int toX, int toY, bool restBeforeLift = false)
{
    const int steps = 10;
    QStringList arguments = { QStringLiteral("mousemove"), QString::number(fromX), QString::number(fromY),
                              QStringLiteral("mousedown"), QStringLiteral("1") };
    for (int i = 1; i <= steps; ++i) {
        arguments << QStringLiteral("sleep") << QStringLiteral("0.02") << QStringLiteral("mousemove")
                  << QString::number(fromX + (toX - fromX) * i / steps)
                  << QString::number(fromY + (toY - fromY) * i / steps);
    }
    if (restBeforeLift)
        arguments << QStringLiteral("sleep") << QStringLiteral("0.5");
    arguments << QStringLiteral("mouseup") << QStringLiteral("1");
    return xdotool(arguments);
}

QImage grabScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

QStringList programUnsettled();

// The screen once the program's scene has settled (SceneSettle.h, judged by the layout
// probe where there is one) and two grabs in a row agree; a null picture when it did not
// within the time. A blank screen is one the program has not drawn yet.
QImage settledScreen(int timeoutMs = Soon)
{
    const SettledPicture picture(programUnsettled, [] {
        const QImage screen = grabScreen();
        return colourCount(screen) > 4 ? screen : QImage();
    });
    QImage settled;
    QStringList unsettled;
    if (!picture.take(&settled, &unsettled, timeoutMs))
        qWarning().noquote() << "the screen did not settle:\n" + unsettled.join(QLatin1Char('\n'));
    return settled;
}

// A settled screen that differs from the one before an input.
QImage nextScreen(const QImage& before, int timeoutMs = Soon)
{
    QImage current;
    const bool changed = QTest::qWaitFor(
        [&] {
            current = settledScreen(timeoutMs);
            return !current.isNull() && current != before;
        },
        timeoutMs);
    return changed ? current : QImage();
}

QString screenshotDir()
{
    QString dir = qEnvironmentVariable("ZYR_SCREENSHOT_DIR");
    if (dir.isEmpty())
        dir = qEnvironmentVariable("ZYR_BINARY_DIR", QDir::currentPath()) + QStringLiteral("/e2e-screenshots");
    QDir().mkpath(dir);
    return dir;
}

// The layout probe's socket in the program under Xvfb (LayoutProbe.cpp); empty without it.
QString layoutProbe;

// The probe's answer to one request line: its lines, or false when it did not answer.
bool askProbe(const QString& request, QStringList* answer)
{
    QLocalSocket socket;
    socket.connectToServer(layoutProbe);
    if (!socket.waitForConnected(Soon)) {
        qWarning().noquote() << "layout probe:" << socket.errorString();
        return false;
    }
    socket.write(request.toUtf8() + '\n');
    for (;;) {
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(Soon))
                return false;
        }
        const QString line = QString::fromUtf8(socket.readLine()).trimmed();
        if (line.isEmpty())
            return true;
        *answer << line;
    }
}

// The layout check of the QML pictures on what the program shows now: true when it finds
// nothing, else its findings are logged.
bool layoutClean(const QString& name)
{
    if (layoutProbe.isEmpty())
        return true;
    QStringList findings;
    if (!askProbe(name, &findings))
        return false;
    if (!findings.isEmpty())
        qWarning().noquote() << "Layout findings:\n" + findings.join(QLatin1Char('\n'));
    return findings.isEmpty();
}

// The probe's one-line answer to a question about the program's items (LayoutProbe.cpp);
// empty when there is none.
QString probeAnswer(const QString& question)
{
    QStringList answer;
    if (layoutProbe.isEmpty() || !askProbe(question, &answer) || answer.size() != 1) {
        qWarning().noquote() << "no answer of the layout probe to" << question;
        return QString();
    }
    return answer.first();
}

// A swipe that the program has seen to its end: the finger's lift has reached its window,
// and with it every move before it.
bool swipeSeen(int fromX, int fromY, int toX, int toY, bool restBeforeLift)
{
    bool counted = false;
    const int before = probeAnswer(QStringLiteral("?releases")).toInt(&counted);
    return counted && swipe(fromX, fromY, toX, toY, restBeforeLift)
        && QTest::qWaitFor([&] { return probeAnswer(QStringLiteral("?releases")).toInt() > before; }, Soon);
}

// What keeps the program's scene from having settled, as the probe sees it: a still screen
// of a program that a busy machine holds up may be one in mid-movement, where a tap lands
// on a carousel still turning or a page not yet there.
QStringList programUnsettled()
{
    QStringList parts;
    if (!layoutProbe.isEmpty() && !askProbe(QStringLiteral("?settled"), &parts))
        parts << QStringLiteral("the layout probe did not answer");
    return parts;
}

bool saveScreenshot(const QString& name)
{
    const QImage picture = settledScreen();
    const QString file = screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    if (picture.isNull() || !picture.save(file))
        return false;
    qInfo().noquote() << "picture:" << file;
    return layoutClean(name);
}

} // namespace

class TestWholeProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void linksComeUp();
    void settingsFileAndFingerprintWritten();
    void databaseHoldsStartUpEvent();
    void webApiWithCurl();
    void screenshotOfShell();
    void systemSetupAtFirstStart();
    void lostPongsRaiseAndClearEspNotification();
    void boardThatGoesAwayAndComesBack();
    void discDistanceSensors();
    void espFirmwareDifferenceUpdatedAtStartUp();
    // The roads through the screen, under Xvfb only (tst_wholeprogram_screenshot).
    void firstStartThroughScreen();
    void classicGrindWithButton();
    void timeModeGrindAfterGrindSizeChange();
    void libraryModeGrind();
    void grindsInDownloadedDatabase();
    void settingsSurviveRestart();
    // The settings roads under Xvfb (tst_wholeprogram_settings, then _pages), on a grinder
    // whose first start is done.
    void firstStartDoneInFile();
    void wifiPagesThroughScreen();
    void settingsListScrolledThroughScreen();
    void grinderNameEditorThroughScreen();
    void grinderNameConfirmedUnchangedThroughScreen();
    void beanNameEditorThroughScreen();
    void notificationDetailsThroughScreen();
    void classicPageWithFailedSensorThroughScreen();
    void sigtermEndsCleanly();
    void restartFindsSettingsAndDatabase();
    // Updates from a web client and the upload server.
    void failedUpdateStartGivesGrinderBack_data();
    void failedUpdateStartGivesGrinderBack();
    void installAfterFailedUpload();
    void packageBeingUploadedIsNotInstalled();
    void restartDuringUploadKeepsPackage();
    void installationOutlivesKilledProgram();
    // A flood of web requests on a paced line with the board's small buffer.
    void webFloodDuringGrind_data();
    void webFloodDuringGrind();

private:
    QJsonObject postJson(const QJsonObject& request);
    bool grindStarts();
    bool startWsServer();
    void startWsClient(QProcess& client, const QString& source, const QString& name, const QString& holdFile);
    QJsonObject wsClientResult(QProcess& client);
    QString writePackageSource(const QString& name, int size, QByteArray* content = nullptr);
    int curl(const QString& path, const QStringList& arguments, const QString& out);
    bool grindWithButton(bool stopWithButton, bool countsElapsedTime, const QString& picture);
    bool agsaReaches(int dddValue, int fromLine);
    QString simCommand(const QString& command);
    QJsonObject simState();
    QJsonObject floodStats();
    QJsonObject storedSettings() const;
    bool startUpDone() const;
    QString sqlite(const QString& statement) const;
    bool restartWithStoredSettings(const QJsonObject& changes);
    bool screenChangedBy(bool input);
    bool tappedOn(const QPoint& point);
    bool swipedToEnd(int fromY, int toY);
    bool toMode(const QPoint& mark, const char* mode);
    bool mainStateIs(const char* mode) const;
    bool openSettingsTile(int tile);
    bool loginAsStoreOwner();
    bool startSim();
    bool startUi();
    bool stopUi();
    bool startOnPlainState(const QString& nominal, const QByteArray& nominalBefore);
    void collectQmlErrors();

    std::unique_ptr<TestRoot> m_root;
    std::unique_ptr<Child> m_sim;
    std::unique_ptr<Child> m_ui;
    std::unique_ptr<Child> m_ws;
    quint16 m_wsPort = 0;
    QString m_pty;
    QProcessEnvironment m_env;
    // Only for ZyrUi: the layout probe under Xvfb.
    QProcessEnvironment m_uiEnv;
    int m_uiLinesLookedAt = 0;
    QStringList m_qmlErrors;
    // What the screen showed when it last held still: the next input waits for a change.
    QImage m_shown;
    // The settings main menu's centred tile, -1 before settings mode was entered.
    int m_centredTile = -1;
    // Logged in as the store owner since the program started.
    bool m_storeOwner = false;
    // The grinds the roads made on this root, as the database lists them: recipe name, mode
    // and whether it took time.
    QStringList m_grinds;
};

void TestWholeProgram::initTestCase()
{
    // The root of the PC run (make-pc-root.sh --full), laid out in-process.
    m_root.reset(new TestRoot(TestRoot::Board));
    QVERIFY(m_root->isValid());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZYR_ROOT"), m_root->path());
    env.insert(QStringLiteral("TMPDIR"), m_root->file(QStringLiteral("/tmp")));

    m_env = env;
#ifdef ZYR_LAYOUT_PROBE_PLUGINS
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        layoutProbe = m_root->file(QStringLiteral("/tmp/layout-probe"));
        m_uiEnv.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(ZYR_LAYOUT_PROBE_PLUGINS));
        m_uiEnv.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("zyrlayoutprobe"));
        m_uiEnv.insert(QStringLiteral("ZYR_LAYOUT_PROBE"), layoutProbe);
    }
#endif
    // The program opens a link that every board started here points to its pty.
    m_pty = m_root->file(QStringLiteral("/dev/ttySTM2"));
    QVERIFY(startSim());
    QVERIFY(startUi());
}

bool TestWholeProgram::startSim()
{
    m_sim.reset(new Child(QStringLiteral("ZyrBoardSim")));
    m_sim->process().setProcessEnvironment(m_env);
    m_sim->process().start(QStringLiteral(ZYRBOARDSIM_PATH),
                           { QStringLiteral("--root"), m_root->path(), QStringLiteral("--link"), m_pty,
                             QStringLiteral("--package-firmware"), QStringLiteral("--http-port"), QStringLiteral("0"),
                             QStringLiteral("-z"), QStringLiteral("-D"), QStringLiteral("2") });
    return m_sim->process().waitForStarted(Soon)
        && QTest::qWaitFor([this] { return !m_sim->lineStartingWith(QStringLiteral("pty ")).isEmpty(); }, Soon);
}

bool TestWholeProgram::startUi()
{
    collectQmlErrors();
    m_storeOwner = false;
    m_ui.reset(new Child(QStringLiteral("ZyrUi")));
    m_uiLinesLookedAt = 0;
    QProcessEnvironment env = m_env;
    for (const QString& key : m_uiEnv.keys())
        env.insert(key, m_uiEnv.value(key));
    m_ui->process().setProcessEnvironment(env);
    m_ui->process().start(
        QStringLiteral(ZYRUI_PATH),
        { QStringLiteral("-p"), m_pty, QStringLiteral("-D"), QStringLiteral("2"), QStringLiteral("-z") });
    return m_ui->process().waitForStarted(Soon)
        && QTest::qWaitFor([this] { return m_ui->has(QStringLiteral("######### Application Loop starts #########")); },
                           Soon);
}

bool TestWholeProgram::stopUi()
{
    ::kill(pid_t(m_ui->process().processId()), SIGTERM);
    return m_ui->finished(Soon);
}

void TestWholeProgram::cleanup()
{
    if (QTest::currentTestFailed()) {
        if (m_ui)
            qInfo().noquote() << m_ui->tail();
        if (m_sim)
            qInfo().noquote() << m_sim->tail(15);
    }
    // A test that failed while the board was away leaves the next one a board.
    if (m_sim && m_sim->process().state() == QProcess::NotRunning)
        QVERIFY(startSim());
    collectQmlErrors();
    const QStringList errors = std::exchange(m_qmlErrors, {});
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
}

// Script errors and warnings of the program's QML since the last look. A restarted
// program's lines are looked at before they go.
void TestWholeProgram::collectQmlErrors()
{
    if (!m_ui)
        return;
    static const QStringList marks{ QStringLiteral("TypeError"), QStringLiteral("ReferenceError"),
                                    QStringLiteral("qrc:/") };
    for (int i = m_uiLinesLookedAt; i < m_ui->lineCount(); ++i) {
        const QString& line = m_ui->lines().at(i);
        if (std::any_of(marks.cbegin(), marks.cend(), [&](const QString& mark) { return line.contains(mark); }))
            m_qmlErrors.append(line);
    }
    m_uiLinesLookedAt = m_ui->lineCount();
}

void TestWholeProgram::cleanupTestCase()
{
    if (m_ws && m_ws->process().state() != QProcess::NotRunning) {
        ::kill(pid_t(m_ws->process().processId()), SIGTERM);
        QVERIFY(m_ws->finished(Soon));
    }
    m_ws.reset();
    if (m_ui && m_ui->process().state() != QProcess::NotRunning)
        stopUi();
    if (m_sim && m_sim->process().state() != QProcess::NotRunning) {
        QCOMPARE(simCommand(QStringLiteral("quit")), QStringLiteral("ok"));
        QVERIFY(m_sim->finished(Soon));
        QCOMPARE(m_sim->process().exitCode(), 0);
    }
    m_ui.reset();
    m_sim.reset();
    m_root.reset();
}

// One command on the board's control channel; its reply line.
QString TestWholeProgram::simCommand(const QString& command)
{
    const int before = m_sim->countStartingWith(QStringLiteral("reply "));
    m_sim->process().write(command.toUtf8() + '\n');
    if (!QTest::qWaitFor([&] { return m_sim->countStartingWith(QStringLiteral("reply ")) > before; }, Soon))
        return QString();
    int seen = 0;
    for (const QString& line : m_sim->lines()) {
        if (line.startsWith(QLatin1String("reply ")) && seen++ == before)
            return line.mid(6);
    }
    return QString();
}

QJsonObject TestWholeProgram::simState()
{
    return QJsonDocument::fromJson(simCommand(QStringLiteral("state")).toUtf8()).object();
}

bool TestWholeProgram::startUpDone() const
{
    return m_ui->has(QStringLiteral("EspProtocolStack::delayedAliveChanged()"))
        && m_ui->has(QStringLiteral("McuDriver::updateMcuAlive() MCU alive!"))
        && m_ui->has(QStringLiteral("MainStatemachine::activateZyrMainstate() to MainStatemachine::ZYR_CLASSIC_MODE"));
}

// The settings file the program saved last.
QJsonObject TestWholeProgram::storedSettings() const
{
    return QJsonDocument::fromJson(readFile(m_root->file(QStringLiteral("/config/ZyrSettings.json")))).object();
}

// The real sqlite3 on the program's database; empty while the database is busy.
QString TestWholeProgram::sqlite(const QString& statement) const
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("sqlite3")),
                  { QStringLiteral("-batch"), QStringLiteral("-noheader"),
                    m_root->file(QStringLiteral("/db_storage/ZyrSqlite.db")), statement });
    if (!process.waitForFinished(Soon) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// curl against the board's HTTP front; the HTTP status, the body in `out`.
int TestWholeProgram::curl(const QString& path, const QStringList& arguments, const QString& out)
{
    const QString address = m_sim->lineStartingWith(QStringLiteral("http "));
    if (address.isEmpty())
        return 0;
    QFile::remove(out);
    QProcess process;
    process.start(QStringLiteral("curl"),
                  QStringList{ QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                               QStringLiteral("-o"), out, QStringLiteral("-w"), QStringLiteral("%{http_code}") }
                      + arguments + QStringList{ QStringLiteral("http://") + address + path });
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 25000)) {
        process.kill();
        process.waitForFinished();
        return 0;
    }
    return process.readAllStandardOutput().toInt();
}

void TestWholeProgram::linksComeUp()
{
    // The program's view: the ESP link announced alive, then the MCU behind it.
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("EspProtocolStack::delayedAliveChanged()")), Soon);
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("McuDriver::updateMcuAlive() MCU alive!")), Soon);

    // The board's view: the driver status request of the link-up and the host information
    // with the name made from the HMI serial number of the device tree.
    QJsonObject state;
    QTRY_VERIFY_WITH_TIMEOUT((state = simState()).value(QStringLiteral("host")).toObject().value(QStringLiteral("name"))
                                 == QLatin1String(HostName),
                             Soon);
    QVERIFY(state.value(QStringLiteral("statusRequests")).toInt() >= 1);
    QCOMPARE(state.value(QStringLiteral("host")).toObject().value(QStringLiteral("serialNo")).toString(),
             QStringLiteral("0080E1421705"));

    // The MCU's identity came back through the tunnel and was stored.
    const QString reference = m_root->file(QStringLiteral("/log/McuHwSwRef.json"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(reference), Soon);
    const QJsonObject mcu = QJsonDocument::fromJson(readFile(reference)).object();
    QCOMPARE(mcu.value(QStringLiteral("ProductId")).toString(), QStringLiteral("ZYR-MCU"));
    QCOMPARE(mcu.value(QStringLiteral("SwVersion")).toString(), QStringLiteral("1.0.0"));
}

void TestWholeProgram::settingsFileAndFingerprintWritten()
{
    const QString settings = m_root->file(QStringLiteral("/config/ZyrSettings.json"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settings + QStringLiteral(".fp")), Soon);
    // A first start finds no settings: the defaults are written with their fingerprint.
    QVERIFY(m_ui->has(QStringLiteral("SettingsSerializer::loadSettings(): fingerprint doesn't match")));
    QVERIFY(Runel::FileFingerprint(settings).check());

    const QJsonObject object = QJsonDocument::fromJson(readFile(settings)).object();
    QCOMPARE(object.value(QStringLiteral("version")).toInt(), 8);
    const QString grinderName = object.value(QStringLiteral("grinderName")).toString();
    QVERIFY2(grinderName.contains(QLatin1String("0080E1421705"), Qt::CaseInsensitive), qPrintable(grinderName));
    // The access point's password is made from the product secret and never logged.
    const QString password = object.value(QStringLiteral("wifiApPassword")).toString();
    QVERIFY(!password.isEmpty());
    QVERIFY(!m_ui->has(password));
}

void TestWholeProgram::databaseHoldsStartUpEvent()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty(), "sqlite3 is missing");
    QVERIFY(QFile::exists(m_root->file(QStringLiteral("/db_storage/ZyrSqlite.db"))));
    QVERIFY(m_ui->has(QStringLiteral("migrateDatabaseScheme(): create new database content from strZyrSqliteMaster")));

    // The start-up event waits in the SQL buffer until the first flush, 5 s after start.
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("BufferedQueryWriter::flush() flush SQL buffer file")), Soon);
    const QString restarts
        = QStringLiteral("select count(*) from events e join event_types t on t.event_type_id = e.event_type_id "
                         "where t.event_name = 'SYSTEM_RESTART';");
    QTRY_COMPARE_WITH_TIMEOUT(sqlite(restarts), QStringLiteral("1"), Soon);
    QCOMPARE(sqlite(QStringLiteral("select value from settings where key = 'Version';")), QStringLiteral("28"));
}

// What a person does with the PC run: curl against the board's HTTP front drives the
// program's web API through the tunnel.
void TestWholeProgram::webApiWithCurl()
{
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    const QString out = m_root->file(QStringLiteral("/tmp/curl.out"));

    QCOMPARE(curl(QStringLiteral("/json"), { QStringLiteral("--data-binary"), QStringLiteral(R"({"msgType":"Ping"})") },
                  out),
             200);
    QCOMPARE(QJsonDocument::fromJson(readFile(out)).object(),
             (QJsonObject{ { QStringLiteral("msgType"), QStringLiteral("Pong") } }));

    QByteArray picture(20000, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(i % 251);
    const QString source = m_root->file(QStringLiteral("/tmp/picture.src"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(picture);
    file.close();
    QCOMPARE(curl(QStringLiteral("/upload/picture.png"), { QStringLiteral("-T"), source }, out), 200);
    QCOMPARE(readFile(m_root->file(QStringLiteral("/storage/picture.png"))), picture);

    QCOMPARE(curl(QStringLiteral("/download/DorvaQoSivraDatabase"), {}, out), 200);
    QProcess unzip;
    unzip.start(QStandardPaths::findExecutable(QStringLiteral("unzip")), { QStringLiteral("-Z1"), out });
    QVERIFY(unzip.waitForFinished(Soon));
    QCOMPARE(unzip.readAllStandardOutput(), QByteArray("ZyrSqlite.db\n"));
    QFile::remove(m_root->file(QStringLiteral("/storage/picture.png")));
}

void TestWholeProgram::screenshotOfShell()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("the picture is taken under Xvfb (tst_wholeprogram_screenshot)");
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    // After the late start-up step, which reports the disc-distance sensors.
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("MainStatemachine::lateInit()")), Soon);
    QVERIFY(saveScreenshot(QStringLiteral("zyrui-after-startup")));
}

// The first start opens the system setup, which holds back notifications until it is
// confirmed. An offscreen window takes no finger (firstStartThroughScreen confirms it on
// the X screen): here the confirmation the screen stores is written, and the program
// starts again for the roads that need notifications shown.
void TestWholeProgram::systemSetupAtFirstStart()
{
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    QVERIFY(m_ui->has(QStringLiteral("System setup not done yet, starting system setup")));
    QCOMPARE(storedSettings().value(QStringLiteral("systemSetupDone")).toBool(true), false);
    QVERIFY(restartWithStoredSettings({ { QStringLiteral("systemSetupDone"), true } }));
    QVERIFY(!m_ui->has(QStringLiteral("System setup not done yet")));
}

// The program stopped, the given settings written into its file as the screens store them,
// and started again on that file.
bool TestWholeProgram::restartWithStoredSettings(const QJsonObject& changes)
{
    if (!stopUi())
        return false;
    const QString settings = m_root->file(QStringLiteral("/config/ZyrSettings.json"));
    QJsonObject object = storedSettings();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object.insert(it.key(), it.value());
    QFile file(settings);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QJsonDocument(object).toJson()) <= 0)
        return false;
    file.close();
    return Runel::FileFingerprint(settings).create() && startUi()
        && QTest::qWaitFor([this] { return startUpDone(); }, Soon)
        && m_ui->has(QStringLiteral("SettingsSerializer::loadSettings() successful"));
}

void TestWholeProgram::lostPongsRaiseAndClearEspNotification()
{
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    const QString raised = QStringLiteral("Notification::Notification: create ID ")
        + QStringLiteral("SqliteNotificationType_ESP_INTERFACE_FAILED");
    const QString removed = QStringLiteral("NotificationCenter::removeNotification() ")
        + QStringLiteral("SqliteNotificationType_ESP_INTERFACE_FAILED");
    const int statusRequests = simState().value(QStringLiteral("statusRequests")).toInt();

    int mark = m_ui->lineCount();
    QCOMPARE(simCommand(QStringLiteral("pongs off")), QStringLiteral("ok"));
    // 1600 ms without a pong: the link is dead and the notification raised, once.
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(raised, mark), Soon);
    QVERIFY(m_ui->has(QStringLiteral("EspProtocolStack::setAlive() died"), mark));
    QCOMPARE(m_ui->count(raised, mark), 1);
    QVERIFY(!m_ui->has(removed, mark));

    mark = m_ui->lineCount();
    QCOMPARE(simCommand(QStringLiteral("pongs on")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(removed, mark), Soon);
    QVERIFY(m_ui->has(QStringLiteral("EspProtocolStack::delayedAliveChanged()"), mark));
    QVERIFY(!m_ui->has(raised, mark));
    // The board sees the link come up again: a fresh driver status request.
    QTRY_VERIFY_WITH_TIMEOUT(simState().value(QStringLiteral("statusRequests")).toInt() > statusRequests, Soon);
}

// The board dies under a running link (its pty with it); the program neither spins nor
// needs a restart: a new board at the same device name brings both links back.
void TestWholeProgram::boardThatGoesAwayAndComesBack()
{
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    const QString raised = QStringLiteral("Notification::Notification: create ID ")
        + QStringLiteral("SqliteNotificationType_ESP_INTERFACE_FAILED");
    int mark = m_ui->lineCount();
    m_sim->process().kill();
    QVERIFY(m_sim->finished(Soon));
    // Killed, the board leaves its link behind, leading nowhere.
    QVERIFY(QFileInfo(m_pty).isSymLink());
    QVERIFY(!QFileInfo::exists(m_pty));
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(raised, mark), Soon);
    QVERIFY(m_ui->has(QStringLiteral("EspSerialDriver::processError() device lost"), mark));

    // Idle while the device is away: a second of it costs a small share of one core, counted
    // against the time that really passed (a busy machine may return late).
    const qint64 pid = m_ui->process().processId();
    const qint64 before = ChildProgram::cpuTicks(pid);
    QElapsedTimer idle;
    idle.start();
    QTest::qWait(1000);
    const qint64 spent = ChildProgram::cpuTicks(pid) - before;
    const qint64 idleMs = idle.elapsed();
    QVERIFY2(spent * 1000 < 30 * idleMs, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(spent).arg(idleMs)));

    // The MCU behind the board is missed once its alive time runs out.
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("McuDriver::updateMcuAlive() MCU died!"), mark), Soon);

    mark = m_ui->lineCount();
    QVERIFY(startSim());
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("EspSerialDriver::processReopenTimeout() reopened"), mark), Soon);
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("EspProtocolStack::delayedAliveChanged()"), mark), Soon);
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("McuDriver::updateMcuAlive() MCU alive!"), mark), Soon);
}

void TestWholeProgram::discDistanceSensors()
{
    const QString raised = QStringLiteral("Notification::Notification: create ID SqliteNotificationType_DDD2_FAILED");
    const QString removed
        = QStringLiteral("NotificationCenter::removeNotification() SqliteNotificationType_DDD2_FAILED");
    // The healthy board's sensors raise no pop-up at start-up.
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("MainStatemachine::lateInit()")), Soon);
    QVERIFY(!m_ui->has(QStringLiteral("create ID SqliteNotificationType_DDD1_FAILED")));
    QVERIFY(!m_ui->has(raised));

    // A fine sensor without pulses fails after ten capture errors, and recovers.
    int mark = m_ui->lineCount();
    QCOMPARE(simCommand(QStringLiteral("ddd-break fine on")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(raised, mark), Soon);
    QVERIFY(m_ui->has(QStringLiteral("PwmCaptureDriver::setFailed(true): \"DddFineDriverPwmCapture\""), mark));
    mark = m_ui->lineCount();
    QCOMPARE(simCommand(QStringLiteral("ddd-break fine off")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(removed, mark), Soon);
}

// Positions on the 480 x 360 screen, taken from the QML layout.
namespace Screen {
// The overlay's right button: 72 x 72 in the bottom right corner.
const QPoint RightButton(444, 324);
// A pop-up's two answers: the halves of the 80 high bottom strip.
const QPoint PromptCancel(120, 320);
const QPoint PromptConfirm(360, 320);
// The system setup's Confirm, 60 high at the end of its list, which ends 80 above the bottom
// and rests its last row 10 above that.
const QPoint SetupConfirm(240, 240);
// The purge screen's confirming answer: text at the bottom right, 24 from the edges.
const QPoint PurgeConfirm(380, 310);
// The second of a radio-button list that starts 80 from the top, in rows 96 high.
const QPoint SecondChoice(240, 224);
// The settings menu's buttons: 72 x 72 in the corners.
const QPoint CloseButton(36, 36);
const QPoint PreviousButton(36, 324);
// The settings main menu's tiles, 160 wide and 10 apart: the neighbours of the centred one,
// the left one right of the mode indicator (85 wide).
const QPoint LeftTile(120, 180);
const QPoint RightTile(410, 180);
// A settings page's rows, 96 high from 80 below the top; the third ends under the bottom
// band, so it is tapped in its visible part.
const QPoint FirstRow(240, 128);
const QPoint SecondRow(240, 224);
const QPoint ThirdRow(240, 290);
// The fourth row of a list of four scrolled to its end, which rests 54 above the bottom.
const QPoint FourthRowAtEnd(240, 258);
// The PIN wheels, 72 wide from 96 from the left: a tap above the middle row turns one on.
static QPoint pinWheelUp(int wheel)
{
    return QPoint(132 + 72 * wheel, 100);
}
// The settings main menu's centred tile.
const QPoint CentreTile(240, 180);
// The mode indicator's marks at the left, a column centred on the screen: classic, time and
// library 32 high and 16 apart, the settings mark 20 below them.
const QPoint ClassicMark(40, 98);
const QPoint LibraryMark(40, 194);
const QPoint SettingsMark(40, 262);
// The sixth row of a list of seven scrolled to its end.
const QPoint SixthRowOfSevenAtEnd(240, 162);
// The first entry of the notification centre's list, left of its checkbox.
const QPoint FirstNotification(200, 132);
// The purge screen's other answer, at the bottom left.
const QPoint PurgeCancel(60, 310);
// The library page's bean name, above the status bar.
const QPoint BeanName(240, 272);
} // namespace Screen

static bool tapAt(const QPoint& point)
{
    return tap(point.x(), point.y());
}

// The roads through the screen run under Xvfb only.
#define REQUIRE_SCREEN()                                         \
    if (QGuiApplication::platformName() != QLatin1String("xcb")) \
    QSKIP("driven through the screen under Xvfb (tst_wholeprogram_screenshot, _settings or _pages)")

// The first start with a finger: the system setup's checklist scrolled to its end and
// confirmed with a long press, then the welcome pages, where the temperature unit becomes
// Fahrenheit, and the grinder in classic mode.
void TestWholeProgram::firstStartThroughScreen()
{
    REQUIRE_SCREEN();
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    QVERIFY(m_ui->has(QStringLiteral("System setup not done yet, starting system setup")));

    // No settings file and a new database: the pop-ups raised before the setup opened (it
    // holds back later ones) are acknowledged first.
    QVERIFY(m_ui->has(QStringLiteral("create ID SqliteNotificationType_LOAD_SETTINGS_FAILED")));
    int popUps = 0;
    for (const QString& line : m_ui->lines()) {
        if (line.contains(QLatin1String("System setup not done yet")))
            break;
        popUps += line.contains(QLatin1String("Notification::Notification: create ID")) ? 1 : 0;
    }
    QImage before = settledScreen();
    QVERIFY(!before.isNull());
    for (int i = 0; i < popUps; ++i) {
        QVERIFY(saveScreenshot(QStringLiteral("road-first-start-popup-%1").arg(i + 1)));
        QVERIFY(tapAt(Screen::PromptConfirm));
        before = nextScreen(before);
        QVERIFY(!before.isNull());
    }

    // Swiped up until the list holds still at its end.
    bool atEnd = false;
    for (int i = 0; i < 20 && !atEnd; ++i) {
        QVERIFY(swipe(240, 260, 240, 90));
        const QImage after = settledScreen();
        QVERIFY(!after.isNull());
        atEnd = after == before;
        before = after;
    }
    QVERIFY(atEnd);
    QVERIFY(saveScreenshot(QStringLiteral("road-system-setup-end")));

    int mark = m_ui->lineCount();
    QVERIFY(xdotool({ QStringLiteral("mousemove"), QString::number(Screen::SetupConfirm.x()),
                      QString::number(Screen::SetupConfirm.y()), QStringLiteral("mousedown"), QStringLiteral("1") }));
    const bool confirmed = QTest::qWaitFor(
        [&] { return m_ui->has(QStringLiteral("Initial setup not done yet, starting tutorial mode"), mark); }, Soon);
    QVERIFY(xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") }));
    QVERIFY(confirmed);

    // The welcome pages, each tapped once it is shown and holds still. Greeting, date and
    // time go on as they are; the temperature unit becomes Fahrenheit; no tutorial.
    const auto shown = [&](const char* page) {
        // The overlay logs every page it goes to with the page's object name.
        const QString name = QStringLiteral("\"%1\")").arg(QLatin1String(page));
        return QTest::qWaitFor([&] { return m_ui->has(name, mark); }, Soon) && !settledScreen().isNull();
    };
    for (const char* page : { "initialSetupHello", "initialSetupDate", "initialSetupTime" }) {
        QVERIFY2(shown(page), page);
        QVERIFY(tapAt(Screen::RightButton));
    }
    QVERIFY(shown("initialSetupTempUnit"));
    const QImage celsius = settledScreen();
    QVERIFY(tapAt(Screen::SecondChoice));
    QVERIFY(!nextScreen(celsius).isNull());
    QVERIFY(tapAt(Screen::RightButton));
    QVERIFY(shown("initialSetupDone"));
    QVERIFY(tapAt(Screen::RightButton));
    QVERIFY(shown("initialSetupOffer"));
    QVERIFY(saveScreenshot(QStringLiteral("road-first-start-offer")));
    QVERIFY(tapAt(Screen::PromptCancel));
    QVERIFY(shown("tutorialDone"));
    QVERIFY(saveScreenshot(QStringLiteral("road-first-start-done")));
    QVERIFY(tapAt(Screen::RightButton));
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("WelcomeHandler: Workflow has finished"), mark), Soon);

    // The file as the program writes it once the workflow is over.
    QTRY_VERIFY_WITH_TIMEOUT(storedSettings().value(QStringLiteral("initialSetupDone")).toBool(), Soon);
    const QJsonObject settings = storedSettings();
    QCOMPARE(settings.value(QStringLiteral("systemSetupDone")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("tempUnit")).toInt(), 1);
    QVERIFY(saveScreenshot(QStringLiteral("road-first-start-classic")));
}

// One grind started with the simulated button: true once the MCU ran the motor and the
// grind is over (after the restart pause). A timed grind ends by itself.
bool TestWholeProgram::grindWithButton(bool stopWithButton, bool countsElapsedTime, const QString& picture)
{
    const int mark = m_ui->lineCount();
    if (simCommand(QStringLiteral("click")) != QLatin1String("ok"))
        return false;
    if (!QTest::qWaitFor([&] { return m_ui->has(QStringLiteral("MOT_RUN= true"), mark); }, Soon))
        return false;
    // While it runs the screen shows the elapsed time counting (time mode), so the picture
    // is taken as it is, once it has moved on from the grind's first frame.
    const QImage first = grabScreen();
    QImage running = first;
    if (countsElapsedTime && !QTest::qWaitFor([&] { return (running = grabScreen()) != first; }, Soon))
        return false;
    if (running.isNull() || !running.save(screenshotDir() + QLatin1Char('/') + picture + QStringLiteral(".png"))
        || !layoutClean(picture))
        return false;
    // A second press only once the first has been let go.
    const auto released = [this] { return !simState().value(QStringLiteral("buttonPressed")).toBool(true); };
    if (stopWithButton
        && (!QTest::qWaitFor(released, Soon) || simCommand(QStringLiteral("click")) != QLatin1String("ok")))
        return false;
    return QTest::qWaitFor([&] { return m_ui->has(QStringLiteral("GrindController::setGrindRunning() false"), mark); },
                           Soon);
}

// The AGSA drives the discs to a grind size: the program sees the target reached and the
// board's disc distance agrees.
bool TestWholeProgram::agsaReaches(int dddValue, int fromLine)
{
    const QString start = QStringLiteral("AgsaControl::startDddTargetController() %1").arg(dddValue);
    if (!QTest::qWaitFor([&] { return m_ui->has(start, fromLine); }, Soon))
        return false;
    int startLine = fromLine;
    while (startLine < m_ui->lineCount() && !m_ui->lines().at(startLine).contains(start))
        ++startLine;
    if (!QTest::qWaitFor(
            [&] { return m_ui->has(QStringLiteral("AgsaControl::processProgressTimeout() reach target"), startLine); },
            Soon))
        return false;
    // The board's own distance: the stepper's stop may still be on its way there.
    return QTest::qWaitFor(
        [&] { return qAbs(simState().value(QStringLiteral("discDistance")).toDouble() - dddValue) < 2.0; }, Soon);
}

void TestWholeProgram::classicGrindWithButton()
{
    REQUIRE_SCREEN();
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    QVERIFY(grindWithButton(true, false, QStringLiteral("road-classic-grind")));
    m_grinds << QStringLiteral("Classic|0|1");
}

// Swiped up to time mode, its first recipe's grind size is set; a swipe to the second
// recipe moves the discs again, and the button grinds that recipe for its dosing time.
void TestWholeProgram::timeModeGrindAfterGrindSizeChange()
{
    REQUIRE_SCREEN();
    int mark = m_ui->lineCount();
    QVERIFY(swipe(240, 300, 240, 60));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_ui->has(QStringLiteral("activateZyrMainstate() to MainStatemachine::ZYR_TIME_MODE"), mark), Soon);
    QVERIFY(agsaReaches(300, mark));
    // The page holds still before the next swipe, which counts once the program has seen it.
    m_shown = settledScreen();
    QVERIFY(!m_shown.isNull());

    mark = m_ui->lineCount();
    QVERIFY(swipeSeen(420, 180, 60, 180, false));
    QVERIFY(agsaReaches(200, mark));
    QVERIFY(saveScreenshot(QStringLiteral("road-time-mode-second-recipe")));

    QVERIFY(grindWithButton(false, true, QStringLiteral("road-time-mode-grind")));
    m_grinds << QStringLiteral("Recipe 2|1|1");
}

// Library mode, swiped up to from time mode (from classic mode through it): its first bean's
// grind size is far finer, so the grinder asks for a purge first, confirmed on the screen and
// ground with the button while the AGSA drives the discs there; then the button grinds in
// library mode.
void TestWholeProgram::libraryModeGrind()
{
    REQUIRE_SCREEN();
    int mark = m_ui->lineCount();
    if (mainStateIs("ZYR_CLASSIC_MODE")) {
        QVERIFY(swipe(240, 300, 240, 60));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_ui->has(QStringLiteral("activateZyrMainstate() to MainStatemachine::ZYR_TIME_MODE"), mark), Soon);
        m_shown = settledScreen();
        QVERIFY(!m_shown.isNull());
        mark = m_ui->lineCount();
    }
    QVERIFY(swipe(240, 300, 240, 60));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_ui->has(QStringLiteral("activateZyrMainstate() to MainStatemachine::ZYR_LIBRARY_MODE"), mark), Soon);
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("AgsaMotionScheduler::setAgsaPurgeState() Required"), mark),
                             Soon);
    QVERIFY(saveScreenshot(QStringLiteral("road-purge-required")));

    mark = m_ui->lineCount();
    QVERIFY(tapAt(Screen::PurgeConfirm));
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("AgsaMotionScheduler::setAgsaPurgeState() Confirmed"), mark),
                             Soon);
    QVERIFY(!settledScreen().isNull());
    QVERIFY(simCommand(QStringLiteral("click")) == QLatin1String("ok"));
    QVERIFY(agsaReaches(50, mark));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_ui->has(QStringLiteral("activateZyrMainstate() to MainStatemachine::ZYR_LIBRARY_MODE"), mark), Soon);
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("GrindController::setGrindRunning() false"), mark), Soon);
    QTRY_VERIFY_WITH_TIMEOUT(!simState().value(QStringLiteral("buttonPressed")).toBool(true), Soon);

    QVERIFY(grindWithButton(true, false, QStringLiteral("road-library-mode-grind")));
    m_grinds << QStringLiteral("Purge|3|1") << QStringLiteral("Espresso|2|1");
}

// The grinds of the roads before, in the database that the web API hands out, read with
// sqlite3.
void TestWholeProgram::grindsInDownloadedDatabase()
{
    REQUIRE_SCREEN();
    const QString archive = m_root->file(QStringLiteral("/tmp/database.zip"));
    const QString dir = m_root->file(QStringLiteral("/tmp/downloaded"));
    const auto downloadedGrinds = [&]() -> QString {
        if (curl(QStringLiteral("/download/DorvaQoSivraDatabase"), {}, archive) != 200)
            return QStringLiteral("no download");
        QProcess unzip;
        unzip.start(QStandardPaths::findExecutable(QStringLiteral("unzip")),
                    { QStringLiteral("-o"), QStringLiteral("-q"), archive, QStringLiteral("-d"), dir });
        if (!unzip.waitForFinished(Soon) || unzip.exitCode() != 0)
            return QStringLiteral("no archive");
        QProcess query;
        query.start(QStandardPaths::findExecutable(QStringLiteral("sqlite3")),
                    { QStringLiteral("-batch"), QStringLiteral("-noheader"), dir + QStringLiteral("/ZyrSqlite.db"),
                      QStringLiteral("select r.recipe_name, r.recipe_mode_id, g.grind_time_100ths > 0 from grinds g "
                                     "join recipes r on r.recipe_id = g.recipe_id order by g.grind_id;") });
        if (!query.waitForFinished(Soon))
            return QStringLiteral("no answer");
        return QString::fromUtf8(query.readAllStandardOutput())
            .trimmed()
            .split(QLatin1Char('\n'))
            .join(QLatin1Char(' '));
    };
    QVERIFY(!m_grinds.isEmpty());
    // A grind may reach the database a moment after the program logs the end of its run.
    QTRY_COMPARE_WITH_TIMEOUT(downloadedGrinds(), m_grinds.join(QLatin1Char(' ')), Soon);
}

// What the screens stored is there after a restart: no setup or tutorial again, the
// temperature unit kept (Fahrenheit after the first start's road) and the last mode back
// (library after the grinds' roads).
void TestWholeProgram::settingsSurviveRestart()
{
    REQUIRE_SCREEN();
    const struct
    {
        const char* name;
        int state;
    } modes[] = { { "ZYR_CLASSIC_MODE", 1 }, { "ZYR_TIME_MODE", 2 }, { "ZYR_LIBRARY_MODE", 3 } };
    const auto mode
        = std::find_if(std::begin(modes), std::end(modes), [this](const auto& m) { return mainStateIs(m.name); });
    QVERIFY(mode != std::end(modes));
    const int tempUnit = storedSettings().value(QStringLiteral("tempUnit")).toInt();
    // The last mode is stored a few seconds after it was chosen.
    const QString lastState = m_root->file(QStringLiteral("/config/LastState.json"));
    QTRY_COMPARE_WITH_TIMEOUT(
        QJsonDocument::fromJson(readFile(lastState)).object().value(QStringLiteral("State")).toInt(), mode->state,
        Soon);
    QVERIFY(stopUi());
    QCOMPARE(m_ui->lines().last(), QStringLiteral("(I) Exit UI!"));
    QVERIFY(startUi());
    QTRY_VERIFY_WITH_TIMEOUT(
        m_ui->has(QStringLiteral("activateZyrMainstate() to MainStatemachine::") + QLatin1String(mode->name)), Soon);
    QVERIFY(m_ui->has(QStringLiteral("SettingsSerializer::loadSettings() successful")));
    QVERIFY(!m_ui->has(QStringLiteral("System setup not done yet")));
    QVERIFY(!m_ui->has(QStringLiteral("Initial setup not done yet")));
    QCOMPARE(storedSettings().value(QStringLiteral("tempUnit")).toInt(), tempUnit);
    QVERIFY(saveScreenshot(QStringLiteral("road-after-restart")
                           + (mode->state == 3 ? QString() : QStringLiteral("-first-start"))));
}

// Each input changes what the screen shows: the next one waits for that.
bool TestWholeProgram::screenChangedBy(bool input)
{
    m_shown = input ? nextScreen(m_shown) : QImage();
    return !m_shown.isNull();
}

bool TestWholeProgram::tappedOn(const QPoint& point)
{
    return screenChangedBy(tapAt(point));
}

// A list swiped until it holds still at its end. Only a swipe the program has seen counts:
// one still on its way would leave the list where it was, which is no end.
bool TestWholeProgram::swipedToEnd(int fromY, int toY)
{
    for (int i = 0; i < 10; ++i) {
        const QImage before = m_shown;
        if (!swipeSeen(240, fromY, 240, toY, true))
            return false;
        m_shown = settledScreen();
        if (m_shown.isNull())
            return false;
        if (m_shown == before)
            return true;
    }
    return false;
}

// A tap on a mark of the mode indicator, taken once the state machine is in that mode.
bool TestWholeProgram::toMode(const QPoint& mark, const char* mode)
{
    const int mark0 = m_ui->lineCount();
    const QString reached = QStringLiteral("activateZyrMainstate() to MainStatemachine::") + QLatin1String(mode);
    // Already there (a road that starts on a fresh start's mode): nothing to tap.
    if (!mainStateIs(mode) && (!tapAt(mark) || !QTest::qWaitFor([&] { return m_ui->has(reached, mark0); }, Soon)))
        return false;
    m_shown = settledScreen();
    return !m_shown.isNull();
}

// The mode the state machine went to last.
bool TestWholeProgram::mainStateIs(const char* mode) const
{
    static const QString to = QStringLiteral("activateZyrMainstate() to MainStatemachine::");
    for (int i = m_ui->lineCount() - 1; i >= 0; --i) {
        const QString& line = m_ui->lines().at(i);
        const int at = line.indexOf(to);
        if (at >= 0)
            return line.mid(at + to.size()).startsWith(QLatin1String(mode));
    }
    return false;
}

// A tile of the settings main menu opened from a grinding mode or from the main menu. The
// menu keeps its centred tile while its pages open and close; entered afresh, settings mode
// centres the first tile, SERVICE. The tiles are 160 wide and 10 apart, and a swipe of two
// tiles is the most a finger makes across the screen.
bool TestWholeProgram::openSettingsTile(int tile)
{
    const bool inMenu = mainStateIs("ZYR_SETTINGS_MODE") && m_centredTile >= 0;
    if (!inMenu || qAbs(tile - m_centredTile) > 1) {
        if (mainStateIs("ZYR_SETTINGS_MODE") && !toMode(Screen::ClassicMark, "ZYR_CLASSIC_MODE"))
            return false;
        if (!toMode(Screen::SettingsMark, "ZYR_SETTINGS_MODE"))
            return false;
        m_centredTile = 0;
        while (tile - m_centredTile > 1) {
            if (!screenChangedBy(swipe(400, 180, 60, 180, true)))
                return false;
            m_centredTile = std::min(m_centredTile + 2, 4);
        }
    }
    return tappedOn(tile == m_centredTile      ? Screen::CentreTile
                        : tile > m_centredTile ? Screen::RightTile
                                               : Screen::LeftTile);
}

// USER MGMT, "Login", "Store Owner" and the owner's PIN on the wheels; back on the main menu.
bool TestWholeProgram::loginAsStoreOwner()
{
    if (!openSettingsTile(3) || !tappedOn(Screen::FirstRow) || !tappedOn(Screen::FirstRow))
        return false;
    const QString pin = storedSettings().value(QStringLiteral("userPinForOwner")).toString();
    if (pin.size() != 4)
        return false;
    // The wheels start at 0.
    for (int wheel = 0; wheel < 4; ++wheel) {
        for (int turn = 0; turn < pin.at(wheel).digitValue(); ++turn) {
            if (!tappedOn(Screen::pinWheelUp(wheel)))
                return false;
        }
    }
    // The right PIN shows for a second, then the login page returns: a busy machine may draw
    // the two as one picture, so the road waits for the PIN's wheels to go.
    if (!tapAt(Screen::RightButton)
        || !QTest::qWaitFor([] { return probeAnswer(QStringLiteral("?shown pinWheel0")) == QLatin1String("no"); },
                            Soon))
        return false;
    m_shown = settledScreen();
    m_storeOwner = !m_shown.isNull() && tappedOn(Screen::CloseButton);
    return m_storeOwner;
}

// The settings menu with a finger: the System page as it opens to anyone, then, logged in
// as the store owner, the Wi-Fi switched on and its pages with what the board reports: the
// network name, the password editor and the address.
void TestWholeProgram::wifiPagesThroughScreen()
{
    REQUIRE_SCREEN();
    QVERIFY(openSettingsTile(1)); // SYSTEM
    QVERIFY(saveScreenshot(QStringLiteral("settings-menu-page")));
    QVERIFY(tappedOn(Screen::CloseButton));

    QVERIFY(loginAsStoreOwner());
    QVERIFY(openSettingsTile(1));
    QVERIFY(tappedOn(Screen::FirstRow)); // Wifi Settings
    QVERIFY(tappedOn(Screen::FirstRow)); // the WiFi switch: the access point
    QTRY_COMPARE_WITH_TIMEOUT(simState().value(QStringLiteral("wifi")).toObject().value(QStringLiteral("mode")).toInt(),
                              1, Soon);
    QTRY_COMPARE_WITH_TIMEOUT(storedSettings().value(QStringLiteral("wifiMode")).toInt(), 1, Soon);
    m_shown = settledScreen();
    QVERIFY(!m_shown.isNull());

    QVERIFY(tappedOn(Screen::SecondRow));
    QVERIFY(saveScreenshot(QStringLiteral("settings-wifi-ssid")));
    QVERIFY(tappedOn(Screen::PreviousButton));
    QVERIFY(tappedOn(Screen::ThirdRow));
    QVERIFY(saveScreenshot(QStringLiteral("settings-wifi-password")));
    QVERIFY(tappedOn(Screen::PreviousButton));

    // The address is the list's fourth row: at its end.
    QVERIFY(swipedToEnd(280, 100));
    QVERIFY(tappedOn(Screen::FourthRowAtEnd));
    QVERIFY(saveScreenshot(QStringLiteral("settings-wifi-ip")));
    QVERIFY(tappedOn(Screen::CloseButton));
}

// The grinder's first start done as the screens store it: straight to classic mode.
void TestWholeProgram::firstStartDoneInFile()
{
    REQUIRE_SCREEN();
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    QVERIFY(restartWithStoredSettings(
        { { QStringLiteral("systemSetupDone"), true }, { QStringLiteral("initialSetupDone"), true } }));
    QVERIFY(!m_ui->has(QStringLiteral("System setup not done yet")));
    QVERIFY(!m_ui->has(QStringLiteral("Initial setup not done yet")));
    m_shown = settledScreen();
    QVERIFY(!m_shown.isNull());
}

// The longest settings list, Customize, swiped up by a finger that rests before it lets go:
// the list stays where the finger left it, mid-way, with rows above and below.
void TestWholeProgram::settingsListScrolledThroughScreen()
{
    REQUIRE_SCREEN();
    QVERIFY(openSettingsTile(2)); // CUSTOMIZE
    QVERIFY(saveScreenshot(QStringLiteral("road-settings-customize")));
    QVERIFY(screenChangedBy(swipe(240, 290, 240, 130, true)));
    QVERIFY(saveScreenshot(QStringLiteral("road-settings-customize-scrolled")));
    QVERIFY(tappedOn(Screen::CloseButton));
}

// The System list at its end and its "Grindername" row: the name editor's wheels with the
// grinder's name, as the store owner sees them.
void TestWholeProgram::grinderNameEditorThroughScreen()
{
    REQUIRE_SCREEN();
    QVERIFY(!m_ui->has(QStringLiteral("MainStatemachine: automatic logout")));
    QVERIFY(m_storeOwner || loginAsStoreOwner());
    QVERIFY(openSettingsTile(1)); // SYSTEM
    QVERIFY(swipedToEnd(280, 100));
    QVERIFY(saveScreenshot(QStringLiteral("road-settings-system-end")));
    QVERIFY(tappedOn(Screen::SixthRowOfSevenAtEnd)); // Grindername
    QVERIFY(saveScreenshot(QStringLiteral("road-settings-grindername")));
    QVERIFY(tappedOn(Screen::CloseButton));
}

// The factory name is longer than the editor's fifteen positions. Opened and confirmed
// unchanged, it stays whole in the settings file and as the access point's name on the board.
void TestWholeProgram::grinderNameConfirmedUnchangedThroughScreen()
{
    REQUIRE_SCREEN();
    const QString name = storedSettings().value(QStringLiteral("grinderName")).toString();
    QVERIFY2(name.startsWith(QStringLiteral("QO-Sivra-")) && name.size() > 15, qPrintable(name));
    const auto boardWifi = [this] { return simState().value(QStringLiteral("wifi")).toObject(); };
    QTRY_COMPARE_WITH_TIMEOUT(boardWifi().value(QStringLiteral("apSsid")).toString(), name, Soon);
    const int configs = boardWifi().value(QStringLiteral("configCount")).toInt();

    QVERIFY(openSettingsTile(1)); // SYSTEM
    QVERIFY(swipedToEnd(280, 100));
    QVERIFY(tappedOn(Screen::SixthRowOfSevenAtEnd)); // Grindername
    QVERIFY(tappedOn(Screen::RightButton));          // OK: the confirm screen
    QVERIFY(saveScreenshot(QStringLiteral("road-settings-grindername-confirm")));
    const int mark = m_ui->lineCount();
    QVERIFY(xdotool({ QStringLiteral("mousemove"), QString::number(Screen::PromptConfirm.x()),
                      QString::number(Screen::PromptConfirm.y()), QStringLiteral("mousedown"), QStringLiteral("1") }));
    const bool saved = QTest::qWaitFor(
        [&] { return m_ui->has(QStringLiteral("SettingsSerializer::saveSettings() called!"), mark); }, Soon);
    QVERIFY(xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") }));
    QVERIFY2(saved, qPrintable(m_ui->tail()));
    m_shown = settledScreen();
    QVERIFY(!m_shown.isNull());

    QCOMPARE(storedSettings().value(QStringLiteral("grinderName")).toString(), name);
    QCOMPARE(boardWifi().value(QStringLiteral("apSsid")).toString(), name);
    QCOMPARE(boardWifi().value(QStringLiteral("configCount")).toInt(), configs);
    QVERIFY(tappedOn(Screen::CloseButton));
}

// Library mode asks for a purge first (its first bean grinds far finer than the discs
// stand), which is declined; a hold on the bean's name opens its editor at the name.
void TestWholeProgram::beanNameEditorThroughScreen()
{
    REQUIRE_SCREEN();
    int mark = m_ui->lineCount();
    QVERIFY(toMode(Screen::LibraryMark, "ZYR_LIBRARY_MODE"));
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("AgsaMotionScheduler::setAgsaPurgeState() Required"), mark),
                             Soon);
    m_shown = settledScreen();
    QVERIFY(!m_shown.isNull());
    mark = m_ui->lineCount();
    QVERIFY(tapAt(Screen::PurgeCancel));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_ui->has(QStringLiteral("activateZyrMainstate() to MainStatemachine::ZYR_LIBRARY_MODE"), mark), Soon);
    m_shown = settledScreen();
    QVERIFY(!m_shown.isNull());

    mark = m_ui->lineCount();
    QVERIFY(xdotool({ QStringLiteral("mousemove"), QString::number(Screen::BeanName.x()),
                      QString::number(Screen::BeanName.y()), QStringLiteral("mousedown"), QStringLiteral("1") }));
    const bool opened = QTest::qWaitFor([&] { return m_ui->has(QStringLiteral("Show overlay"), mark); }, Soon);
    QVERIFY(xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") }));
    QVERIFY(opened);
    QVERIFY(screenChangedBy(true));
    QVERIFY(saveScreenshot(QStringLiteral("road-library-bean-name")));
    mark = m_ui->lineCount();
    QVERIFY(tapAt(Screen::CloseButton));
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("Close overlay"), mark), Soon);
    m_shown = settledScreen();
    QVERIFY(!m_shown.isNull());
}

// A fault of the board's fine disc-distance sensor raises its notification: the pop-up is
// acknowledged, and the notification centre of the Info menu shows it and its details.
void TestWholeProgram::notificationDetailsThroughScreen()
{
    REQUIRE_SCREEN();
    const int mark = m_ui->lineCount();
    QCOMPARE(simCommand(QStringLiteral("ddd-break fine on")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_ui->has(QStringLiteral("Notification::Notification: create ID SqliteNotificationType_DDD2_FAILED"), mark),
        Soon);
    QVERIFY(screenChangedBy(true));
    QVERIFY(saveScreenshot(QStringLiteral("road-notification")));
    QVERIFY(tappedOn(Screen::PromptConfirm));

    QVERIFY(openSettingsTile(4));         // INFO
    QVERIFY(tappedOn(Screen::SecondRow)); // Notifications
    QVERIFY(saveScreenshot(QStringLiteral("road-notification-centre")));
    QVERIFY(tappedOn(Screen::FirstNotification));
    QVERIFY(saveScreenshot(QStringLiteral("road-notification-detail")));
    QVERIFY(swipedToEnd(280, 100));
    QVERIFY(saveScreenshot(QStringLiteral("road-notification-detail-end")));
    QVERIFY(tappedOn(Screen::CloseButton));

    QCOMPARE(simCommand(QStringLiteral("ddd-break fine off")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_ui->has(QStringLiteral("NotificationCenter::removeNotification() SqliteNotificationType_DDD2_FAILED"), mark),
        Soon);
}

// A failed disc-distance sensor leaves no reading: the classic page shows the fault where
// the disc distance stands, as the system setup does.
void TestWholeProgram::classicPageWithFailedSensorThroughScreen()
{
    REQUIRE_SCREEN();
    int mark = m_ui->lineCount();
    QCOMPARE(simCommand(QStringLiteral("ddd-break fine on")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_ui->has(QStringLiteral("Notification::Notification: create ID SqliteNotificationType_DDD2_FAILED"), mark),
        Soon);
    QVERIFY(screenChangedBy(true));
    QVERIFY(tappedOn(Screen::PromptConfirm));
    QVERIFY(toMode(Screen::ClassicMark, "ZYR_CLASSIC_MODE"));
    QVERIFY(saveScreenshot(QStringLiteral("road-classic-ddd-failed")));

    mark = m_ui->lineCount();
    QCOMPARE(simCommand(QStringLiteral("ddd-break fine off")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_ui->has(QStringLiteral("NotificationCenter::removeNotification() SqliteNotificationType_DDD2_FAILED"), mark),
        Soon);
}

// The board runs another firmware than the package carries: the start-up check sends the
// package's image, the board runs it, and the program goes on to its mode.
void TestWholeProgram::espFirmwareDifferenceUpdatedAtStartUp()
{
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    QVERIFY(stopUi());
    const QString packaged = simState().value(QStringLiteral("firmware")).toString();
    QVERIFY(!packaged.isEmpty());
    QCOMPARE(simCommand(QStringLiteral("firmware 0.0.1-1")), QStringLiteral("ok"));

    QVERIFY(startUi());
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("startEspSwUpdate: start firmware file")), Soon);
    QTRY_COMPARE_WITH_TIMEOUT(simState().value(QStringLiteral("firmware")).toString(), packaged, 40000);
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), 40000);
}

void TestWholeProgram::sigtermEndsCleanly()
{
    const int mark = m_ui->lineCount();
    QVERIFY(stopUi());
    QCOMPARE(m_ui->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_ui->process().exitCode(), 0);
    QVERIFY(m_ui->has(QStringLiteral("quit the application by signal  15")));
    QVERIFY(!m_ui->lines().isEmpty());
    QCOMPARE(m_ui->lines().last(), QStringLiteral("(I) Exit UI!"));
    // Going down is no fault: no notification is raised (it would reach the database with
    // the next start's first flush).
    QVERIFY(!m_ui->has(QStringLiteral("Notification::Notification: create ID"), mark));
    // The board stays up for the next program.
    QCOMPARE(m_sim->process().state(), QProcess::Running);
}

void TestWholeProgram::restartFindsSettingsAndDatabase()
{
    if (m_ui->process().state() != QProcess::NotRunning)
        QVERIFY(stopUi());
    QVERIFY(startUi());
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("SettingsSerializer::loadSettings() successful")), Soon);
    QVERIFY(m_ui->has(QStringLiteral("migrateDatabaseScheme(): no update required")));
    QVERIFY(!m_ui->has(QStringLiteral("fingerprint doesn't match")));
    QVERIFY(!m_ui->has(QStringLiteral("SqliteNotificationType_LOAD_SETTINGS_FAILED")));
    QVERIFY(!m_ui->has(QStringLiteral("SqliteNotificationType_DB_CREATE_NEW_SCHEME")));
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("EspProtocolStack::delayedAliveChanged()")), Soon);
    QVERIFY(stopUi());
    QCOMPARE(m_ui->process().exitCode(), 0);
    QCOMPARE(m_ui->lines().last(), QStringLiteral("(I) Exit UI!"));
}

// ---------------------------------------------------------------------------------------
// Updates

QJsonObject TestWholeProgram::postJson(const QJsonObject& request)
{
    const QString out = m_root->file(QStringLiteral("/tmp/curl-json.out"));
    if (curl(QStringLiteral("/json"),
             { QStringLiteral("--data-binary"), QString::fromUtf8(QJsonDocument(request).toJson()) }, out)
        != 200)
        return {};
    return QJsonDocument::fromJson(readFile(out)).object();
}

// A press of the simulated button starts a grind, a second one stops it.
bool TestWholeProgram::grindStarts()
{
    const int mark = m_ui->lineCount();
    const auto released = [this] { return !simState().value(QStringLiteral("buttonPressed")).toBool(true); };
    return simCommand(QStringLiteral("click")) == QLatin1String("ok")
        && QTest::qWaitFor([&] { return m_ui->has(QStringLiteral("MOT_RUN= true"), mark); }, Soon)
        && QTest::qWaitFor(released, Soon) && simCommand(QStringLiteral("click")) == QLatin1String("ok")
        && QTest::qWaitFor([&] { return m_ui->has(QStringLiteral("GrindController::setGrindRunning() false"), mark); },
                           Soon);
}

bool TestWholeProgram::startWsServer()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return false;
    m_wsPort = probe.serverPort();
    probe.close();
    m_ws.reset(new Child(QStringLiteral("ZyrWsServer")));
    m_ws->process().setProcessEnvironment(m_env);
    // Repeats enough to wait out a held client and a restart of ZyrUi.
    m_ws->process().start(QStringLiteral(ZYRWSSERVER_PATH),
                          { QStringLiteral("-d"), QStringLiteral("/storage"), QStringLiteral("-p"),
                            QString::number(m_wsPort), QStringLiteral("-r"), QStringLiteral("1000"),
                            QStringLiteral("-z"), QStringLiteral("-D"), QStringLiteral("2") });
    return m_ws->process().waitForStarted(Soon)
        && QTest::qWaitFor([this] { return m_ws->has(QStringLiteral("create(): Successful")); }, Soon);
}

// The WebSocket client of the tests; with a hold file it stops after 100 kB until that
// file exists (and says so by creating <hold file>.held).
void TestWholeProgram::startWsClient(QProcess& client, const QString& source, const QString& name,
                                     const QString& holdFile)
{
    QStringList arguments{ QStringLiteral(WS_CLIENT_SCRIPT),
                           QStringLiteral("--url"),
                           QStringLiteral("ws://127.0.0.1:%1").arg(m_wsPort),
                           QStringLiteral("--file"),
                           source,
                           QStringLiteral("--name"),
                           name,
                           QStringLiteral("--timeout"),
                           QStringLiteral("90") };
    if (!holdFile.isEmpty())
        arguments << QStringLiteral("--hold-after") << QStringLiteral("100000") << QStringLiteral("--hold-file")
                  << holdFile;
    client.start(QStringLiteral("/usr/bin/python3"), arguments);
}

// A package of distinct bytes in /tmp, to upload; its path.
QString TestWholeProgram::writePackageSource(const QString& name, int size, QByteArray* content)
{
    QByteArray package(size, '\0');
    for (int i = 0; i < package.size(); ++i)
        package[i] = char((i * 13 + size) % 251);
    const QString source = m_root->file(QStringLiteral("/tmp/") + name);
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || file.write(package) != size)
        return QString();
    if (content)
        *content = package;
    return source;
}

QJsonObject TestWholeProgram::wsClientResult(QProcess& client)
{
    if (!QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; }, 3 * Soon)) {
        client.kill();
        client.waitForFinished();
        return {};
    }
    return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
}

void TestWholeProgram::failedUpdateStartGivesGrinderBack_data()
{
    QTest::addColumn<QString>("swupdate"); // stub body; the start script goes to $S
    QTest::addColumn<QString>("answer");
    QTest::newRow("swupdate fails") << "exit 1"
                                    << "Cannot extract start script, reason swupdate exit code 1";
    QTest::newRow("swupdate hangs") << "exec sleep 60"
                                    << "Cannot extract start script, reason Process operation timed out";
    QTest::newRow("no start script") << "exit 0"
                                     << "Start script not found after extract!";
}

// Any client on the Wi-Fi can start an update that fails: within seconds the grinder is back
// in its mode and grinds, with the failed upload's notification.
void TestWholeProgram::failedUpdateStartGivesGrinderBack()
{
    QFETCH(QString, swupdate);
    QFETCH(QString, answer);
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    QVERIFY(QFile(m_root->file(QStringLiteral("/storage/broken.swu"))).open(QIODevice::WriteOnly));
    m_root->installStub(QStringLiteral("swupdate"), swupdate);
    const int mark = m_ui->lineCount();
    const QJsonObject reply = postJson({ { QStringLiteral("msgType"), QStringLiteral("StartFirmwareUpdate") },
                                         { QStringLiteral("swuFile"), QStringLiteral("broken.swu") } });
    QCOMPARE(reply.value(QStringLiteral("success")), QJsonValue(false));
    QCOMPARE(reply.value(QStringLiteral("data")).toString(), answer);
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("Notification::Notification: create ID "
                                                      "SqliteNotificationType_SW_UPDATE_UPLOAD_FAILED"),
                                       mark),
                             Soon);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_ui->has(QStringLiteral("MainStatemachine::activateZyrMainstate() to MainStatemachine::ZYR_CLASSIC_MODE"),
                  mark),
        Soon);
    QVERIFY(grindStarts());
    QFile::remove(m_root->file(QStringLiteral("/storage/broken.swu")));
}

// A failed WebSocket upload, then the package through the tunnel and StartFirmwareUpdate:
// the installation runs to its reboot.
void TestWholeProgram::installAfterFailedUpload()
{
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    QVERIFY(startWsServer());
    const QString source = writePackageSource(QStringLiteral("package.src"), 300000);
    QVERIFY(!source.isEmpty());

    QProcess failing;
    failing.start(QStringLiteral("/usr/bin/python3"),
                  { QStringLiteral(WS_CLIENT_SCRIPT), QStringLiteral("--url"),
                    QStringLiteral("ws://127.0.0.1:%1").arg(m_wsPort), QStringLiteral("--file"), source,
                    QStringLiteral("--name"), QStringLiteral("failing.swu"), QStringLiteral("--error-after"),
                    QStringLiteral("100000") });
    const QJsonObject failed = wsClientResult(failing);
    QCOMPARE(failed.value(QStringLiteral("stops")).toArray().first().toObject().value(QStringLiteral("Success")),
             QJsonValue(false));
    // Whether ZyrUi saw the upload at all or only its end, the file is back at IDLE.
    const auto stateInFile = [this] {
        return QJsonDocument::fromJson(readFile(m_root->file(QStringLiteral("/storage/SoftwareUpdateState.json"))))
            .object()
            .value(QStringLiteral("State"))
            .toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(stateInFile(), QStringLiteral("IDLE"), Soon);

    const QString out = m_root->file(QStringLiteral("/tmp/curl.out"));
    QCOMPARE(curl(QStringLiteral("/upload/package.swu"), { QStringLiteral("-T"), source }, out), 200);
    // The package's script plays the installation; its root file system is the one there.
    const QString nominal = m_root->file(QStringLiteral("/storage/rootfs_version"));
    const QByteArray nominalBefore = readFile(nominal);
    m_root->installStub(QStringLiteral("swupdate"),
                        QStringLiteral("S='%1'\nprintf '#!/bin/sh\\n' > \"$S\"; chmod 755 \"$S\"")
                            .arg(m_root->file(QStringLiteral("/tmp/start_update.sh"))));
    // Each state stays until ZyrUi has taken it, as a real step lasts long enough: the states
    // its log names as taken go to the script, a line each.
    const QString taken = m_root->file(QStringLiteral("/tmp/steps-taken"));
    QFile::remove(taken);
    m_root->installStub(
        QStringLiteral("start_update.sh"),
        QStringLiteral("export SWUPDATE_WRITER='%1' ROOTFS_VERSION='e2e' STEP_TAKEN='%3'\nexec sh '%2' \"$@\"")
            .arg(QStringLiteral(SWUPDATE_WRITER), QStringLiteral(FAKE_START_UPDATE), taken));
    const int mark = m_ui->lineCount();
    int scanned = mark;
    const QString takenLine = QStringLiteral("processSwUpdateState() SwUpdateController::SWUPDATE_");
    // Gone with this function, and with it the connection.
    QObject relay;
    connect(&m_ui->process(), &QProcess::readyRead, &relay, [&] {
        m_ui->collect();
        QFile file(taken);
        if (!file.open(QIODevice::Append))
            return;
        for (; scanned < m_ui->lineCount(); ++scanned) {
            const QString& line = m_ui->lines().at(scanned);
            const int at = line.indexOf(takenLine);
            if (at >= 0)
                file.write(line.mid(at + takenLine.size()).trimmed().toUtf8() + '\n');
        }
    });
    const QJsonObject reply = postJson({ { QStringLiteral("msgType"), QStringLiteral("StartFirmwareUpdate") },
                                         { QStringLiteral("swuFile"), QStringLiteral("package.swu") } });
    QCOMPARE(reply.value(QStringLiteral("data")).toString(), QStringLiteral("Firmware update successfully started!"));
    QTRY_VERIFY_WITH_TIMEOUT(m_root->calls().contains(QStringLiteral("reboot")), Soon);
    for (const char* state : { "SWUPDATE_UPLOAD_COMPLETED", "SWUPDATE_EVALUATE_PACKAGE", "SWUPDATE_UNPACK_ROOTFS",
                               "SWUPDATE_UNPACK_APPLICATION", "SWUPDATE_REBOOT" })
        QVERIFY2(m_ui->has(QStringLiteral("processSwUpdateState() SwUpdateController::") + QLatin1String(state), mark),
                 state);
    QVERIFY(!m_ui->has(QStringLiteral("Illegal state transition"), mark));

    // The reboot of a PC run is a stub: the program is started again on a plain state.
    QVERIFY(stopUi());
    QFile::remove(m_root->file(QStringLiteral("/storage/package.swu")));
    QVERIFY(startOnPlainState(nominal, nominalBefore));
}

// StartFirmwareUpdate on a package the upload server is still writing is refused; the
// upload completes.
void TestWholeProgram::packageBeingUploadedIsNotInstalled()
{
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    if (!m_ws)
        QVERIFY(startWsServer());
    QByteArray package;
    const QString source = writePackageSource(QStringLiteral("same.src"), 400000, &package);
    QVERIFY(!source.isEmpty());
    m_root->installStub(QStringLiteral("swupdate"), QStringLiteral("exit 0"));
    const int calls = m_root->calls().size();

    const QString hold = m_root->file(QStringLiteral("/tmp/same.hold"));
    QProcess client;
    startWsClient(client, source, QStringLiteral("same.swu"), hold);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hold + QStringLiteral(".held")), Soon);
    const QJsonObject reply = postJson({ { QStringLiteral("msgType"), QStringLiteral("StartFirmwareUpdate") },
                                         { QStringLiteral("swuFile"), QStringLiteral("same.swu") } });
    QCOMPARE(reply.value(QStringLiteral("success")), QJsonValue(false));
    QCOMPARE(m_root->calls().size(), calls);
    QVERIFY(QFile(hold).open(QIODevice::WriteOnly));
    const QJsonObject result = wsClientResult(client);
    QCOMPARE(result.value(QStringLiteral("stops")).toArray().first().toObject().value(QStringLiteral("Success")),
             QJsonValue(true));
    QCOMPARE(readFile(m_root->file(QStringLiteral("/storage/same.swu"))), package);
    QTRY_COMPARE_WITH_TIMEOUT(
        QJsonDocument::fromJson(readFile(m_root->file(QStringLiteral("/storage/SoftwareUpdateState.json"))))
            .object()
            .value(QStringLiteral("State"))
            .toString(),
        QStringLiteral("UPLOAD_COMPLETED"), Soon);
}

QJsonObject TestWholeProgram::floodStats()
{
    return QJsonDocument::fromJson(simCommand(QStringLiteral("flood-stats")).toUtf8()).object();
}

void TestWholeProgram::webFloodDuringGrind_data()
{
    QTest::addColumn<int>("perSecond");
    QTest::newRow("50/s") << 50;
    QTest::newRow("200/s") << 200;
    QTest::newRow("1000/s") << 1000;
}

// Web clients ask for more than the line can carry (each answer is about 2 KB, the line
// carries 92 KB/s) while a grind starts and stops. The program's full line is no lost
// board: the links and the grind go on, every request is answered, answered busy, or
// refused by the program before its Ack (never acknowledged and then left unanswered), and
// memory stays flat. ZYR_FLOOD_SECONDS sets the flood's length (30 s on the desk).
void TestWholeProgram::webFloodDuringGrind()
{
    QFETCH(int, perSecond);
    const int seconds = qMax(3, qEnvironmentVariableIntValue("ZYR_FLOOD_SECONDS"));
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    QCOMPARE(simCommand(QStringLiteral("pace on")), QStringLiteral("ok"));
    const QJsonObject warmUp{ { QStringLiteral("msgType"), QStringLiteral("RequestEventTypes") },
                              { QStringLiteral("page"), 0 } };
    QVERIFY(postJson(warmUp).value(QStringLiteral("success")).toBool());

    const int mark = m_ui->lineCount();
    const qint64 pid = m_ui->process().processId();
    const qint64 before = procStatusKiB(QString::number(pid), "VmRSS:");
    QVERIFY(before > 0);
    const QJsonObject start = floodStats();
    QCOMPARE(simCommand(QStringLiteral("flood %1 %2").arg(perSecond).arg(seconds)), QStringLiteral("ok"));
    QElapsedTimer flood;
    flood.start();

    // A grind starts a third into the flood and is stopped with the button at two thirds.
    QTest::qWait(seconds * 1000 / 3);
    QCOMPARE(simCommand(QStringLiteral("click")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("MOT_RUN= true"), mark), Soon);
    QTRY_VERIFY_WITH_TIMEOUT(!simState().value(QStringLiteral("buttonPressed")).toBool(true), Soon);
    QTest::qWait(qMax(0, int(seconds * 2000 / 3 - flood.elapsed())));
    QCOMPARE(simCommand(QStringLiteral("click")), QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("GrindController::setGrindRunning() false"), mark), Soon);

    QTRY_VERIFY_WITH_TIMEOUT(!floodStats().value(QStringLiteral("running")).toBool(true), seconds * 1000 + Soon);
    const qint64 after = procStatusKiB(QString::number(pid), "VmRSS:");
    // Every request sent has come back, answered or refused, or was dropped and is over its time.
    QTRY_VERIFY_WITH_TIMEOUT(floodStats().value(QStringLiteral("pending")).toInt(-1) == 0, Soon);
    QCOMPARE(simCommand(QStringLiteral("pace off")), QStringLiteral("ok"));

    const QJsonObject stats = floodStats();
    const auto delta = [&](const char* key) {
        return stats.value(QLatin1String(key)).toDouble() - start.value(QLatin1String(key)).toDouble();
    };
    qInfo().noquote() << perSecond << "requests/s:" << QJsonDocument(stats).toJson(QJsonDocument::Compact) << "RSS"
                      << before << "->" << after << "kB";
    QVERIFY(delta("sent") > 0);
    QCOMPARE(delta("answered") + delta("busy") + delta("unanswered"), delta("sent"));
    // What is left without an answer was refused before its Ack, each sending of it.
    QCOMPARE(delta("acknowledgedUnanswered"), 0.0);
    QVERIFY(delta("nacks") >= delta("unanswered"));
    // The line carries answers all along, not only refusals.
    QVERIFY(delta("answered") >= qMin(delta("sent"), double(seconds)));
    // Only the program refuses a request, and says so once the run of refusals is over (a
    // run that began in an earlier row is counted whole).
    const QRegularExpression ended(QStringLiteral("accepting requests again, (\\d+) answered busy, (\\d+) refused"));
    const auto droppedLogged = [&] {
        int dropped = 0;
        for (int i = mark; i < m_ui->lineCount(); ++i) {
            const QRegularExpressionMatch match = ended.match(m_ui->lines().at(i));
            dropped += match.hasMatch() ? match.captured(2).toInt() : 0;
        }
        return dropped;
    };
    QTRY_VERIFY_WITH_TIMEOUT(droppedLogged() >= delta("unanswered"), Soon);

    // The full line is backpressure; neither link is lost, and the grind ended as asked.
    for (const char* fault : { "device lost", "EspProtocolStack::setAlive() died", "MCU died!",
                               "stop grind due to lost alive", "grinding stop command failed!", "STOP_GRIND_FAILED",
                               "MCU_FAULT_INCONSISTENT_MOTOR_ACTUATION", "ESP_INTERFACE_FAILED" })
        QVERIFY2(!m_ui->has(QLatin1String(fault), mark), fault);
    QVERIFY2(after - before < 5 * 1024, qPrintable(QStringLiteral("RSS %1 -> %2 kB").arg(before).arg(after)));
}

// ZyrUi killed and started again while the upload server writes a package: the start-up's
// cleaning leaves the package being written, and the upload ends with the whole file.
void TestWholeProgram::restartDuringUploadKeepsPackage()
{
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    if (!m_ws)
        QVERIFY(startWsServer());
    const QString source = writePackageSource(QStringLiteral("restart.src"), 400000);
    QVERIFY(!source.isEmpty());

    const QString hold = m_root->file(QStringLiteral("/tmp/restart.hold"));
    QProcess client;
    startWsClient(client, source, QStringLiteral("restart.swu"), hold);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(hold + QStringLiteral(".held")), Soon);
    ::kill(pid_t(m_ui->process().processId()), SIGKILL);
    QVERIFY(m_ui->finished(Soon));
    QVERIFY(startUi());
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    QVERIFY(QFile::exists(m_root->file(QStringLiteral("/storage/restart.swu"))));
    QVERIFY(QFile(hold).open(QIODevice::WriteOnly));
    const QJsonObject result = wsClientResult(client);
    const QJsonObject stop = result.value(QStringLiteral("stops")).toArray().first().toObject();
    // Either the upload failed and says so, or the package is whole: never success over a
    // removed file.
    if (stop.value(QStringLiteral("Success")).toBool()) {
        QProcess cmp;
        cmp.start(QStandardPaths::findExecutable(QStringLiteral("cmp")),
                  { source, m_root->file(QStringLiteral("/storage/restart.swu")) });
        QVERIFY(cmp.waitForFinished(Soon));
        QCOMPARE(cmp.exitCode(), 0);
    } else {
        QVERIFY(!stop.value(QStringLiteral("Reason")).toString().isEmpty());
    }
}

// The program is killed while the package's script checks the package and is started
// again while the script runs on: the script's installation is followed, never checked
// over. Its package stays whole, no upload or second start goes beside it, its reboot is
// made, and the next start rolls the failing root file system back.
void TestWholeProgram::installationOutlivesKilledProgram()
{
    QTRY_VERIFY_WITH_TIMEOUT(startUpDone(), Soon);
    QByteArray package;
    const QString source = writePackageSource(QStringLiteral("outlive.src"), 300000, &package);
    QVERIFY(!source.isEmpty());
    const QString packagePath = m_root->file(QStringLiteral("/storage/outlive.swu"));
    QVERIFY(QFile::copy(source, packagePath));
    const QString nominal = m_root->file(QStringLiteral("/storage/rootfs_version"));
    const QByteArray nominalBefore = readFile(nominal);
    // The script takes each next step once a line comes through this pipe: a step of minutes
    // on the grinder.
    const QString go = m_root->file(QStringLiteral("/tmp/outlive.go"));
    QVERIFY(::mkfifo(QFile::encodeName(go).constData(), 0600) == 0);
    const QString compared = m_root->file(QStringLiteral("/tmp/outlive.cmp"));
    m_root->installStub(QStringLiteral("swupdate"),
                        QStringLiteral("S='%1'\nprintf '#!/bin/sh\\n' > \"$S\"; chmod 755 \"$S\"")
                            .arg(m_root->file(QStringLiteral("/tmp/start_update.sh"))));
    m_root->installStub(QStringLiteral("start_update.sh"),
                        QStringLiteral("W='%1'; S=\"$ZYR_ROOT/storage/SoftwareUpdateState.json\"\n"
                                       "\"$W\" \"$S\" Update EVALUATE_PACKAGE\n"
                                       "read line < '%2'\n"
                                       "\"$W\" \"$S\" Update UNPACK_ROOTFS\n"
                                       "echo 'Welcome to QAL_ZYR.7-release-ffff x' > '%5'\n"
                                       "read line < '%2'\n"
                                       "\"$W\" \"$S\" Update UNPACK_APPLICATION\n"
                                       "read line < '%2'\n"
                                       "cmp -s \"$2\" '%3'; echo $? > '%4'\n"
                                       "\"$W\" \"$S\" Update REBOOT")
                            .arg(QStringLiteral(SWUPDATE_WRITER), go, source, compared, nominal));
    const auto startUpdate = [this] {
        return postJson({ { QStringLiteral("msgType"), QStringLiteral("StartFirmwareUpdate") },
                          { QStringLiteral("swuFile"), QStringLiteral("outlive.swu") } });
    };
    const int reboots = m_root->calls().count(QStringLiteral("reboot"));
    const int rollbacks = m_root->calls().count(QStringLiteral("rollback rootfs"));
    QCOMPARE(startUpdate().value(QStringLiteral("data")).toString(),
             QStringLiteral("Firmware update successfully started!"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_ui->has(QStringLiteral("processSwUpdateState() SwUpdateController::SWUPDATE_EVALUATE_PACKAGE")), Soon);

    ::kill(pid_t(m_ui->process().processId()), SIGKILL);
    QVERIFY(m_ui->finished(Soon));
    QVERIFY(startUi());
    // Both links up: a start that checks would have begun by now.
    QTRY_VERIFY_WITH_TIMEOUT(m_ui->has(QStringLiteral("EspProtocolStack::delayedAliveChanged()"))
                                 && m_ui->has(QStringLiteral("McuDriver::updateMcuAlive() MCU alive!")),
                             Soon);
    QCOMPARE(readFile(packagePath), package);
    QVERIFY(!m_ui->has(QStringLiteral("processSwUpdateState() SwUpdateController::SWUPDATE_STARTUP_CHECK")));
    const QString out = m_root->file(QStringLiteral("/tmp/curl.out"));
    QVERIFY(curl(QStringLiteral("/upload/beside.swu"), { QStringLiteral("-T"), source }, out) != 200);
    QVERIFY(readFile(m_root->file(QStringLiteral("/storage/beside.swu"))) != package);
    QCOMPARE(startUpdate().value(QStringLiteral("success")), QJsonValue(false));
    QCOMPARE(readFile(packagePath), package);

    const auto nextStep = [&go] {
        QFile pipe(go);
        return pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && pipe.write("go\n") == 3;
    };
    for (const char* state : { "SWUPDATE_UNPACK_ROOTFS", "SWUPDATE_UNPACK_APPLICATION" }) {
        QVERIFY(nextStep());
        QTRY_VERIFY_WITH_TIMEOUT(
            m_ui->has(QStringLiteral("processSwUpdateState() SwUpdateController::") + QLatin1String(state)), Soon);
    }
    QVERIFY(nextStep());
    QTRY_COMPARE_WITH_TIMEOUT(m_root->calls().count(QStringLiteral("reboot")), reboots + 1, Soon);
    QCOMPARE(readFile(compared).trimmed(), QByteArray("0"));
    QCOMPARE(m_root->calls().count(QStringLiteral("rollback rootfs")), rollbacks);

    // The reboot of a PC run is a stub: the program is started again.
    QVERIFY(stopUi());
    QVERIFY(startUi());
    QTRY_COMPARE_WITH_TIMEOUT(m_root->calls().count(QStringLiteral("rollback rootfs")), rollbacks + 1, Soon);
    QTRY_COMPARE_WITH_TIMEOUT(m_root->calls().count(QStringLiteral("reboot")), reboots + 2, Soon);

    QVERIFY(stopUi());
    QFile::remove(go);
    QFile::remove(packagePath);
    QFile::remove(m_root->file(QStringLiteral("/storage/beside.swu")));
    QVERIFY(startOnPlainState(nominal, nominalBefore));
}

// The program, stopped after an installation, is started again with the nominal root file
// system as before it and no update state.
bool TestWholeProgram::startOnPlainState(const QString& nominal, const QByteArray& nominalBefore)
{
    QFile nominalFile(nominal);
    if (!nominalFile.open(QIODevice::WriteOnly) || nominalFile.write(nominalBefore) != nominalBefore.size())
        return false;
    nominalFile.close();
    QFile::remove(m_root->file(QStringLiteral("/storage/SoftwareUpdateState.json")));
    return startUi();
}

QTEST_MAIN(TestWholeProgram)
#include "tst_wholeprogram.moc"
