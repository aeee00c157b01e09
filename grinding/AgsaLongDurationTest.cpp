/*
 * Drives the grind-size adjustment back and forth for hours and records the run in CSV logs that
 * are zipped in the background. Two nested state machines do the work: the outer one chooses the
 * range and number of cycles, the inner one makes the moves and, once the cycles are done, asks
 * the outer one for the next range. AgsaControl reports starts, stops and failures to the inner
 * machine by direct calls, often while a move request is still on the stack, so state has to be
 * stored before a move is requested. A watchdog supplies the event when no report comes. Options
 * have to be set before create(), which already uses the folders.
 */
#include "AgsaLongDurationTest.h"

#include "AgsaControl.h"
#include "DddCouple.h"
#include "GrindingLog.h"
#include "PlatformRunner.h"
#include "RootPath.h"
#include "StoreChanged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
// Nine failures in a row are tolerated; the tenth aborts the test.
const int MaxConsecutiveFailures = 9;
const QString LogBaseName = QStringLiteral("DorvaQoSivraAgsaLdtLog");
// Far beyond one rotated log: only a hung zip meets it.
const int ZipTimeoutMs = 60000;
} // namespace

AgsaLongDurationTest::AgsaLongDurationTest(QObject* parent)
    : QObject(parent)
{
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(m_options.watchdogMs);
}

AgsaLongDurationTest::~AgsaLongDurationTest() = default;

void AgsaLongDurationTest::setOptions(const Options& options)
{
    m_options = options;
    m_watchdog.setInterval(options.watchdogMs);
}

void AgsaLongDurationTest::create(const QString& serialNo, AgsaControl* agsaControl, DddCouple* dddCouple)
{
    // Kept as given for the log's head line. The copy for file names has other characters
    // replaced, so "A/7 b" becomes "A_7_b" and cannot point into another folder.
    m_serialNo = serialNo;
    // The serial number becomes part of file names: nothing but plain characters.
    m_fileSerialNo
        = QString(serialNo).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    m_agsaControl = agsaControl;
    m_dddCouple = dddCouple;
    // Unique, so a repeated create() does not make one expiry count twice.
    connect(&m_watchdog, &QTimer::timeout, this, &AgsaLongDurationTest::processWatchdogTimeout, Qt::UniqueConnection);

    if (m_options.createLogDirs) {
        for (const QString& dir : { m_options.logDir, m_options.archiveDir })
            QDir().mkpath(Runel::rootedPath(dir));
    }

    // Logs of a test that a restart interrupted are kept in the archive.
    const QDir logDir(Runel::rootedPath(m_options.logDir));
    // The suffix is not checked, so the log folder has to belong to this test alone. Each zip
    // keeps the log's name and only swaps the last suffix.
    for (const QFileInfo& log : logDir.entryInfoList(QDir::Files)) {
        const QString zipPath = Runel::rootedPath(m_options.archiveDir) + QLatin1Char('/') + log.completeBaseName()
            + QStringLiteral(".zip");
        archive(log.absoluteFilePath(), zipPath);
    }
}

void AgsaLongDurationTest::setLoggingEnabled(bool enabled)
{
    // Where the options do not allow switching, the request is ignored and the setting stays as it
    // is.
    if (m_options.loggingSwitchable)
        Runel::storeChanged(this, m_loggingEnabled, enabled, &AgsaLongDurationTest::loggingEnabledChanged);
}

// Keeps start at or below stop by pulling the other end along: with 100 and 300, a new start of
// 400 also moves the stop to 400. Such equal ends are refused only when the test starts.
void AgsaLongDurationTest::setManualStartDddValue(int value)
{
    if (value < 0 || value > MaxDddValue || value == m_manualStartDddValue)
        return;
    m_manualStartDddValue = value;
    emit manualStartDddValueChanged();
    if (value > m_manualStopDddValue) {
        m_manualStopDddValue = value;
        emit manualStopDddValueChanged();
    }
}

void AgsaLongDurationTest::setManualStopDddValue(int value)
{
    if (value < 0 || value > MaxDddValue || value == m_manualStopDddValue)
        return;
    m_manualStopDddValue = value;
    emit manualStopDddValueChanged();
    if (value < m_manualStartDddValue) {
        m_manualStartDddValue = value;
        emit manualStartDddValueChanged();
    }
}

void AgsaLongDurationTest::setManualCyclesNum(int cycles)
{
    Runel::storeChanged(this, m_manualCyclesNum, cycles, &AgsaLongDurationTest::manualCyclesNumChanged);
}

void AgsaLongDurationTest::setTestSteps(int steps)
{
    Runel::storeChanged(this, m_testSteps, steps, &AgsaLongDurationTest::testStepsChanged);
}

// While one of the four stress windows runs, its own counter follows the step cycle. The
// full-range pass has no such counter.
void AgsaLongDurationTest::setStepCycle(int cycle)
{
    if (cycle != m_stepCycle) {
        m_stepCycle = cycle;
        emit stepCycleChanged();
    }
    // The window index is the distance from the first stress state, so the four window states must
    // stay consecutive and in this order in the enum.
    if (m_metaState >= StressStep0to200 && m_metaState <= StressStep600to800)
        setWindowCycle(m_metaState - StressStep0to200, cycle);
}

void AgsaLongDurationTest::setTotalCycle(int cycle)
{
    Runel::storeChanged(this, m_totalCycle, cycle, &AgsaLongDurationTest::totalCycleChanged);
}

// The window must be 0 to 3, as it indexes the array unchecked. Each window has a change signal of
// its own, hence the switch.
void AgsaLongDurationTest::setWindowCycle(int window, int cycle)
{
    if (m_windowCycles[window] == cycle)
        return;
    m_windowCycles[window] = cycle;
    switch (window) {
    case 0:
        emit stressStep0to200CycleChanged();
        break;
    case 1:
        emit stressStep200to400CycleChanged();
        break;
    case 2:
        emit stressStep400to600CycleChanged();
        break;
    default:
        emit stressStep600to800CycleChanged();
        break;
    }
}

void AgsaLongDurationTest::resetCycles()
{
    setTotalCycle(0);
    for (int window = 0; window < 4; ++window)
        setWindowCycle(window, 0);
}

void AgsaLongDurationTest::startManualTest()
{
    startTest(StartManualTest, m_options.watchdogMs, 0);
}

// Runs 200 cycles in each window before moving on; the production test takes the same path with a
// single cycle.
void AgsaLongDurationTest::startStressTest()
{
    startTest(StartStressTest, m_options.watchdogMs, 200);
}

void AgsaLongDurationTest::startProductionTest()
{
    startTest(StartStressTest, m_options.watchdogMs, 1);
}

// With 10000 steps at 10000 Hz the motion takes 1 s and the watchdog is set to 2000 ms. In this
// test the expiry is no fault but the event that reverses the direction.
void AgsaLongDurationTest::startStepsTest()
{
    // Twice the time the steps take at the run rate (never 0: the controller refuses it).
    startTest(StartStepsTest, m_testSteps * 2000 / m_agsaControl->runFrequency(), 0);
}

// The cycles per window matter to the stress test only. A call while a test runs is ignored, so
// its log and counters stay intact.
void AgsaLongDurationTest::startTest(MetaStateAction action, int watchdogMs, int cyclesPerWindow)
{
    if (isRunning())
        return;
    // Has to be set before the state machine starts the watchdog further down.
    m_watchdog.setInterval(watchdogMs);
    m_logFileNumber = 1;
    m_testStart = QDateTime::currentDateTime();
    const QString stamp = m_testStart.toString(QStringLiteral("yyyyMMdd_hhmmss"));
    // Keeps file names apart when tests start within the same second: the second one gets the
    // stamp with "-2" added, the third "-3". The prefix comparison still matches a stamp that
    // already carries such a suffix.
    m_sessionsThisSecond = m_sessionStamp.startsWith(stamp) ? m_sessionsThisSecond + 1 : 1;
    m_sessionStamp
        = m_sessionsThisSecond == 1 ? stamp : stamp + QLatin1Char('-') + QString::number(m_sessionsThisSecond);
    if (action == StartStepsTest)
        m_agsaControl->setTestBlockageDetect(false);
    // Written before the state machine starts, because that writes the first data rows at once.
    writeHeader();
    if (action == StartStressTest)
        m_cyclesPerWindow = cyclesPerWindow;
    triggerMetaStateMachine(action);
    // A test with illegal parameters has already ended again at this point, and this then reports
    // false.
    emit runningChanged(isRunning());
}

// Chooses the range for the inner machine. Manual and steps tests have one range, so any further
// action ends them; the stress test goes through four windows and one full pass and then begins
// again, until it is stopped.
void AgsaLongDurationTest::triggerMetaStateMachine(MetaStateAction action)
{
    const bool wasRunning = isRunning();
    switch (m_metaState) {
    case Idle:
        if (action == StartManualTest || action == StartStepsTest) {
            m_metaState = action == StartManualTest ? Manual : StepsTest;
            resetCycles();
            startMetaTestStep(m_manualStartDddValue, m_manualStopDddValue, m_manualCyclesNum);
        } else if (action == StartStressTest) {
            m_metaState = StressStep0to200;
            resetCycles();
            startMetaTestStep(0, 210, m_cyclesPerWindow);
        }
        break;
    case Manual:
    case StepsTest:
        stopTest();
        break;
    case StressStep0to200:
    case StressStep200to400:
    case StressStep400to600:
        if (action == NextTestStep) {
            m_metaState = MetaState(m_metaState + 1);
            // Neighbouring windows overlap by 20 units. After 0 to 210 come 190 to 410, 390 to 610
            // and 590 to 800, the last one cut from 810 by the limit.
            const int low = (m_metaState - StressStep0to200) * 200 - 10;
            startMetaTestStep(low, qMin(low + 220, MaxDddValue), m_cyclesPerWindow);
        }
        break;
    case StressStep600to800:
        if (action == NextTestStep) {
            m_metaState = StressStep0to800;
            startMetaTestStep(0, MaxDddValue, 1);
        }
        break;
    case StressStep0to800:
        if (action == NextTestStep) {
            m_metaState = StressStep0to200;
            // A total cycle is all four windows plus the full pass, so the window counters start
            // again from zero with it.
            setTotalCycle(m_totalCycle + 1);
            for (int window = 0; window < 4; ++window)
                setWindowCycle(window, 0);
            startMetaTestStep(0, 210, m_cyclesPerWindow);
        } else {
            stopTest();
        }
        break;
    }
    if (isRunning() != wasRunning)
        emit runningChanged(isRunning());
}

void AgsaLongDurationTest::startMetaTestStep(int start, int stop, int cycles)
{
    qCInfo(lcGrinding) << "startMetaTestStep" << start << stop << cycles << m_testSteps;
    m_watchdog.start();
    m_startDddValue = start;
    m_stopDddValue = stop;
    m_cycleTarget = cycles;
    // The inner machine accepts Started only when idle, and it can arrive here still in the state
    // of the range just finished.
    m_stepState = StepIdle;
    triggerStepStateMachine(Started);
}

void AgsaLongDurationTest::countFailure()
{
    ++m_failureTotal;
    ++m_consecutiveFailures;
}

// True means the test is over, and the caller must not request another move.
bool AgsaLongDurationTest::abortOnFailures()
{
    if (m_consecutiveFailures <= MaxConsecutiveFailures)
        return false;
    m_consecutiveFailures = 0;
    // Has to precede stopTest(), since no rows are written once the test is idle.
    writeDataRow(QStringLiteral("Continuous failures/Test aborted"));
    stopTest();
    return true;
}

// A failed move also ends with a stop report, while its failure flag is still set. Without this
// check that stop would clear the count, and ten failures in a row could never add up.
void AgsaLongDurationTest::success()
{
    if (!m_agsaControl->isFailed())
        m_consecutiveFailures = 0;
}

// Handles one event of the inner machine. Normal moves outside a test report here too and are
// dropped by the first check.
void AgsaLongDurationTest::triggerStepStateMachine(StepStateAction action)
{
    if (!isRunning())
        return;
    // Every event restarts the watchdog, so it expires only after a full interval without any
    // report.
    m_watchdog.start();
    switch (m_stepState) {
    case StepIdle:
        if (action != Started)
            break;
        // Each new range starts from zero, so the failure column of the log counts within one
        // range only.
        m_failureTotal = 0;
        m_consecutiveFailures = 0;
        setStepCycle(0);
        // The steps test ignores start and stop values and needs only a step count other than
        // zero, whose sign sets the first direction.
        if (m_metaState == StepsTest) {
            if (m_testSteps != 0) {
                moveToIntendedEnd(MoveForward);
            } else {
                writeDataRow(QStringLiteral("Illegal start parameters (steps num)"));
                stopTest();
            }
        } else if (m_startDddValue == m_stopDddValue) {
            // A test between equal ends would never make a cycle.
            writeDataRow(QStringLiteral("Illegal start parameters"));
            stopTest();
        } else {
            moveToIntendedEnd(Init);
        }
        break;
    // The first run to the start value, which is not counted as a cycle. With a cycle target of 0
    // the range is finished as soon as this move stops.
    case Init:
        if (action == AgsaStopped) {
            success();
            if (m_stepCycle < m_cycleTarget)
                moveToIntendedEnd(MoveToStop);
            else
                triggerMetaStateMachine(NextTestStep);
        } else if (action == AgsaFailed) {
            // Beyond counting and logging, nothing is started here: the stop report that follows
            // the failure requests the next move.
            countFailure();
            if (m_stepCycle >= m_cycleTarget) {
                writeDataRow(QStringLiteral("AGSA failed"));
                stopTest();
            } else if (!abortOnFailures()) {
                writeDataRow(QStringLiteral("Failed before reaching start"));
            }
        } else if (action == WatchdogTimeout) {
            countFailure();
            if (!abortOnFailures())
                moveToIntendedEnd(MoveToStop);
        }
        break;
    case MoveToStart:
        if (action == AgsaStopped) {
            success();
            // A cycle is the way to the stop value and back, so it is counted only at this end.
            // The stop that follows a failed move counts as well.
            setStepCycle(m_stepCycle + 1);
            if (m_stepCycle >= m_cycleTarget) {
                m_stepState = StepIdle;
                triggerMetaStateMachine(NextTestStep);
            } else {
                writeDataRow(QStringLiteral("Reaching start"));
                moveToIntendedEnd(MoveToStop);
            }
        } else if (action == AgsaFailed) {
            countFailure();
            if (m_stepCycle < m_cycleTarget) {
                writeDataRow(QStringLiteral("Failed before reaching start"));
            } else {
                writeDataRow(QStringLiteral("AGSA Failed"));
                stopTest();
            }
        } else if (action == WatchdogTimeout) {
            countFailure();
            if (!abortOnFailures())
                moveToIntendedEnd(MoveToStop);
        }
        break;
    case MoveToStop:
        if (action == AgsaStopped) {
            success();
            writeDataRow(QStringLiteral("Reaching stop"));
            moveToIntendedEnd(MoveToStart);
        } else if (action == AgsaFailed) {
            countFailure();
            if (!abortOnFailures())
                writeDataRow(QStringLiteral("Failed before reaching stop"));
        } else if (action == WatchdogTimeout) {
            countFailure();
            // With no report from the move, the test does not wait on and turns to the other end.
            if (!abortOnFailures())
                moveToIntendedEnd(MoveToStart);
        }
        break;
    case MoveForward:
        // Neither direction of the steps test reacts to stop reports; only the expiry turns it
        // round.
        if (action == WatchdogTimeout)
            moveToIntendedEnd(MoveBackward);
        break;
    case MoveBackward:
        if (action == WatchdogTimeout) {
            // One run forward and one back make a total cycle here.
            setTotalCycle(m_totalCycle + 1);
            moveToIntendedEnd(MoveForward);
        }
        break;
    }
    // A failed move to the start is only counted in its branch, so the limit is checked for it
    // here.
    if (isRunning())
        abortOnFailures();
}

// Treats the requested direction as a wish and drives to the end on the other side of the middle.
// In the range 0 to 210 the middle is 105: at 30 a request for the start goes to the stop instead,
// since the start is already near. After a failure part of the way this still yields a long move.
void AgsaLongDurationTest::moveToIntendedEnd(StepState state)
{
    const int mid = (m_startDddValue + m_stopDddValue) / 2;
    const int value = m_dddCouple->dddValue();
    const auto moveToStart = [this](const QString& remark, StepState next) {
        writeDataRow(remark);
        // Stored before the move is requested, because moveToDddValue() reports the start, and
        // possibly a failure and a stop, before it returns. Those reports must meet the new state.
        m_stepState = next;
        m_agsaControl->moveToDddValue(m_startDddValue);
    };
    const auto moveToStop = [this](const QString& remark) {
        writeDataRow(remark);
        m_stepState = MoveToStop;
        m_agsaControl->moveToDddValue(m_stopDddValue);
    };
    switch (state) {
    case Init:
    case MoveToStart:
        // At exactly the middle both wishes are reversed: this comparison sends a wish for the
        // start to the stop, the one below sends a wish for the stop to the start.
        if (value > mid)
            moveToStart(QStringLiteral("Move to start"), state);
        else
            moveToStop(QStringLiteral("Change intention-move to stop"));
        break;
    case MoveToStop:
        if (value >= mid)
            moveToStart(QStringLiteral("Change intention-move to start"), MoveToStart);
        else
            moveToStop(QStringLiteral("Move to stop"));
        break;
    case MoveForward:
    case MoveBackward:
        writeDataRow(state == MoveForward ? QStringLiteral("Move forward") : QStringLiteral("Move backward"));
        m_stepState = state;
        // Runs even when the distance measurement has failed, and without the controller's own
        // guards, as this test's watchdog sets the pace.
        m_agsaControl->moveSteps(state == MoveForward ? m_testSteps : -m_testSteps, m_agsaControl->startFrequency(),
                                 m_agsaControl->runFrequency(), true, true);
        break;
    case StepIdle:
        break;
    }
}

// The order matters: the last row needs a running test, the zip has to come after that row, and
// the state must be idle before the controller is stopped, because its stop report comes straight
// back and would otherwise start the next move.
void AgsaLongDurationTest::stopTest()
{
    if (!isRunning())
        return;
    writeDataRow(QStringLiteral("Test stopped"));
    m_metaState = Idle;
    m_stepState = StepIdle;
    emit runningChanged(false);
    zipLogFile();
    m_agsaControl->stopAgsaControl();
    m_watchdog.stop();
}

// Without a running test neither call has an effect. With one, the log ends with this remark
// followed by the general stop row.
void AgsaLongDurationTest::userStopTest()
{
    writeDataRow(QStringLiteral("Test stopped by user"));
    stopTest();
}

void AgsaLongDurationTest::processDddValue()
{
    // Every measured value becomes a row without a remark, which is what makes the log grow and
    // rotate.
    writeDataRow(QString());
}

void AgsaLongDurationTest::processWatchdogTimeout()
{
    writeDataRow(QStringLiteral("Watchdog timeout"));
    triggerStepStateMachine(WatchdogTimeout);
}

void AgsaLongDurationTest::processMotorRunningChanged(bool bIsRunning)
{
    qCInfo(lcGrinding) << "AgsaLongDurationTest::processMotorRunningChanged()" << bIsRunning;
    // No state handles this action; its effect is to restart the watchdog, so in the steps test
    // the pause before turning is counted from the motor's stop.
    if (!bIsRunning)
        triggerStepStateMachine(MotorStopped);
}

// ---- Log file

QString AgsaLongDurationTest::fileBaseName(int fileNumber) const
{
    // File 3 of a session ends in "_03". The number rises with each rotation and the stamp keeps
    // sessions apart.
    return QStringLiteral("%1_%2_%3_%4")
        .arg(LogBaseName, m_fileSerialNo, m_sessionStamp)
        .arg(fileNumber, 2, 10, QLatin1Char('0'));
}

QString AgsaLongDurationTest::logFilePath() const
{
    return Runel::rootedPath(m_options.logDir) + QLatin1Char('/') + fileBaseName(m_logFileNumber)
        + QStringLiteral(".csv");
}

void AgsaLongDurationTest::writeHeader()
{
    writeLine(QStringLiteral("Time;Cycles;Start DDD;Stop DDD;Speed [Hz];Approach [Hz];Serial No.;Session File ID"),
              false);
    // The time stamp fills the first of the eight columns, so seven values follow. The extra line
    // break leaves an empty line before the table.
    writeLine(QStringLiteral("%1;%2;%3;%4;%5;%6;%7\n")
                  .arg(m_cycleTarget)
                  .arg(m_startDddValue)
                  .arg(m_stopDddValue)
                  .arg(m_agsaControl->runFrequency())
                  .arg(m_agsaControl->approachFrequency())
                  .arg(m_serialNo)
                  .arg(m_logFileNumber),
              true);
    writeLine(QStringLiteral("Time;TotalCycle;StepCycle;DDD;Raw DDD;Fails;State;Remarks"), false);
}

// Writes nothing unless a test runs, so callers need not check. The state is logged as its enum
// number, so reordering the enum changes the meaning of logs.
void AgsaLongDurationTest::writeDataRow(const QString& remark)
{
    if (!isRunning())
        return;
    writeLine(QStringLiteral("%1;%2;%3;%4;%5;%6;%7")
                  .arg(m_totalCycle)
                  .arg(m_stepCycle)
                  .arg(m_dddCouple->dddValue())
                  .arg(m_dddCouple->rawDddValue())
                  .arg(m_failureTotal)
                  .arg(int(m_stepState))
                  .arg(remark),
              true);
}

void AgsaLongDurationTest::writeLine(const QString& line, bool timeStamp)
{
    if (!m_loggingEnabled)
        return;
    const QFileInfo current(logFilePath());
    // Checked before writing, so a file may exceed the limit by the line that crossed it.
    if (current.exists() && current.size() > m_options.rotateBytes) {
        zipLogFile();
        // The old log stays in place until its zip is complete, so the number has to go up before
        // anything is written, yet only after zipLogFile() has used it. The header's own call to
        // writeLine() then meets a new file and does not rotate again.
        ++m_logFileNumber;
        writeHeader();
    }
    QFile file(logFilePath());
    // A log that cannot be opened loses the line, but the test goes on.
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    QString text;
    if (timeStamp)
        text = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + QLatin1Char(';');
    text += line + QLatin1Char('\n');
    file.write(text.toUtf8());
}

void AgsaLongDurationTest::zipLogFile()
{
    if (!m_loggingEnabled)
        return;
    archive(logFilePath(),
            Runel::rootedPath(m_options.archiveDir) + QLatin1Char('/') + fileBaseName(m_logFileNumber)
                + QStringLiteral(".zip"));
}

// The listing is sorted newest first, so everything past the kept count is the oldest. It runs
// before the new zip is made: with five to keep, five remain and the new one is the sixth.
void AgsaLongDurationTest::pruneArchives()
{
    QDir dir(Runel::rootedPath(m_options.archiveDir));
    const QFileInfoList archives = dir.entryInfoList(QDir::Files, QDir::Time);
    for (int i = m_options.keptArchives; i < archives.size(); ++i)
        QFile::remove(archives.at(i).absoluteFilePath());
}

// Queues the log and starts the worker only when it is idle, so that one zip runs at a time.
void AgsaLongDurationTest::archive(const QString& logPath, const QString& zipPath)
{
    m_pendingArchives.enqueue({ logPath, zipPath });
    if (!m_archiving)
        archiveNext();
}

// zip runs on its own; the log goes only once its archive is complete.
void AgsaLongDurationTest::archiveNext()
{
    // An entry may have no file any more, for instance when the same log was queued twice and the
    // first pass removed it.
    while (!m_pendingArchives.isEmpty() && !QFile::exists(m_pendingArchives.head().logPath))
        m_pendingArchives.dequeue();
    // Stays set until the queue is empty, so requests made while a zip runs only join the queue.
    m_archiving = !m_pendingArchives.isEmpty();
    if (!m_archiving)
        return;
    const PendingArchive next = m_pendingArchives.dequeue();
    pruneArchives();
    const auto done = [this, next](const Runel::PlatformRunner::Result& result) {
        // The log is removed only after a successful zip. If either step fails it stays in the log
        // folder, where the next create() queues it again.
        const bool ok = result.succeeded() && QFile::remove(next.logPath);
        if (!result.started)
            qCWarning(lcGrinding) << "AgsaLongDurationTest: zip did not start, log kept" << next.logPath;
        else if (!ok)
            qCWarning(lcGrinding) << "AgsaLongDurationTest: archiving failed, log kept" << next.logPath;
        emit logArchived(next.zipPath, ok);
        // Goes on after a failure too, so one bad log does not hold up the others.
        archiveNext();
    };
    // The options store the bare file name without its folders and add no directory entries.
    Runel::PlatformRunner::runAsync(this, QStringLiteral("zip"), { QStringLiteral("-jD"), next.zipPath, next.logPath },
                                    ZipTimeoutMs, done);
}
