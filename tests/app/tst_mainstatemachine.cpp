/*
 * Checks the main state machine twice over: its transition table on a bare machine, and everything
 * else on a whole program that a Frame builds. A Frame test usually starts the program, changes
 * the mode with activateZyrMainstate(), and then watches the change signal, the save timer, the
 * count of syncs and the JSON state file. An accepted change arms the save timer, and the write
 * comes only when that runs out, so the tests wait for the timer or a sync before they read the
 * file. Signal spies and stop counters are created after the setup steps so that they see only the
 * changes under test. The files use the plain mode numbers: 1 classic, 2 time, 3 library, 4
 * settings, 5 error, 6 update, 7 standby and 8 purge.
 */
#include "AppTestSupport.h"

#include "DddCouple.h"
#include "DisplayController.h"
#include "EspDriver.h"
#include "GrindController.h"
#include "NotificationCenter.h"
#include "RecipeControl.h"
#include "SettingsStatemachine.h"
#include "SpotLightDriver.h"
#include "StandbyController.h"
#include "StartStopButtonDriver.h"
#include "StartStopLightDriver.h"

#include <QLockFile>
#include <QSignalSpy>
#include <QtTest>

using namespace AppTest;
using MS = MainStatemachine;

namespace {

// Counts the grind controller's stop requests by the line each of them logs.
class StopGrindCounter
{
public:
    // Only one counter may exist at a time. A second one would store handler() itself as the
    // previous handler, and the next ordinary message would then recurse without end.
    StopGrindCounter()
    {
        // The count is static and would otherwise carry over from the test before.
        s_count = 0;
        s_previous = qInstallMessageHandler(&StopGrindCounter::handler);
    }
    // Runs on an early return from a failed QVERIFY too, so the handler never outlives the test
    // that installed it.
    ~StopGrindCounter() { qInstallMessageHandler(s_previous); }
    int count() const { return s_count; }

private:
    // Counted lines are swallowed and all others passed on. Qt Test has its own handler behind
    // this one and must still receive the warnings that ignoreMessage() waits for, as in
    // refusedChangeChangesNothing().
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.startsWith(QLatin1String("GrindController::stopGrind()")))
            ++s_count;
        else if (s_previous)
            s_previous(type, context, message);
    }

    // Static because Qt takes a plain function pointer as handler, which has no object to keep
    // state in.
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace

class TestMainStatemachine : public QObject
{
    Q_OBJECT

private slots:
    void transitionTable_data();
    void transitionTable();
    void acceptedChangeSignalsSavesAndStopsGrind();
    void refusedChangeChangesNothing();
    void startupLeavesUpdateForClassicMode();
    void lastStateRoundTrip();
    void twoChangesGiveOneWrite();
    void settingsAndBackGivesOneWrite();
    void noWriteOutsideGrindingModes();
    void hostileLastStateFile_data();
    void hostileLastStateFile();
    void stateFileThatIsAFolderIsLeftAlone();
    void lockFailureRaisesNotification();
    void resetZyrMainstateKeepsGrammage();
    void standbyCycle();
    void settingsModeExitTimeout();
};

// Makes one row for each ordered pair of modes, so the forbidden changes are checked as thoroughly
// as the permitted ones. A new mode needs its own entry in the table and a place in the lists of
// the modes that may lead to it.
void TestMainStatemachine::transitionTable_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("allowed");

    // These are the enum values as numbers. Neither list holds ZYR_UNKNOWN or ZYR_LAST, so no mode
    // may change to them. The first list lacks 8, which leaves purge mode reachable only from
    // classic, time, library and purge mode.
    const QList<int> grindingAndSettings = { 1, 2, 3, 4, 5, 6, 7 };
    const QList<int> all = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // Standby lacks 4 and 8: waking never leads straight into settings or purge mode. Example:
    // ZYR_SETTINGS_MODE to ZYR_PURGE_MODE looks for 8 in 1 to 7 and gives a row with allowed =
    // false.
    const QMap<int, QList<int>> allowed = {
        { MS::ZYR_UNKNOWN, { MS::ZYR_SWUPDATE } },
        { MS::ZYR_CLASSIC_MODE, all },
        { MS::ZYR_TIME_MODE, all },
        { MS::ZYR_LIBRARY_MODE, all },
        { MS::ZYR_PURGE_MODE, all },
        { MS::ZYR_SETTINGS_MODE, grindingAndSettings },
        { MS::ZYR_ERROR, grindingAndSettings },
        { MS::ZYR_SWUPDATE, grindingAndSettings },
        { MS::ZYR_STANDBY, { 1, 2, 3, 5, 6, 7 } },
        { MS::ZYR_LAST, {} },
    };
    const QMetaEnum names = QMetaEnum::fromType<MS::ZyrMainstates>();
    for (int from = MS::ZYR_UNKNOWN; from <= MS::ZYR_LAST; ++from) {
        for (int to = MS::ZYR_UNKNOWN; to <= MS::ZYR_LAST; ++to) {
            const QByteArray row = QByteArray(names.valueToKey(from)) + " -> " + names.valueToKey(to);
            // value() returns an empty list for a mode without an entry, so such a mode is
            // expected to refuse every change.
            QTest::newRow(row.constData()) << from << to << allowed.value(from).contains(to);
        }
    }
}

// Uses only the table from buildStateTable(), without controllers or files, so a failure here
// points to the table itself. setStartState() puts the machine directly into the mode, which also
// covers modes that no permitted change reaches.
void TestMainStatemachine::transitionTable()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(bool, allowed);

    Runel::StateMachine<MS::ZyrMainstates> machine(MS::ZYR_UNKNOWN);
    MS::buildStateTable(machine);
    machine.setStartState(static_cast<MS::ZyrMainstates>(from));
    // An expected message that does not come fails the test, so this also checks that each refusal
    // is logged. It must stay limited to the refused rows for the same reason.
    if (!allowed)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^StateMachine::stateTransition\\(\\) Illegal state transition from"));
    QCOMPARE(machine.stateTransition(static_cast<MS::ZyrMainstates>(to)), allowed);
    // A refusal has to leave the machine where it was, not only return false.
    QCOMPARE(int(machine.currentState()), allowed ? to : from);
}

void TestMainStatemachine::acceptedChangeSignalsSavesAndStopsGrind()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_CLASSIC_MODE);
    QVERIFY(!ms->stateSaveTimer().isActive());

    QSignalSpy changed(ms, &MS::zyrMainstateChanged);
    // Created after the start, so that stop requests made during startup are not counted.
    StopGrindCounter stops;
    // A request of the current mode is accepted like any other.
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_CLASSIC_MODE));
    QCOMPARE(changed.count(), 1);
    QVERIFY(ms->stateSaveTimer().isActive());
    QCOMPARE(stops.count(), 1);

    QVERIFY(ms->activateZyrMainstate(MS::ZYR_PURGE_MODE));
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_PURGE_MODE);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(stops.count(), 2);

    // QML writes the property.
    QVERIFY(ms->setProperty("zyrMainstate", int(MS::ZYR_TIME_MODE)));
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_TIME_MODE);
}

void TestMainStatemachine::refusedChangeChangesNothing()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_SETTINGS_MODE));
    // Entering settings mode armed the save timer as well. It has to run out first, or the check
    // below could not tell that the refused changes left it alone.
    ZYR_TRY_VERIFY(!ms->stateSaveTimer().isActive(), 10000);

    QSignalSpy changed(ms, &MS::zyrMainstateChanged);
    StopGrindCounter stops;
    // Purge mode is a real mode that settings mode may not enter; the other two are no valid
    // target from anywhere.
    for (MS::ZyrMainstates target : { MS::ZYR_PURGE_MODE, MS::ZYR_UNKNOWN, MS::ZYR_LAST }) {
        // Each call covers a single message, so it is repeated for every target.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Illegal state transition from MainStatemachine::ZYR_SETTINGS_MODE"));
        QVERIFY(!ms->activateZyrMainstate(target));
    }
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_SETTINGS_MODE);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!ms->stateSaveTimer().isActive());
    QCOMPARE(stops.count(), 0);
}

void TestMainStatemachine::startupLeavesUpdateForClassicMode()
{
    Frame frame;
    // Expected although this test writes no state file. It is registered before construct() so
    // that it is caught wherever in the startup the load takes place.
    QTest::ignoreMessage(QtWarningMsg, "loadAndActivateFileState(): broken state file removed!");
    // construct() is used instead of start() because the program must still be in update mode when
    // the signal is connected; otherwise the first changes would be missed.
    MS* ms = frame.construct();
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_SWUPDATE);
    QSignalSpy changed(ms, &MS::zyrMainstateChanged);
    QList<MS::ZyrMainstates> seen;
    // Notes the mode at each signal, so that a short stay in some other mode during startup would
    // show up in the list.
    connect(ms, &MS::zyrMainstateChanged, this, [&seen, ms] { seen << ms->zyrMainstate(); });

    QVERIFY(frame.waitForStartup());
    // The check began while the program still was in update mode: only the saved mode follows.
    QVERIFY(!seen.isEmpty());
    // Equal numbers mean that every signal came with classic mode. An empty list would pass this
    // as well, 0 against 0, hence the check before it.
    QCOMPARE(seen.count(MS::ZYR_CLASSIC_MODE), seen.size());
    QCOMPARE(ms->recipeControl()->currentTimeRecipeIndex(), 0);
    // Loading never writes the file.
    QVERIFY(!ms->stateSaveTimer().isActive());
    QVERIFY(!QFile::exists(frame.lastStateFile()));
    QCOMPARE(frame.syncs(), 0);
}

void TestMainStatemachine::lastStateRoundTrip()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);

    // The mode and the three selections are set without a wait in between, so that the first save
    // holds all four. Their values differ from the defaults, which a failed restore would show.
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_TIME_MODE));
    ms->recipeControl()->setCurrentTimeRecipeIndex(3);
    ms->recipeControl()->setCurrentLibraryRecipeIndex(2);
    ms->recipeControl()->setCurrentLibraryGrammageIndex(1);
    QVERIFY(frame.waitForSyncs(1));

    const QJsonObject saved = readJson(frame.lastStateFile());
    QCOMPARE(saved.value("State").toInt(), 2);
    QCOMPARE(saved.value("StateTimeRecipe").toInt(), 3);
    QCOMPARE(saved.value("StateLibraryRecipe").toInt(), 2);
    QCOMPARE(saved.value("StateLibraryGrammage").toInt(), 1);
    // Catches a key that is added to the file without a check here.
    QCOMPARE(saved.size(), 4);

    // The next program start restores mode and selections.
    frame.machine.reset();
    // The reset destroyed the first program, so the old pointer dangles and must be fetched again.
    // The frame keeps its files, and the new program reads what the old one saved.
    ms = frame.start();
    QVERIFY(ms);
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_TIME_MODE);
    QCOMPARE(ms->recipeControl()->currentTimeRecipeIndex(), 3);
    QCOMPARE(ms->recipeControl()->currentLibraryRecipeIndex(), 2);
    QCOMPARE(ms->recipeControl()->currentLibraryGrammageIndex(), 1);
}

void TestMainStatemachine::twoChangesGiveOneWrite()
{
    Frame frame;
    MS::Intervals intervals = Frame::shortIntervals();
    // Long enough that the 300 ms mark used below leaves half the delay for the second change to
    // arrive in.
    intervals.stateSaveMs = 600;
    MS* ms = frame.start(intervals);
    QVERIFY(ms);

    // A change late in the delay of the one before. A machine that stalls past that delay
    // saves, and the test starts again from that save.
    int saves = 0;
    MS::ZyrMainstates mode = MS::ZYR_TIME_MODE;
    for (int attempt = 0; attempt < 5; ++attempt) {
        QVERIFY(ms->activateZyrMainstate(mode));
        // remainingTime() is -1 for a stopped timer, so the wait also ends when the delay ran out
        // unnoticed. The next line tells the two cases apart.
        ZYR_TRY_VERIFY(ms->stateSaveTimer().remainingTime() < 300, 10000);
        if (ms->stateSaveTimer().isActive())
            break;
        // The delay was missed: this save is counted and the other mode is used for the next
        // attempt. After one missed attempt saves is 1, and the test then expects 2 syncs in
        // total.
        QVERIFY(frame.waitForSyncs(++saves));
        mode = mode == MS::ZYR_TIME_MODE ? MS::ZYR_CLASSIC_MODE : MS::ZYR_TIME_MODE;
    }
    QVERIFY(ms->stateSaveTimer().isActive());
    QCOMPARE(frame.syncs(), saves);

    // The second change restarts the delay.
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_LIBRARY_MODE));
    // Less than 300 ms were left before this change, so more than 300 can only come from a
    // restart.
    QVERIFY(ms->stateSaveTimer().remainingTime() > 300);

    QVERIFY(frame.waitForSyncs(saves + 1));
    QVERIFY(!ms->stateSaveTimer().isActive());
    QCOMPARE(frame.syncs(), saves + 1);
    QCOMPARE(readJson(frame.lastStateFile()).value("State").toInt(), 3);
}

// Passing through settings mode must not lose the save: the mode current when the delay ends is
// time mode, and 2 is what reaches the file.
void TestMainStatemachine::settingsAndBackGivesOneWrite()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);

    QVERIFY(ms->activateZyrMainstate(MS::ZYR_SETTINGS_MODE));
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_TIME_MODE));
    ZYR_TRY_VERIFY(!ms->stateSaveTimer().isActive(), 10000);
    // The sync runs in the background after the write.
    QVERIFY(frame.waitForSyncs(1));
    QCOMPARE(readJson(frame.lastStateFile()).value("State").toInt(), 2);
}

void TestMainStatemachine::noWriteOutsideGrindingModes()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_LIBRARY_MODE));
    QVERIFY(frame.waitForSyncs(1));

    QVERIFY(ms->activateZyrMainstate(MS::ZYR_TIME_MODE));
    // Settings mode follows before the delay of time mode has ended. When the timer fires, no
    // grinding mode is current and nothing is written, so the file keeps 3 from library mode and
    // never sees 2.
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_SETTINGS_MODE));
    ZYR_TRY_VERIFY(!ms->stateSaveTimer().isActive(), 10000);
    QCOMPARE(frame.syncs(), 1);
    QCOMPARE(readJson(frame.lastStateFile()).value("State").toInt(), 3);
}

// The columns after the content are the expected mode, the three expected indices and whether the
// file is deleted. Only content that is no JSON at all is deleted; valid JSON with unusable values
// stays, and each bad value is replaced on its own.
void TestMainStatemachine::hostileLastStateFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("timeIndex");
    QTest::addColumn<int>("libraryIndex");
    QTest::addColumn<int>("grammageIndex");
    QTest::addColumn<bool>("removed");

    // The seeded recipes: 6 time recipes, 3 library recipes with 2 grammages each.
    QTest::newRow("no JSON") << QByteArray("State=2\n") << 1 << 0 << 0 << 0 << true;
    QTest::newRow("empty file") << QByteArray() << 1 << 0 << 0 << 0 << true;
    QTest::newRow("cut off") << QByteArray("{\"State\": 2, \"StateTi") << 1 << 0 << 0 << 0 << true;
    QTest::newRow("array") << QByteArray("[2, 3]") << 1 << 0 << 0 << 0 << false;
    // A missing mode falls back to 1, yet the time recipe from the same file is still taken.
    QTest::newRow("no state") << QByteArray("{\"StateTimeRecipe\": 2}") << 1 << 2 << 0 << 0 << false;
    // This row and the next ones name real modes that are not restored at startup; each gives
    // classic mode.
    QTest::newRow("update mode") << QByteArray("{\"State\": 6}") << 1 << 0 << 0 << 0 << false;
    QTest::newRow("standby mode") << QByteArray("{\"State\": 7}") << 1 << 0 << 0 << 0 << false;
    QTest::newRow("error mode") << QByteArray("{\"State\": 5}") << 1 << 0 << 0 << 0 << false;
    QTest::newRow("settings mode") << QByteArray("{\"State\": 4}") << 1 << 0 << 0 << 0 << false;
    QTest::newRow("purge mode") << QByteArray("{\"State\": 8}") << 1 << 0 << 0 << 0 << false;
    QTest::newRow("unknown mode") << QByteArray("{\"State\": 0}") << 1 << 0 << 0 << 0 << false;
    QTest::newRow("beyond the modes") << QByteArray("{\"State\": 99}") << 1 << 0 << 0 << 0 << false;
    QTest::newRow("negative mode") << QByteArray("{\"State\": -3}") << 1 << 0 << 0 << 0 << false;
    // Text is not converted to a number, so this gives classic mode and not time mode.
    QTest::newRow("mode as text") << QByteArray("{\"State\": \"2\"}") << 1 << 0 << 0 << 0 << false;
    QTest::newRow("mode as object") << QByteArray("{\"State\": {\"State\": 2}}") << 1 << 0 << 0 << 0 << false;
    QTest::newRow("library, valid") << QByteArray(
        "{\"State\": 3, \"StateTimeRecipe\": 4, \"StateLibraryRecipe\": 2, \"StateLibraryGrammage\": 1}")
                                    << 3 << 4 << 2 << 1 << false;
    // Too large an index becomes the last one: 99 gives 5 of six time recipes, 50 gives 2 of three
    // library recipes, 9 gives 1 of two grammages.
    QTest::newRow("indices too large") << QByteArray(
        "{\"State\": 2, \"StateTimeRecipe\": 99, \"StateLibraryRecipe\": 50, \"StateLibraryGrammage\": 9}")
                                       << 2 << 5 << 2 << 1 << false;
    QTest::newRow("negative indices") << QByteArray(
        "{\"State\": 2, \"StateTimeRecipe\": -1, \"StateLibraryRecipe\": -7, \"StateLibraryGrammage\": -2}")
                                      << 2 << 0 << 0 << 0 << false;
    // Values that are no int fall back to 0 and are not limited to the last index: 1e12 is beyond
    // the int range and gives 0, where 99 above gave 5.
    QTest::newRow("indices not whole numbers") << QByteArray(
        "{\"State\": 3, \"StateTimeRecipe\": 1e12, \"StateLibraryRecipe\": 1.5, \"StateLibraryGrammage\": true}")
                                               << 3 << 0 << 0 << 0 << false;
}

void TestMainStatemachine::hostileLastStateFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(int, timeIndex);
    QFETCH(int, libraryIndex);
    QFETCH(int, grammageIndex);
    QFETCH(bool, removed);

    Frame frame;
    // Has to be written before the start, which is when the file is read.
    writeFile(frame.lastStateFile(), content);
    if (removed)
        QTest::ignoreMessage(QtWarningMsg, "loadAndActivateFileState(): broken state file removed!");
    MS* ms = frame.start();
    QVERIFY(ms);

    QCOMPARE(int(ms->zyrMainstate()), mode);
    QCOMPARE(ms->recipeControl()->currentTimeRecipeIndex(), timeIndex);
    QCOMPARE(ms->recipeControl()->currentLibraryRecipeIndex(), libraryIndex);
    QCOMPARE(ms->recipeControl()->currentLibraryGrammageIndex(), grammageIndex);
    // Also shows that loading saved nothing, since a write would have brought a removed file back.
    QCOMPARE(!QFile::exists(frame.lastStateFile()), removed);
    QVERIFY(!ms->stateSaveTimer().isActive());

    // The UI is never locked: the user can change modes.
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_SETTINGS_MODE));
}

void TestMainStatemachine::stateFileThatIsAFolderIsLeftAlone()
{
    Frame frame;
    // Creates a folder under the very name of the state file.
    QVERIFY(QDir().mkpath(frame.lastStateFile()));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("state file is no regular file, left alone"));
    MS* ms = frame.start();
    QVERIFY(ms);
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_CLASSIC_MODE);
    QVERIFY(QFileInfo(frame.lastStateFile()).isDir());

    // Read again when settings mode times out: no second report, nothing removed.
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_SETTINGS_MODE));
    // Called directly, so the file is read a second time without waiting for the standby
    // controller. With nothing to restore, the mode falls back to classic.
    ms->processSettingsModeExitTimeout();
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_CLASSIC_MODE);
    QVERIFY(QFileInfo(frame.lastStateFile()).isDir());
}

void TestMainStatemachine::lockFailureRaisesNotification()
{
    Frame frame;
    // A known content, so that a write in spite of the lock would be seen as a changed mode
    // number.
    writeFile(frame.lastStateFile(), "{\"State\": 1}");
    MS* ms = frame.start();
    QVERIFY(ms);
    const auto failed = ZyrSqliteTypes::SqliteNotificationType_MAIN_STATE_FILE_WRITE_FAILED;

    // Another process holds the file (the lock is shared by the base name).
    QLockFile other(QDir::tempPath() + QStringLiteral("/LastState.lock"));
    // QLockFile refuses a second lock on the same path even within one process, so this object can
    // stand for another program. It must hold the lock before the mode change arms the save.
    QVERIFY(other.tryLock(0));

    QVERIFY(ms->activateZyrMainstate(MS::ZYR_TIME_MODE));
    ZYR_TRY_VERIFY(ms->notificationCenter()->isListed(failed), 10000);
    // The failed save has left the old content whole.
    QCOMPARE(readJson(frame.lastStateFile()).value("State").toInt(), 1);

    // The next successful save removes the notification.
    other.unlock();
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_LIBRARY_MODE));
    ZYR_TRY_VERIFY(!ms->notificationCenter()->isListed(failed), 10000);
    QCOMPARE(readJson(frame.lastStateFile()).value("State").toInt(), 3);
}

// All three selections are set to non-zero values first. Afterwards 2 and 1 for the recipes have
// become 0, while the grammage index is still 1.
void TestMainStatemachine::resetZyrMainstateKeepsGrammage()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_LIBRARY_MODE));
    ms->recipeControl()->setCurrentTimeRecipeIndex(2);
    ms->recipeControl()->setCurrentLibraryRecipeIndex(1);
    ms->recipeControl()->setCurrentLibraryGrammageIndex(1);
    QVERIFY(frame.waitForSyncs(1));

    QVERIFY(ms->activateZyrMainstate(MS::ZYR_SETTINGS_MODE));
    ms->resetZyrMainstate();
    // Read without a wait: resetZyrMainstate() writes the file before it returns, and only the
    // sync follows later. The file says mode 1 although settings mode stays current.
    const QJsonObject reset = readJson(frame.lastStateFile());
    QCOMPARE(reset.value("State").toInt(), 1);
    QCOMPARE(reset.value("StateTimeRecipe").toInt(), 0);
    QCOMPARE(reset.value("StateLibraryRecipe").toInt(), 0);
    QCOMPARE(reset.value("StateLibraryGrammage").toInt(), 1);
    QVERIFY(frame.waitForSyncs(2));
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_SETTINGS_MODE);

    // Nothing more is written while no grinding mode is current.
    ZYR_TRY_VERIFY(!ms->stateSaveTimer().isActive(), 10000);
    QCOMPARE(frame.syncs(), 2);
}

// Runs the cycle three times, because a connection that is lost or made twice on waking would show
// only from the second round on.
void TestMainStatemachine::standbyCycle()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    QVERIFY(ms->activateZyrMainstate(MS::ZYR_TIME_MODE));
    QVERIFY(frame.waitForSyncs(1));

    StandbyController* standby = ms->standbyController();
    StartStopButtonDriver* button = ms->espDriver()->startStopButtonDriver();
    GrindController* grind = ms->grindController();
    GrindController::Intervals grindIntervals;
    grindIntervals.restartBlockerMs = 10;
    grind->setIntervals(grindIntervals);
    // Shortens the time to standby so that it begins well within the waits below.
    standby->setTimeBase(20, 2);

    for (int cycle = 0; cycle < 3; ++cycle) {
        // From the second round on, this change also stops the grind that the last press of the
        // round before requested. It makes settings the mode before standby, while the file still
        // holds time mode.
        ms->activateZyrMainstate(MS::ZYR_SETTINGS_MODE);
        // Opens a page other than the main one, so that the check for SETTING_MAIN below proves
        // that standby resets the page.
        ms->settingsStatemachine()->setSettingsState(SettingsStatemachine::SETTING_INFO, false);
        standby->prelongStandbyTrigger();
        ZYR_TRY_VERIFY(standby->isStandbyActive(), 10000);

        QCOMPARE(ms->zyrMainstate(), MS::ZYR_STANDBY);
        QCOMPARE(ms->settingsStatemachine()->settingsState(), SettingsStatemachine::SETTING_MAIN);
        QVERIFY(ms->standbyMinuteTimer().isActive());
        QVERIFY(!ms->displayController()->brightnessEnable());
        QCOMPARE(readFile(frame.root.file("/sys/class/backlight/backlight/brightness")), QByteArray("0"));
        QVERIFY(ms->espDriver()->spotLightDriver()->isStandbyActive());
        QVERIFY(ms->espDriver()->startStopLightDriver()->isStandbyActive());

        // A press wakes the grinder but starts no grind.
        ZYR_TRY_VERIFY(!grind->isGrindRunning(), 10000);
        // Emitted on the driver in place of a real press. The checks that follow do not wait, so
        // waking has to be complete when the emit returns.
        emit button->buttonStateChanged(StartStopButtonDriver::Pressed);
        QVERIFY(!grind->isGrindRunning());
        QVERIFY(!standby->isStandbyActive());
        // The saved grinding mode, not the mode before standby.
        QCOMPARE(ms->zyrMainstate(), MS::ZYR_TIME_MODE);
        QVERIFY(!ms->standbyMinuteTimer().isActive());
        QVERIFY(ms->displayController()->brightnessEnable());
        QCOMPARE(readFile(frame.root.file("/sys/class/backlight/backlight/brightness")),
                 QByteArray::number(
                     DisplayController::brightnessUserToSystemValue(ms->displayController()->brightness() - 1)));
        QVERIFY(!ms->espDriver()->spotLightDriver()->isStandbyActive());
        QVERIFY(!ms->espDriver()->startStopLightDriver()->isStandbyActive());

        // Once awake, each press reaches the grind controller exactly once: a second
        // delivery would stop the grind that the first one started.
        emit button->buttonStateChanged(StartStopButtonDriver::Pressed);
        QCOMPARE(grind->grindState(), GrindController::McuConfigSent);
    }

    // A change of the grind size wakes as well.
    standby->prelongStandbyTrigger();
    ZYR_TRY_VERIFY(standby->isStandbyActive(), 10000);
    // Taken relative to the current value, so that it is a change whatever the grinder starts
    // with.
    setMeasuredDdd(ms, ms->dddCouple()->dddValue() + 5);
    QVERIFY(!standby->isStandbyActive());
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_TIME_MODE);
}

void TestMainStatemachine::settingsModeExitTimeout()
{
    Frame frame;
    MS* ms = frame.start();
    QVERIFY(ms);
    QSignalSpy changed(ms, &MS::zyrMainstateChanged);

    // Outside settings mode the timeout does nothing.
    emit ms->standbyController()->settingsModeExitTimeout();
    QCOMPARE(changed.count(), 0);

    QVERIFY(ms->activateZyrMainstate(MS::ZYR_SETTINGS_MODE));
    // Goes through the signal and so checks the connection too, unlike the direct call in
    // stateFileThatIsAFolderIsLeftAlone().
    emit ms->standbyController()->settingsModeExitTimeout();
    QCOMPARE(ms->zyrMainstate(), MS::ZYR_CLASSIC_MODE);
    // One change into settings mode and one out of it; the first timeout added none.
    QCOMPARE(changed.count(), 2);
}

QTEST_MAIN(TestMainStatemachine)
#include "tst_mainstatemachine.moc"
