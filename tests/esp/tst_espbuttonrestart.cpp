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
    // and payloads of the start press and its release from before the restart, and nothing
    // of the board's new count comes before them; the stop press still stops the motor.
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
        QSignalSpy stopped(&r.grind, &GrindController::grindStopped);

        // The press is the first thing the board sends once it has started, so it carries
        // the same counter in both boots; the second time the line loses the first
        // sendings of the press and its release.
        int boots = 0;
        QObject atStart;
        connect(board, &EspBoardSim::restarted, &atStart, [&] {
            if (++boots == 2)
                board->setFirstSendingLost([](quint32 counter) { return counter <= 2; });
            r.click();
        });
        board->restart();
        ZYR_TRY_VERIFY(r.grind.isGrindState(GrindController::Running) && r.simMcu()->isMotorRunning(), 10000);
        // Nothing else of the board's new count comes before the repeats: the MCU stays
        // quiet until the stop press has reached the grind controller.
        r.simMcu()->setSilent(true);
        ZYR_TRY_VERIFY(board->pendingFrames() == 0, 10000);
        board->restart();
        ZYR_TRY_VERIFY(!r.grind.isGrindState(GrindController::Running), 10000);
        r.simMcu()->setSilent(false);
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
