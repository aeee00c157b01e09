// The AGSA long-duration test on the simulated board: cycles, its CSV log, rotation,
// archives (checked with unzip) and the start parameters it refuses.
#include "AgsaTestSupport.h"

#include "AgsaLongDurationTest.h"
#include "PlatformRunner.h"

#include <QDir>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace AgsaTest;

namespace {

// Both directories are resolved below the rig's own root through root.file(), so the tests can
// empty them and count their files.
const QString LogDir = QStringLiteral("/log/DorvaQoSivraAgsaLdtLogs");
const QString ArchiveDir = QStringLiteral("/storage/DorvaQoSivraAgsaLdtLogs");

// Hands back only what the tool printed. Its exit status is not passed on, so a listing or log
// that could not be read shows up as missing text in the caller's checks.
QString unzip(const QStringList& arguments)
{
    const Runel::PlatformRunner::Result result = Runel::PlatformRunner::run(QStringLiteral("unzip"), arguments, 10000);
    return QString::fromUtf8(result.standardOutput);
}

} // namespace

// One rig is opened for the whole class and reset before each test, while the AgsaControl is built
// anew in init(). Most tests set the parameters through ldt(), start a run, wait for logArchived
// and then read the log back out of the zip, so the archive is the main evidence of what happened.
class TestAgsaLongDurationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void manualTestCycles();
    void refusedStarts_data();
    void refusedStarts();
    void rotationAndPruning();
    void interruptedLogsArchived_data();
    void interruptedLogsArchived();
    void leftoverLogsArchivedOneAtATime();
    void startStopLimits();
    void productionWindowSequence();
    void stepsTestReverses();
    void tenFailuresAbort();
    void testsInOneSecondKeepTheirLogs();

private:
    // Goes through m_agsa on every call, so it may be used only between init() and cleanup().
    AgsaLongDurationTest* ldt() { return m_agsa->longDurationTest(); }
    // The lines of the one archive under this name.
    QStringList archivedLines(const QString& zipPath);

    // The rig is declared before the control because members are destroyed in reverse order: the
    // control goes first, while the stepper and disc couple it works with still exist.
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<AgsaControl> m_agsa;
};

void TestAgsaLongDurationTest::initTestCase()
{
    QLoggingCategory::setFilterRules(
        QStringLiteral("zyr.systemio.info=false\nzyr.grinding.info=false\ndefault.info=false"));
    m_rig = std::make_unique<Rig>();
    QVERIFY(m_rig->open());
}

void TestAgsaLongDurationTest::init()
{
    // The start distance of 400 matters: which end a run visits first depends on it.
    QVERIFY(m_rig->reset(400.0));
    for (const QString& dir : { LogDir, ArchiveDir }) {
        // Emptied before the control is made, since a control archives the logs it finds when it
        // is created. Several tests also count files here or expect the directory to be empty.
        QDir(m_rig->root.file(dir)).removeRecursively();
        QVERIFY(QDir().mkpath(m_rig->root.file(dir)));
    }
    m_agsa = m_rig->makeAgsa();
    // Fast enough to keep the test short, fine enough to meet a target in one reading.
    m_agsa->setApproachFrequency(800);
    // The long-duration test steps on from these two inputs: new disc readings and the motor's
    // running state.
    QObject::connect(&m_rig->couple, &DddCouple::dddValueChanged, ldt(), &AgsaLongDurationTest::processDddValue);
    QObject::connect(m_rig->stepper(), &EspStepperMotorDriver::runningChanged, ldt(),
                     &AgsaLongDurationTest::processMotorRunningChanged);
}

void TestAgsaLongDurationTest::cleanup()
{
    // The pointer is still null when init() gave up at one of its checks. Otherwise a test may end
    // with a move under way, so the motion is stopped before the control is destroyed.
    if (m_agsa)
        m_agsa->stopAgsaControl();
    m_agsa.reset();
}

QStringList TestAgsaLongDurationTest::archivedLines(const QString& zipPath)
{
    // With -p, unzip writes the file contents to standard output. A log that ends in a newline
    // gives an empty string as the last element, which callers have to allow for.
    return unzip({ QStringLiteral("-p"), zipPath }).split(QLatin1Char('\n'));
}

// From 400 between 390 and 410, two cycles: first to the farther end, then alternately;
// the test ends after the second arrival at the start and its log is archived.
void TestAgsaLongDurationTest::manualTestCycles()
{
    // Setting one end past the other drags the other along (see startStopLimits()), but the second
    // call then puts it right, so either order ends at 390 and 410.
    ldt()->setManualStopDddValue(410);
    ldt()->setManualStartDddValue(390);
    ldt()->setManualCyclesNum(2);
    QSignalSpy running(ldt(), &AgsaLongDurationTest::runningChanged);
    QSignalSpy archived(ldt(), &AgsaLongDurationTest::logArchived);

    ldt()->startManualTest();
    QVERIFY(ldt()->isRunning());
    // The name is taken while the test runs, to compare it later with the archive's name and to
    // check that the CSV file is gone.
    const QString logName = QFileInfo(ldt()->logFilePath()).fileName();
    // The parts are the serial number, date, time and a two-digit file number. That number returns
    // without its leading zero as the last field of the log's second line.
    QVERIFY2(QRegularExpression(QStringLiteral("^DorvaQoSivraAgsaLdtLog_TEST01_\\d{8}_\\d{6}_01\\.csv$"))
                 .match(logName)
                 .hasMatch(),
             qPrintable(logName));
    // The log is packed after the run has ended, so this wait covers both. The signal carries the
    // zip path first and the success flag second.
    ZYR_TRY_VERIFY(archived.count() >= 1, 25000);
    QCOMPARE(archived.first().at(1).toBool(), true);
    QVERIFY(!ldt()->isRunning());
    QCOMPARE(running.first().first().toBool(), true);
    QCOMPARE(running.last().first().toBool(), false);
    QCOMPARE(ldt()->stepCycle(), 2);
    QCOMPARE(ldt()->failureTotal(), 0);

    const QString zipPath = archived.first().first().toString();
    QCOMPARE(QFileInfo(zipPath).fileName(), QString(logName).replace(QStringLiteral(".csv"), QStringLiteral(".zip")));
    QVERIFY(!QFile::exists(m_rig->root.file(LogDir + QLatin1Char('/') + logName)));
    QVERIFY(unzip({ QStringLiteral("-l"), zipPath }).contains(logName));

    // A log has a fixed head: parameter names, their values, an empty line and the column names.
    // Data rows start at index 4.
    const QStringList lines = archivedLines(zipPath);
    QCOMPARE(lines.at(0),
             QStringLiteral("Time;Cycles;Start DDD;Stop DDD;Speed [Hz];Approach [Hz];Serial No.;Session File ID"));
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3};");
    // 800 is the approach frequency set in init(), and the closing 1 is the file number seen as
    // _01 in the name.
    QVERIFY2(QRegularExpression(QStringLiteral("^") + stamp + QStringLiteral("\\d+;\\d+;\\d+;10000;800;TEST01;1$"))
                 .match(lines.at(1))
                 .hasMatch(),
             qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), QString());
    QCOMPARE(lines.at(3), QStringLiteral("Time;TotalCycle;StepCycle;DDD;Raw DDD;Fails;State;Remarks"));
    // Seven columns follow the time stamp. The last one, the remark, may be empty.
    const QRegularExpression row(QStringLiteral("^") + stamp
                                 + QStringLiteral("(\\d+);(\\d+);(\\d+);(\\d+);(\\d+);(\\d);(.*)$"));
    QStringList remarks;
    // Stops one short of the end because the last element is the empty string after the final
    // newline.
    for (int i = 4; i < lines.size() - 1; ++i) {
        const QRegularExpressionMatch m = row.match(lines.at(i));
        QVERIFY2(m.hasMatch(), qPrintable(lines.at(i)));
        // How many rows carry no remark is left open; their format is checked, but only the order
        // of the remarks is compared.
        if (!m.captured(7).isEmpty())
            remarks << m.captured(7);
    }
    QCOMPARE(lines.last(), QString());
    // Traced: 400 to 410, to 390 (cycle 1), to 410, to 390 (cycle 2). The final arrival is logged
    // as "Test stopped" and not as another "Reaching start".
    QCOMPARE(remarks,
             QStringList({ "Change intention-move to stop", "Reaching stop", "Move to start", "Reaching start",
                           "Move to stop", "Reaching stop", "Move to start", "Test stopped" }));
    // The test may report its end before the discs have settled, so their final position is
    // awaited separately.
    ZYR_TRY_VERIFY(m_rig->endedAt(390), 10000);
}

void TestAgsaLongDurationTest::refusedStarts_data()
{
    QTest::addColumn<bool>("steps");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<QString>("remark");

    // The first two rows differ only in the cycle count, showing that equal ends are refused with
    // or without cycles. The third has valid ends, so its refusal comes from the step count alone.
    QTest::newRow("start equal to stop, no cycles") << false << 300 << 300 << 0 << "Illegal start parameters";
    QTest::newRow("start equal to stop, 5 cycles") << false << 300 << 300 << 5 << "Illegal start parameters";
    QTest::newRow("steps test without steps") << true << 300 << 400 << 0 << "Illegal start parameters (steps num)";
}

void TestAgsaLongDurationTest::refusedStarts()
{
    QFETCH(bool, steps);
    QFETCH(int, start);
    QFETCH(int, stop);
    QFETCH(int, cycles);
    QFETCH(QString, remark);

    ldt()->setManualStopDddValue(stop);
    ldt()->setManualStartDddValue(start);
    ldt()->setManualCyclesNum(cycles);
    // Matters to the steps row only; the manual test is refused for its equal ends.
    ldt()->setTestSteps(0);
    QSignalSpy archived(ldt(), &AgsaLongDurationTest::logArchived);
    if (steps)
        ldt()->startStepsTest();
    else
        ldt()->startManualTest();
    // The refusal is complete when the start call returns. It still writes a log, which is
    // archived like that of a real run.
    QVERIFY(!ldt()->isRunning());
    ZYR_TRY_VERIFY(archived.count() >= 1, 10000);
    const QStringList lines = archivedLines(archived.first().first().toString());
    // Four head lines, the refusal, "Test stopped" and the empty string after the last newline
    // make seven.
    QVERIFY(lines.size() >= 7);
    // The leading semicolon makes the remark fill the whole last column, so a longer remark that
    // merely ends in the same words would not pass.
    QVERIFY2(lines.at(4).endsWith(QLatin1Char(';') + remark), qPrintable(lines.at(4)));
    QVERIFY(lines.at(5).endsWith(QStringLiteral(";Test stopped")));
    // A refused start must not have moved anything: the control is idle and the board has received
    // no start command.
    QCOMPARE(m_agsa->movingMode(), AgsaControl::Idle);
    QVERIFY(m_rig->commandsOf(PayloadType::StepperMotorStart).isEmpty());
}

// A log past its size limit continues in the next file with fresh headers.
void TestAgsaLongDurationTest::rotationAndPruning()
{
    AgsaLongDurationTest::Options options;
    // The four head lines alone take about 195 bytes, so a handful of data rows is enough to pass
    // 400 and open the next file.
    options.rotateBytes = 400;
    ldt()->setOptions(options);
    ldt()->setManualStopDddValue(420);
    ldt()->setManualStartDddValue(380);
    ldt()->setManualCyclesNum(1);
    QSignalSpy archived(ldt(), &AgsaLongDurationTest::logArchived);
    ldt()->startManualTest();
    // The first archive arrives when a full log is rotated out. Stopping the test then closes the
    // current file, which gives at least a second one.
    ZYR_TRY_VERIFY(archived.count() >= 1, 10000);
    ldt()->userStopTest();
    // How many files the run makes is not fixed, so the empty log directory tells that the last
    // one has been packed.
    ZYR_TRY_VERIFY(archived.size() >= 2 && QDir(m_rig->root.file(LogDir)).isEmpty(QDir::Files), 10000);

    QStringList numbers;
    for (const QList<QVariant>& a : archived) {
        QVERIFY(a.at(1).toBool());
        const QString zip = a.at(0).toString();
        // The last six characters of a path ending in _02.zip are "02.zip", and the first two of
        // those are the file number.
        numbers << zip.mid(zip.size() - 6, 2);
        const QStringList lines = archivedLines(zip);
        QCOMPARE(lines.at(0),
                 QStringLiteral("Time;Cycles;Start DDD;Stop DDD;Speed [Hz];Approach [Hz];Serial No.;Session File ID"));
        QVERIFY(lines.at(1).endsWith(QStringLiteral(";TEST01;") + QString::number(numbers.last().toInt())));
        QCOMPARE(lines.at(3), QStringLiteral("Time;TotalCycle;StepCycle;DDD;Raw DDD;Fails;State;Remarks"));
    }
    // Sorted so that the check does not depend on the order in which archives finish. Two-digit
    // strings sort like numbers.
    std::sort(numbers.begin(), numbers.end());
    QCOMPARE(numbers.mid(0, 2), QStringList({ "01", "02" }));
    // Numbers run without gaps from 1, so the highest equals the count: three archives end at 03,
    // and a skipped number would make the two differ.
    QCOMPARE(numbers.last().toInt(), numbers.size());
}

// Logs that a restart interrupted are archived at start-up; one that zip cannot archive
// stays. The archive keeps its newest files, pruned before each new archive.
void TestAgsaLongDurationTest::interruptedLogsArchived_data()
{
    QTest::addColumn<bool>("zipFails");
    QTest::newRow("archived") << false;
    QTest::newRow("zip fails: log kept") << true;
}

void TestAgsaLongDurationTest::interruptedLogsArchived()
{
    QFETCH(bool, zipFails);

    // The name follows the pattern of real logs, with X as serial number and 03 as file number;
    // the archive has to keep it.
    const QString log = m_rig->root.file(LogDir + QStringLiteral("/DorvaQoSivraAgsaLdtLog_X_20260101_101010_03.csv"));
    QFile file(log);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Time;Cycles\n");
    file.close();
    // The stub exits with an error and writes no archive. It replaces the rig's zip command, which
    // is why the end of this test puts the real one back.
    if (zipFails)
        m_rig->root.installStub(QStringLiteral("zip"), QStringLiteral("exit 12"));
    const QString archiveDir = m_rig->root.file(ArchiveDir);
    for (int i = 0; i < 4; ++i) {
        QFile old(archiveDir + QStringLiteral("/old%1.zip").arg(i));
        QVERIFY(old.open(QIODevice::WriteOnly));
        // All four files are created within moments of each other, so their dates are set by hand,
        // one day apart. old0 becomes the oldest.
        QVERIFY(old.setFileTime(QDateTime(QDate(2020, 1, 1 + i), QTime(12, 0)), QFileDevice::FileModificationTime));
    }

    // A control of its own is needed because archiving starts in create(), and the one from init()
    // was made while the log directory was still empty. Options and spy are in place before
    // create() so that they apply to this first archiving.
    AgsaControl agsa;
    AgsaLongDurationTest::Options options;
    options.keptArchives = 3;
    agsa.longDurationTest()->setOptions(options);
    QSignalSpy archived(agsa.longDurationTest(), &AgsaLongDurationTest::logArchived);
    // Every character of this serial that is unfit for a file name becomes an underscore: "../A B"
    // turns into "___A_B", which after the name's own separator gives four underscores in a row.
    agsa.create(QStringLiteral("../A B"), m_rig->stepper(), &m_rig->couple);
    ZYR_TRY_VERIFY(archived.count() >= 1, 10000);
    QCOMPARE(archived.first().at(1).toBool(), !zipFails);
    // The log is removed only after its archive succeeded, so a failed zip loses no data.
    QCOMPARE(QFile::exists(log), zipFails);
    const QString zip
        = m_rig->root.file(ArchiveDir + QStringLiteral("/DorvaQoSivraAgsaLdtLog_X_20260101_101010_03.zip"));
    if (!zipFails)
        QVERIFY(unzip({ QStringLiteral("-l"), zip })
                    .contains(QStringLiteral("DorvaQoSivraAgsaLdtLog_X_20260101_101010_03.csv")));
    // The serial number in file names is plain.
    QVERIFY(QFileInfo(agsa.longDurationTest()->logFilePath())
                .fileName()
                .startsWith(QStringLiteral("DorvaQoSivraAgsaLdtLog____A_B_")));
    // With three kept, pruning the four old files removes old0. The new archive then makes four,
    // while a failed zip leaves three.
    QVERIFY(!QFile::exists(archiveDir + QStringLiteral("/old0.zip")));
    QCOMPARE(QDir(archiveDir).entryList(QDir::Files).size(), zipFails ? 3 : 4);
    // The rig is shared by the later tests, which need a working zip again.
    if (zipFails) {
        const QString stub = m_rig->root.file(QStringLiteral("/platform-bin/zip"));
        QFile::remove(stub);
        QVERIFY(QFile::link(QStandardPaths::findExecutable(QStringLiteral("zip")), stub));
    }
}

// Many logs left behind start one zip at a time, not one each at once, and all are archived.
void TestAgsaLongDurationTest::leftoverLogsArchivedOneAtATime()
{
    const int logs = 5;
    for (int i = 0; i < logs; ++i) {
        QFile file(
            m_rig->root.file(LogDir + QStringLiteral("/DorvaQoSivraAgsaLdtLog_X_20260101_101010_%1.csv").arg(i)));
        // The file is closed and flushed when it goes out of scope at the end of each pass, before
        // any control looks for it.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Time;Cycles\n");
    }
    // Looked up before the stub is installed, because this path is written into the stub's last
    // line.
    const QString realZip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    QVERIFY(!realZip.isEmpty());
    // mkdir succeeds for one caller only, so a second zip running at the same time fails there and
    // leaves the overlap marker. The pause of 0.1 s widens the window in which an overlap would be
    // caught. Afterwards the stub hands its arguments to the real zip.
    m_rig->root.installStub(QStringLiteral("zip"),
                            QStringLiteral("bin=$(dirname \"$0\")\n"
                                           "mkdir \"$bin/zip.running\" || touch \"$bin/zip.overlap\"\n"
                                           "sleep 0.1\n"
                                           "rmdir \"$bin/zip.running\"\n"
                                           "exec '%1' \"$@\"")
                                .arg(realZip));

    AgsaControl agsa;
    QSignalSpy archived(agsa.longDurationTest(), &AgsaLongDurationTest::logArchived);
    agsa.create(QStringLiteral("X"), m_rig->stepper(), &m_rig->couple);
    ZYR_TRY_VERIFY(archived.size() == logs, 20000);
    for (const QList<QVariant>& a : archived)
        QVERIFY(a.at(1).toBool());
    QVERIFY(QDir(m_rig->root.file(LogDir)).isEmpty(QDir::Files));
    // No marker means that no two stubs held the directory at once.
    QVERIFY(!QFile::exists(m_rig->root.file(QStringLiteral("/platform-bin/zip.overlap"))));

    const QString stub = m_rig->root.file(QStringLiteral("/platform-bin/zip"));
    QFile::remove(stub);
    QVERIFY(QFile::link(realZip, stub));
}

void TestAgsaLongDurationTest::startStopLimits()
{
    // The setters need no create() and no control, so a bare object is enough here.
    AgsaLongDurationTest test;
    test.setManualStopDddValue(500);
    // A start above the stop pulls the stop up with it, and further down a stop below the start
    // pulls the start down. The start therefore never lies above the stop.
    test.setManualStartDddValue(600);
    QCOMPARE(test.manualStopDddValue(), 600);
    // Values outside the range, 801 here and -1 below, are ignored and the earlier value stays.
    test.setManualStartDddValue(801);
    QCOMPARE(test.manualStartDddValue(), 600);
    test.setManualStopDddValue(100);
    QCOMPARE(test.manualStartDddValue(), 100);
    test.setManualStopDddValue(-1);
    QCOMPARE(test.manualStopDddValue(), 100);
}

// The production test runs one cycle in each of the four overlapping windows and one across
// the whole range, then starts the next pass. The discs are put at each target by hand
// (the stepper is held), and each arrival is reported as the controller would.
void TestAgsaLongDurationTest::productionWindowSequence()
{
    // With the stepper held, the control sees no progress by itself. Its progress guard and
    // process timeout are stretched to a minute so that neither ends a move before the discs are
    // placed.
    AgsaControl::Intervals intervals;
    intervals.progressMs = 60000;
    intervals.processTimeoutMs = 60000;
    m_agsa->setIntervals(intervals);
    m_rig->board.esp()->setStepperBlocked(true);

    using LDT = AgsaLongDurationTest;
    // One expected move: the target the control must have been given and the phase the test must
    // be in before the discs are put there.
    struct Arrival
    {
        int target;
        LDT::MetaState phase;
    };
    // From 400 each move goes to the window's farther end first.
    const QVector<Arrival> arrivals = {
        { 0, LDT::StressStep0to200 },     { 210, LDT::StressStep0to200 },   { 0, LDT::StressStep0to200 },
        { 410, LDT::StressStep200to400 }, { 190, LDT::StressStep200to400 }, { 610, LDT::StressStep400to600 },
        { 390, LDT::StressStep400to600 }, { 800, LDT::StressStep600to800 }, { 590, LDT::StressStep600to800 },
        { 0, LDT::StressStep0to800 },     { 800, LDT::StressStep0to800 },   { 0, LDT::StressStep0to800 },
        { 210, LDT::StressStep0to200 },
    };
    // The farther end follows from the last position. From 190 the window 390 to 610 starts with
    // 610; from 590 the full range starts with 0, which is 590 away against 210 for 800. A window
    // is done on arrival at its lower end.
    ldt()->startProductionTest();
    QVERIFY(ldt()->isRunning());
    for (int i = 0; i < arrivals.size(); ++i) {
        const Arrival& a = arrivals.at(i);
        QVERIFY2(ldt()->metaState() == a.phase && m_agsa->targetDddValue() == a.target,
                 qPrintable(QStringLiteral("move %1: phase %2, target %3")
                                .arg(i)
                                .arg(int(ldt()->metaState()))
                                .arg(m_agsa->targetDddValue())));
        // The last entry only shows that a new pass has begun in the first window; nothing is
        // moved for it.
        if (i == arrivals.size() - 1)
            break;
        m_rig->board.setDiscDistance(a.target);
        // The reading must have reached the target before the stop is reported, or the test would
        // judge the arrival by an old value.
        ZYR_TRY_VERIFY(m_rig->settled(a.target), 15000);
        ldt()->triggerStepStateMachine(LDT::AgsaStopped);
    }
    // A whole pass through the five phases counts as one total cycle.
    QCOMPARE(ldt()->totalCycle(), 1);
    QCOMPARE(ldt()->failureTotal(), 0);
    ldt()->userStopTest();
    QVERIFY(!ldt()->isRunning());
}

// The steps test moves the step count forwards and backwards, one way per watchdog time
// (twice what the steps take at the run rate), and counts a cycle at each return.
void TestAgsaLongDurationTest::stepsTestReverses()
{
    // 1000 steps at 10000 Hz take 0.1 s, so the watchdog turns the motor round about every 0.2 s
    // and a cycle takes about 0.4 s.
    ldt()->setTestSteps(1000);
    m_agsa->setRunFrequency(10000);
    ldt()->startStepsTest();
    QVERIFY(ldt()->isRunning());
    QVERIFY(!m_agsa->testBlockageDetect());
    QCOMPARE(ldt()->stepState(), AgsaLongDurationTest::MoveForward);
    ZYR_TRY_VERIFY(ldt()->totalCycle() >= 2, 30000);
    ldt()->userStopTest();

    const QVector<StepperCommand> moves = m_rig->commandsOf(PayloadType::StepperMotorStartSteps);
    // Two cycles are two moves forward and two back, hence at least four commands.
    QVERIFY(moves.size() >= 4);
    for (int i = 0; i < moves.size(); ++i) {
        // The count sent is positive both ways; the direction travels in its own field and
        // alternates, starting with forward at index 0.
        QCOMPARE(moves.at(i).steps, qint64(1000));
        // Forward is the positive count: counter-clockwise.
        QCOMPARE(moves.at(i).directionCw, i % 2 == 1);
    }
}

// Ten failures in a row end the test: every move fails at once while both disc sensors
// are broken.
void TestAgsaLongDurationTest::tenFailuresAbort()
{
    QSignalSpy archived(ldt(), &AgsaLongDurationTest::logArchived);
    m_rig->board.discSensors()->setBroken(SimDiscSensors::Sensor::Coarse, true);
    m_rig->board.discSensors()->setBroken(SimDiscSensors::Sensor::Fine, true);
    // The failure must be known before the start, so that the first move already fails and is
    // counted.
    ZYR_TRY_VERIFY(m_rig->couple.isDddFailed(), 15000);

    ldt()->setManualStartDddValue(5);
    ldt()->setManualStopDddValue(795);
    // Far more cycles than ten failures allow, so the abort is what ends the run.
    ldt()->setManualCyclesNum(100);
    ldt()->startManualTest();
    ZYR_TRY_VERIFY(!ldt()->isRunning(), 15000);
    QCOMPARE(ldt()->failureTotal(), 10);

    // The archive may be finished already, and wait() would then sit out its full time for a
    // second signal.
    QVERIFY(archived.size() == 1 || archived.wait(20000));
    const QStringList lines = archivedLines(archived.first().first().toString());
    QCOMPARE(lines.filter(QStringLiteral(";Continuous failures/Test aborted")).size(), 1);
    // Nine and not ten, because the tenth failure is the one that aborts the test.
    QVERIFY(lines.filter(QStringLiteral(";Failed before reaching")).size() >= 9);
}

// Two tests started within one second write two logs, each with its own header.
void TestAgsaLongDurationTest::testsInOneSecondKeepTheirLogs()
{
    QSignalSpy archived(ldt(), &AgsaLongDurationTest::logArchived);
    ldt()->setManualStartDddValue(390);
    ldt()->setManualStopDddValue(410);
    // Enough cycles that neither run can finish before it is stopped by hand.
    ldt()->setManualCyclesNum(100);
    const QString header
        = QStringLiteral("Time;Cycles;Start DDD;Stop DDD;Speed [Hz];Approach [Hz];Serial No.;Session File ID");

    QStringList paths;
    // Both runs start and stop without returning to the event loop, so they normally fall into the
    // same second, the finest unit in the file name.
    for (int i = 0; i < 2; ++i) {
        ldt()->startManualTest();
        paths << ldt()->logFilePath();
        ldt()->userStopTest();
    }
    QVERIFY(paths.at(0) != paths.at(1));
    ZYR_TRY_VERIFY(archived.size() == 2, 20000);
    for (int i = 0; i < 2; ++i) {
        const QStringList lines = archivedLines(archived.at(i).first().toString());
        QCOMPARE(lines.at(0), header);
        // A second header in one archive would mean that both runs had written to the same file.
        QCOMPARE(lines.filter(header).size(), 1);
        QCOMPARE(lines.filter(QStringLiteral(";Test stopped by user")).size(), 1);
    }
}

QTEST_MAIN(TestAgsaLongDurationTest)
#include "tst_agsalongdurationtest.moc"
