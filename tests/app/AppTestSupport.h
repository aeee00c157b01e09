#pragma once

#include "DddCouple.h"
#include "DddDriver.h"
#include "EventWait.h"
#include "MainStatemachine.h"
#include "RecipeControl.h"
#include "SqliteInterface.h"
#include "CallTrace.h"
#include "SwUpdateController.h"
#include "TestFiles.h"
#include "TestRoot.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlEngine>
#include <QtTest>

#include <cmath>
#include <memory>

namespace AppTest {

using TestFiles::readFile;
using TestFiles::writeBoard;
using TestFiles::writeFile;

// Puts both disc-distance sensors, healthy and uncalibrated, at the angles of a grind gap,
// as their readings would: the raw reading first, as it leads the filtered one, so a move
// that steers by it sees the discs there too.
inline void setMeasuredDdd(MainStatemachine* ms, int dddValue)
{
    const double position = (dddValue + 0.5) * 288.0 / 800.0;
    const int fine = int(std::fmod(position * 4.462, 360.0) * 10.0);
    const int coarse = int((360.0 - position / 0.8094435075885329) * 10.0);
    for (SystemIo::DddDriver* sensor : { ms->dddFineDriver(), ms->dddCoarseDriver() }) {
        sensor->setCalibrationAngle10thDeg(0);
        sensor->setFailed(false);
    }
    ms->dddFineDriver()->setRawAngle10thDeg(fine);
    ms->dddCoarseDriver()->setRawAngle10thDeg(coarse);
    ms->dddFineDriver()->setFilterAngle10thDeg(fine);
    ms->dddCoarseDriver()->setFilterAngle10thDeg(coarse);
}

inline QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

inline int countCalls(const TestRoot& root, const QString& prefix)
{
    int n = 0;
    const QStringList calls = root.calls();
    for (const QString& call : calls)
        if (call == prefix || call.startsWith(prefix + QLatin1Char(' ')))
            ++n;
    return n;
}

// Query of the real database file with the sqlite3 tool as an independent oracle.
inline QString sqlite(const TestRoot& root, const QString& sql)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), { root.file(QStringLiteral("/db_storage/ZyrSqlite.db")), sql });
    p.waitForFinished(TestWait::SafetyNetMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// One program frame on its own PC root, with shortened timers.
class Frame
{
public:
    explicit Frame(bool withEngine = false)
    {
        if (withEngine)
            engine.reset(new QQmlEngine);
        writeBoard(root, "P01Q", "2", "00:1A:2B");
        seedRecipes(6, 3, 2);
        CallTrace::trace().clear();
    }

    // A recipe file with this many time recipes and beans, each bean with this many notes.
    static void seedRecipes(int timeRecipes, int libraryRecipes, int grammagesEach)
    {
        RecipeControl recipes;
        recipes.factoryReset();
        while (recipes.currentTimeRecipeCount() < timeRecipes)
            recipes.addTimeRecipe(recipes.createTimeRecipe());
        while (recipes.libraryRecipeList().size() < libraryRecipes)
            recipes.addLibraryRecipe(recipes.createLibraryRecipe());
        for (LibraryRecipe* bean : recipes.libraryRecipeList())
            while (bean->grammagesNum() < grammagesEach)
                recipes.addLibraryGrammage(bean, recipes.createLibraryGrammage(bean));
    }

    ~Frame()
    {
        machine.reset();
        engine.reset();
    }

    MainStatemachine* construct(const MainStatemachine::Intervals& intervals = shortIntervals())
    {
        return construct(engine.get(), intervals);
    }

    // On an engine of the test's own, as a view's.
    MainStatemachine* construct(QQmlEngine* qmlEngine, const MainStatemachine::Intervals& intervals)
    {
        machine.reset(new MainStatemachine(qmlEngine));
        machine->setIntervals(intervals);
        // Before the event loop reads the state file, so the whole check runs fast.
        machine->swUpdateController()->setIntervals(shortSwUpdateIntervals());
        return machine.get();
    }

    // Construction, then the (stand-in) start-up check until a grinding mode is restored.
    MainStatemachine* start(const MainStatemachine::Intervals& intervals = shortIntervals())
    {
        return start(engine.get(), intervals);
    }

    MainStatemachine* start(QQmlEngine* qmlEngine, const MainStatemachine::Intervals& intervals = shortIntervals())
    {
        construct(qmlEngine, intervals);
        return waitForStartup() ? machine.get() : nullptr;
    }

    bool waitForStartup()
    {
        return waitFor([this] {
            return machine->zyrMainstate() != MainStatemachine::ZYR_SWUPDATE && machine->swUpdateController()->isIdle();
        });
    }

    // For helpers that return bool; a test waits with ZYR_TRY_VERIFY, which names its condition.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        return TestWait::waitUntil(condition, timeoutMs);
    }

    static MainStatemachine::Intervals shortIntervals()
    {
        MainStatemachine::Intervals i;
        i.stateSaveMs = 150;
        i.lateInitMs = 20;
        i.splashScriptTimeoutMs = 3000;
        return i;
    }

    // Without a board the start-up check gives up on both links: in 140 ms, not 7 s.
    static SwUpdateController::Intervals shortSwUpdateIntervals()
    {
        SwUpdateController::Intervals i;
        i.interfacePollMs = 10;
        i.versionTimeoutMs = 3000;
        i.transferTimeoutMs = 1500;
        i.interfaceInterruptMs = 50;
        i.espBeginMs = 500;
        i.espFinishMs = 1000;
        i.espRestartMs = 200;
        i.espMismatchMs = 200;
        i.rebootDelayMs = 20;
        i.lockRetryMs = 50;
        return i;
    }

    QString lastStateFile() const { return root.file(QStringLiteral("/config/LastState.json")); }

    // The program's "sync" calls so far: one after every write of the last-state file.
    int syncs() const { return countCalls(root, QStringLiteral("sync")); }
    bool waitForSyncs(int count)
    {
        return waitFor([this, count] { return syncs() == count; });
    }

    // The database's answer once the buffered writes have reached it.
    QString query(const QString& sql)
    {
        if (!machine->sqliteInterface()->flushBufferFile())
            return QStringLiteral("buffer not flushed");
        return sqlite(root, sql);
    }

    TestRoot root;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<MainStatemachine> machine;
};

} // namespace AppTest
