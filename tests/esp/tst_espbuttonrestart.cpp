#include "../grinding/GrindTestSupport.h"

// The start/stop button through restarts of the board, with the grind controller and the
// MCU behind it as the program wires them.

using namespace GrindTest;

class TstEspButtonRestart : public QObject
{
    Q_OBJECT

private slots:
    // A boot loop: the board restarts within seconds, counts anew and the line loses the
    // first sendings of the stop press and its release. Their repeats carry the counters
    // and payloads of the start press and its release from before the restart; the stop
    // press still stops the motor.
    void stopPressAfterAQuickRestartStopsTheMotor()
    {
        Rig r;
        QVERIFY(r.open());
        // Not about the guards: none of them may end the grind on a busy machine.
        GrindController::Intervals intervals = shortIntervals();
        intervals.stateTimeoutMs = intervals.inconsistentRunMs = intervals.timedRunMarginMs = intervals.maxGrindMs
            = TestWait::SafetyNetMs;
        r.grind.setIntervals(intervals);
        EspBoardSim* board = r.board.esp();
        // Shorter than the link's alive time-out: the link stays up.
        board->setRestartTime(300);
        QSignalSpy restarted(board, &EspBoardSim::restarted);
        QSignalSpy stopped(&r.grind, &GrindController::grindStopped);

        // The press is the first thing the board sends after it started, with the same
        // counters in both boots. The MCU's tunnel frames take the counters after them.
        constexpr quint32 BootCounter = 0;
        board->setMessageCounter(BootCounter);
        r.click();
        ZYR_TRY_VERIFY(r.grind.isGrindState(GrindController::Running) && r.simMcu()->isMotorRunning(), 10000);

        board->restart();
        ZYR_TRY_VERIFY(!restarted.isEmpty(), 10000);
        board->setFirstSendingLost([](quint32 counter) { return counter <= BootCounter + 2; });
        board->setMessageCounter(BootCounter);
        r.click();
        ZYR_TRY_VERIFY(stopped.count() == 1 && !r.simMcu()->isMotorRunning(), 10000);
        QVERIFY(r.grind.isGrindState(GrindController::Idle));
        // The repeats of the press and the release that reached the button as well
        // changed nothing: no second grind.
        ZYR_TRY_VERIFY(board->pendingFrames() == 0, 10000);
        QVERIFY(r.grind.isGrindState(GrindController::Idle));
        QVERIFY(!r.simMcu()->isMotorRunning());
    }
};

QTEST_GUILESS_MAIN(TstEspButtonRestart)
#include "tst_espbuttonrestart.moc"
