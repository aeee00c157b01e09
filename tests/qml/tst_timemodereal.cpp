// The time mode in the whole shell on the program's real MainStatemachine: the real recipe
// model on a PC root, and the real grind controller against the board and its motor
// controller simulated in-process on a pseudo-terminal.
#include "MachineView.h"
#include "McuBoardLink.h"
#include "DatabaseFixture.h"
#include "EspTestSupport.h"
#include "AgsaControl.h"
#include "AgsaMotionScheduler.h"
#include "BoardSimulator.h"
#include "DddCouple.h"
#include "EspBoardSim.h"
#include "EspDriver.h"
#include "FingerprintedFile.h"
#include "SimMcu.h"
#include "UpppMcu.h"
#include "GrindController.h"
#include "NotificationCenter.h"
#include "QmlTypes.h"
#include "SettingsSerializer.h"
#include "ZyrQuickView.h"
#include "ZyrResources.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QQuickItem>
#include <QtTest>

#include <memory>

using AppTest::Frame;

class TstTimeModeReal : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MachineView<ZyrQuickView>> m_screen;
    std::unique_ptr<BoardSimulator> m_board;
    SimMcuTunnel* m_mcu = nullptr;
    QStringList m_warnings;

    MainStatemachine* machine() const { return m_screen->frame.machine.get(); }
    ZyrQuickView* view() const { return m_screen->view.get(); }
    RecipeControl* recipes() const { return machine()->recipeControl(); }
    QQuickItem* shell() const { return view()->rootObject(); }
    QObject* overlay() const { return shell()->property("overlayView").value<QObject*>(); }
    QQuickItem* timePage() const { return shell()->findChild<QQuickItem*>(QStringLiteral("time")); }

    QQuickItem* currentOverlayPage() const { return overlay()->property("currentItem").value<QQuickItem*>(); }

    QQuickItem* overlayItem(const QString& name) const
    {
        return findVisualItem(qobject_cast<QQuickItem*>(overlay()), name);
    }

    void click(QQuickItem* item)
    {
        QVERIFY2(item, "no item to click");
        QVERIFY(item->isVisible());
        tapCentre(view(), item);
    }

    // Holds a finger on the item until the condition holds, then lets go.
    template <typename Condition>
    bool holdUntil(QQuickItem* item, Condition condition)
    {
        if (!item)
            return false;
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mousePress(view(), Qt::LeftButton, Qt::NoModifier, centre);
        const bool met = Frame::waitFor(condition);
        QTest::mouseRelease(view(), Qt::LeftButton, Qt::NoModifier, centre);
        return met;
    }

    bool overlayVisible() const { return overlay()->property("visible").toBool(); }

    QString overlayPageName() const
    {
        QQuickItem* page = currentOverlayPage();
        return page ? page->objectName() : QString();
    }

    void setTimeRecipeCount(int count)
    {
        recipes()->factoryReset();
        while (recipes()->currentTimeRecipeCount() < count)
            recipes()->addTimeRecipe(recipes()->createTimeRecipe());
        while (recipes()->currentTimeRecipeCount() > count)
            recipes()->deleteTimeRecipe(count);
        recipes()->setCurrentTimeRecipeIndex(0);
    }

    // The newest recipe events (add 15, change 5, delete 14), newest first; the query worker
    // writes them after the change.
    QStringList newestRecipeEvents(int count)
    {
        return m_screen->frame
            .query(QStringLiteral("select event_type_id || ':' || context from events where event_type_id in "
                                  "(5, 14, 15) order by rowid desc limit %1;")
                       .arg(count))
            .split('\n', Qt::SkipEmptyParts);
    }

    // The grind is over once the blocker after it runs out; these tests need not wait the
    // full time for each run.
    static auto shortRestartBlocker(GrindController* grind)
    {
        const GrindController::Intervals before = grind->intervals();
        GrindController::Intervals intervals = before;
        intervals.restartBlockerMs = 300;
        grind->setIntervals(intervals);
        return qScopeGuard([grind, before] { grind->setIntervals(before); });
    }

    void openRecipeList()
    {
        QQuickItem* value = findVisualItem(
            findVisualItem(timePage(), QStringLiteral("timeRecipe%1").arg(recipes()->currentTimeRecipeIndex())),
            QStringLiteral("timeValue"));
        QVERIFY(value);
        QTRY_VERIFY(value->isVisible());
        click(value);
        QTRY_COMPARE(overlayPageName(), QStringLiteral("Mode_RecipeListEdit"));
    }

private slots:
    void initTestCase()
    {
        ZyrResources::initResources();
        ZyrResources::loadApplicationFonts();
        QmlTypes::registerTypes();

        m_screen = std::make_unique<MachineView<ZyrQuickView>>(&m_warnings);
        QVERIFY(m_screen->start());

        m_board = std::make_unique<BoardSimulator>();
        m_mcu = AppTest::addMcu(*m_board);
        // Not about the links' supervision: a stalled machine must not end a link here.
        machine()->useLoadProofLinks();
        m_board->useLoadProofTiming(m_mcu->mcu());
        QVERIFY(m_board->open());
        QVERIFY(AppTest::linkMcu(machine(), *m_board));

        SettingsSerializer* settings = machine()->settingsSerializer();
        settings->confirmSystemSetup();
        settings->setInitialSetupDone(true);
        settings->setTimeModeIsEnabled(true);
        // No disc sensors here: the burrs stay where they are.
        settings->setAgsaEnabled(false);
        settings->setShowRpm(true);
        settings->saveSettings();
        // A new database and the missing disc sensors announce themselves: not these tests'.
        clearNotifications(*machine()->notificationCenter());

        view()->setMainStatemachine(machine());
        view()->setSource(QUrl(QStringLiteral("qrc:/QmlComponents/ZyrUi.qml")));
        QCOMPARE(view()->status(), QQuickView::Ready);
        QVERIFY(m_screen->show());
    }

    void init()
    {
        clearNotifications(*machine()->notificationCenter());
        QMetaObject::invokeMethod(overlay(), "show", Q_ARG(QVariant, QVariant(QVariantList())));
        setTimeRecipeCount(3);
        machine()->activateZyrMainstate(MainStatemachine::ZYR_TIME_MODE);
        QTRY_VERIFY(timePage() && timePage()->isEnabled());
        // A tap on a carousel that still scrolls only stops it.
        QTRY_COMPARE(timePage()->mapToScene(QPointF(0, 0)), QPointF(0, 0));
        m_warnings.clear();
    }

    void cleanup() { QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n'))); }

    void cleanupTestCase()
    {
        view()->setMainStatemachine(nullptr);
        m_screen.reset();
        m_board.reset();
    }

    // A tap on the time opens the list; a tap on a row selects that recipe, closes the list
    // and brings the recipe onto the page.
    void tapSelectsRecipe()
    {
        openRecipeList();
        QQuickItem* list = overlayItem(QStringLiteral("recipeList"));
        QVERIFY(list);
        QCOMPARE(list->property("count").toInt(), 3);
        click(findVisualItem(list, QStringLiteral("recipeRow2")));
        QCOMPARE(recipes()->currentTimeRecipeIndex(), 2);
        QTRY_VERIFY(!overlayVisible());
        QQuickItem* pages = findVisualItem(timePage(), QStringLiteral("timeRecipeList"));
        QCOMPARE(pages->property("currentIndex").toInt(), 2);
        QCOMPARE(pages->property("contentX").toReal(), 960.0);
    }

    // The plus only below the maximum of recipes; the trash and the editor's delete only
    // while more than one remains.
    void plusAndTrash_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
        QTest::newRow("maximum") << 6;
    }

    void plusAndTrash()
    {
        QFETCH(int, count);
        setTimeRecipeCount(count);
        openRecipeList();
        QQuickItem* topButton = overlayItem(QStringLiteral("topButton"));
        QCOMPARE(topButton->isVisible(), count < 6);
        QQuickItem* row = findVisualItem(overlayItem(QStringLiteral("recipeList")), QStringLiteral("recipeRow0"));
        QVERIFY(row);
        // The controls show once the row is swiped open.
        QMetaObject::invokeMethod(row, "open");
        QQuickItem* edit = findVisualItem(row, QStringLiteral("editButton"));
        QTRY_VERIFY(edit->isVisible());
        QCOMPARE(findVisualItem(row, QStringLiteral("trash"))->isVisible(), count > 1);
        QMetaObject::invokeMethod(row, "reset");

        QVERIFY(holdUntil(row, [this] { return overlayPageName() == QStringLiteral("Mode_EditDurationPage"); }));
        QCOMPARE(topButton->isVisible(), count > 1);
    }

    // A recipe added through the list's plus is added first, then edited with every value
    // entered; the editor goes back to the list.
    void newRecipeAddedThenEdited()
    {
        openRecipeList();
        click(overlayItem(QStringLiteral("topButton")));
        QTRY_COMPARE(overlayPageName(), QStringLiteral("Mode_EditDurationPage"));
        // A new recipe cannot be saved early.
        QVERIFY(!overlayItem(QStringLiteral("rightLongPress"))->isVisible());
        QQuickItem* page = currentOverlayPage();
        // A new recipe starts at the shortest dosing time, 0.01 s.
        QCOMPARE(findVisualItem(page, QStringLiteral("hundredthsWheel"))->property("currentIndex").toInt(), 1);
        QMetaObject::invokeMethod(findVisualItem(page, QStringLiteral("secondsWheel")), "setStartValues",
                                  Q_ARG(QVariant, 7));
        QMetaObject::invokeMethod(findVisualItem(page, QStringLiteral("tenthsWheel")), "incByNeighbour");
        QMetaObject::invokeMethod(findVisualItem(page, QStringLiteral("hundredthsWheel")), "incByNeighbour");
        click(overlayItem(QStringLiteral("rightButton")));

        QTRY_COMPARE(overlayPageName(), QStringLiteral("Mode_EditCoarsenessPage"));
        page = currentOverlayPage();
        QMetaObject::invokeMethod(findVisualItem(page, QStringLiteral("hundredsWheel")), "incByNeighbour");
        click(findVisualItem(page, QStringLiteral("coarsenessToggle")));
        click(overlayItem(QStringLiteral("rightButton")));

        QTRY_COMPARE(overlayPageName(), QStringLiteral("Mode_EditMotorSpeedPage"));
        QMetaObject::invokeMethod(findVisualItem(currentOverlayPage(), QStringLiteral("speedWheel")), "incByNeighbour");
        click(overlayItem(QStringLiteral("rightButton")));

        QTRY_COMPARE(overlayPageName(), QStringLiteral("Mode_EditRecipeIconPage"));
        page = currentOverlayPage();
        click(findVisualItem(page, QStringLiteral("vessel1")));
        click(findVisualItem(page, QStringLiteral("iconToggle")));
        click(overlayItem(QStringLiteral("rightButton")));

        QTRY_COMPARE(overlayPageName(), QStringLiteral("Mode_EditRecipeNamePage"));
        page = currentOverlayPage();
        QMetaObject::invokeMethod(findVisualItem(page, QStringLiteral("characterWheel")), "init",
                                  Q_ARG(QVariant, QStringLiteral("Doppio")));
        click(findVisualItem(page, QStringLiteral("nameToggle")));
        click(overlayItem(QStringLiteral("rightButton")));

        QTRY_COMPARE(overlayPageName(), QStringLiteral("Mode_RecipeListEdit"));
        QCOMPARE(recipes()->currentTimeRecipeCount(), 4);
        QCOMPARE(recipes()->currentTimeRecipeIndex(), 3);
        TimeRecipe* added = recipes()->currentTimeRecipe();
        QVERIFY(added->persisted());
        QCOMPARE(added->dosingTimeMs(), 7120);
        QCOMPARE(added->motorSpeed(), 900);
        QCOMPARE(added->portaFilterIndex(), 1);
        QCOMPARE(added->recipeIconOn(), false);
        QCOMPARE(added->recipeName(), QStringLiteral("Doppio"));
        QCOMPARE(added->showRecipeName(), true);
        QCOMPARE(added->showCoarseness(), false);
        const QStringList events{ QStringLiteral("5:Doppio/7120/%1/900/1/0/0/Doppio/1").arg(added->grindingSize()),
                                  QStringLiteral("15:Recipe 4") };
        QTRY_COMPARE(newestRecipeEvents(2), events);
    }

    // Editing the current recipe from the page: a long press on the right action saves at
    // once; a changed grind size lets the burrs follow once the editor is gone.
    void longPressSaves()
    {
        TimeRecipe* recipe = recipes()->currentTimeRecipe();
        const int size = recipe->grindingSize();
        QQuickItem* value
            = findVisualItem(findVisualItem(timePage(), QStringLiteral("timeRecipe0")), QStringLiteral("timeValue"));
        QVERIFY(holdUntil(value, [this] { return overlayPageName() == QStringLiteral("Mode_EditDurationPage"); }));
        click(overlayItem(QStringLiteral("rightButton")));
        QTRY_COMPARE(overlayPageName(), QStringLiteral("Mode_EditCoarsenessPage"));
        QMetaObject::invokeMethod(findVisualItem(currentOverlayPage(), QStringLiteral("unitsWheel")), "incByNeighbour");
        QSignalSpy delayed(recipes(), &RecipeControl::currentGrindingSizeChanged);
        QVERIFY(holdUntil(overlayItem(QStringLiteral("rightLongPress")), [this] { return !overlayVisible(); }));
        QCOMPARE(recipe->grindingSize(), (size / 10) * 10 + (size + 1) % 10);
        QVERIFY(delayed.count() >= 1);
    }

    QQuickItem* timeItem(const QString& name) const
    {
        return findVisualItem(
            findVisualItem(timePage(), QStringLiteral("timeRecipe%1").arg(recipes()->currentTimeRecipeIndex())), name);
    }

    // Where each long press of the page opens the editor of the current recipe.
    void pageGesturesOpenEditor_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("page");
        QTest::newRow("time") << "timeValue"
                              << "Mode_EditDurationPage";
        QTest::newRow("name") << "recipeName"
                              << "Mode_EditRecipeNamePage";
        QTest::newRow("status bar") << "statusBar"
                                    << "Mode_EditMotorSpeedPage";
    }

    void pageGesturesOpenEditor()
    {
        QFETCH(QString, item);
        QFETCH(QString, page);
        TimeRecipe* recipe = recipes()->currentTimeRecipe();
        recipes()->editTimeRecipe(recipe, 2000, recipe->grindingSize(), 1100, 0, true, true, QStringLiteral("Lungo"),
                                  true);
        QQuickItem* target = item == QStringLiteral("statusBar") ? findVisualItem(timePage(), item) : timeItem(item);
        QVERIFY(target);
        QTRY_VERIFY(target->isVisible());
        QVERIFY(holdUntil(target, [this, page] { return overlayPageName() == page; }));
        QObject* editor = currentOverlayPage()->property("workflow").value<QObject*>();
        QCOMPARE(editor->property("dosingTimeMs").toInt(), 2000);
        QCOMPARE(editor->property("motorSpeed").toInt(), 1100);
        QCOMPARE(editor->property("recipeName").toString(), QStringLiteral("Lungo"));
        QCOMPARE(editor->property("fromList").toBool(), false);
    }

    // A long press on the strip stores the measured disc distance as the recipe's grind size.
    void stripLongPressSavesMeasuredSize()
    {
        TimeRecipe* recipe = recipes()->currentTimeRecipe();
        const int measured = machine()->dddCouple()->dddValue();
        const int other = measured > 400 ? measured - 123 : measured + 123;
        recipes()->editTimeRecipe(recipe, 2000, other, 1100, 0, true, true, QString(), false);
        QQuickItem* strip = findVisualItem(timePage(), QStringLiteral("stripLongPress"));
        QVERIFY(strip);
        QTRY_VERIFY(strip->isVisible());
        QVERIFY(holdUntil(strip, [recipe, measured] { return recipe->grindingSize() == measured; }));
        QCOMPARE(recipe->dosingTimeMs(), 2000);
        QCOMPARE(recipe->motorSpeed(), 1100);
    }

    // The strip's hold ends with the strip gone under the finger. A tap on another mode's
    // mark then shows that mode's page, and the start button grinds in the mode shown.
    void markAfterStripHoldShowsThatMode_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<int>("recipeMode"); // of the grind's recipe: 0 classic, 1 time, 2 library

        QTest::newRow("time to classic") << int(MainStatemachine::ZYR_TIME_MODE)
                                         << int(MainStatemachine::ZYR_CLASSIC_MODE) << "classicMarkArea" << 0;
        QTest::newRow("time to library") << int(MainStatemachine::ZYR_TIME_MODE)
                                         << int(MainStatemachine::ZYR_LIBRARY_MODE) << "libraryMarkArea" << 2;
        QTest::newRow("library to classic") << int(MainStatemachine::ZYR_LIBRARY_MODE)
                                            << int(MainStatemachine::ZYR_CLASSIC_MODE) << "classicMarkArea" << 0;
        QTest::newRow("library to time") << int(MainStatemachine::ZYR_LIBRARY_MODE)
                                         << int(MainStatemachine::ZYR_TIME_MODE) << "timeMarkArea" << 1;
    }

    void markAfterStripHoldShowsThatMode()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, mark);
        QFETCH(int, recipeMode);
        const QHash<int, QString> pageNames{ { MainStatemachine::ZYR_CLASSIC_MODE, QStringLiteral("classic") },
                                             { MainStatemachine::ZYR_TIME_MODE, QStringLiteral("time") },
                                             { MainStatemachine::ZYR_LIBRARY_MODE, QStringLiteral("library") } };
        SettingsSerializer* settings = machine()->settingsSerializer();
        settings->setLibraryModeIsEnabled(true);
        const auto restore = qScopeGuard([settings] { settings->setLibraryModeIsEnabled(false); });
        // A time recipe that runs until the button stops it.
        TimeRecipe* recipe = recipes()->currentTimeRecipe();
        recipes()->editTimeRecipe(recipe, 60000, recipe->grindingSize(), recipe->motorSpeed(), 0, true, true,
                                  recipe->recipeName(), true);

        machine()->activateZyrMainstate(MainStatemachine::ZyrMainstates(from));
        QQuickItem* fromPage = shell()->findChild<QQuickItem*>(pageNames.value(from));
        QQuickItem* toPage = shell()->findChild<QQuickItem*>(pageNames.value(to));
        QVERIFY(fromPage && toPage);
        QTRY_VERIFY(fromPage->isEnabled());
        QTRY_COMPARE(fromPage->mapToScene(QPointF(0, 0)), QPointF(0, 0));

        // The discs stand away from the recipe: the strip shows red and takes the hold, which
        // saves what the discs measure then (on a loaded machine the missing sensors may
        // have been declared failed meanwhile, and 0 is saved).
        const int size = recipes()->currentGrindingSize();
        const int measured = size > 400 ? size - 123 : size + 123;
        AppTest::setMeasuredDdd(machine(), measured);
        QTRY_COMPARE(machine()->dddCouple()->dddValue(), measured);
        QQuickItem* strip = findVisualItem(fromPage, QStringLiteral("stripLongPress"));
        QVERIFY(strip);
        QTRY_VERIFY(strip->isVisible() && strip->isEnabled());
        QVERIFY(holdUntil(strip, [this, size] { return recipes()->currentGrindingSize() != size; }));

        click(findVisualItem(shell(), mark));
        QCOMPARE(int(machine()->zyrMainstate()), to);
        QTRY_COMPARE(toPage->mapToScene(QPointF(0, 0)), QPointF(0, 0));
        QTRY_VERIFY(!findVisualItem(toPage, QStringLiteral("blendTitle"))->isVisible());
        QVERIFY(toPage->isEnabled());
        QVERIFY(!fromPage->isEnabled());

        const QString grinds = QStringLiteral("select count(*) from grinds;");
        const int before = m_screen->frame.query(grinds).toInt();
        GrindController* grind = machine()->grindController();
        const auto blocker = shortRestartBlocker(grind);
        m_board->esp()->setButtonPressed(true);
        m_board->esp()->setButtonPressed(false);
        QTRY_VERIFY_WITH_TIMEOUT(grind->isGrindRunning(), TestWait::SafetyNetMs);
        // The motor runs: the grind is timed and, once stopped, recorded.
        QTRY_VERIFY_WITH_TIMEOUT(grind->grindElapsedTime() > 0, TestWait::SafetyNetMs);
        m_board->esp()->setButtonPressed(true);
        m_board->esp()->setButtonPressed(false);
        QTRY_VERIFY_WITH_TIMEOUT(!grind->isGrindRunning(), 10000);
        // The record may follow the grind state to idle (the motor reports its stop): wait for it.
        QTRY_COMPARE_WITH_TIMEOUT(m_screen->frame.query(grinds).toInt(), before + 1, 10000);
        QCOMPARE(m_screen->frame
                     .query(QStringLiteral("select r.recipe_mode_id from grinds g join recipes r on r.recipe_id = "
                                           "g.recipe_id order by g.grind_id desc limit 1;"))
                     .trimmed(),
                 QString::number(recipeMode));
    }

    // The burrs are asked to follow only when the current recipe's grind size changed: by the
    // recipe model's change, and by the page once the editor is gone.
    void delayedAgsaOnGrindSizeChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("calls");
        QTest::newRow("motor speed only") << "speedWheel" << 0;
        QTest::newRow("grind size") << "unitsWheel" << 2;
    }

    void delayedAgsaOnGrindSizeChange()
    {
        QFETCH(QString, change);
        QFETCH(int, calls);
        const QString call = QStringLiteral("AgsaMotionScheduler::startDelayedAgsa()");
        LogCapture log;
        QVERIFY(holdUntil(timeItem(QStringLiteral("timeValue")),
                          [this] { return overlayPageName() == QStringLiteral("Mode_EditDurationPage"); }));
        QQuickItem* wheel = nullptr;
        while (!wheel) {
            click(overlayItem(QStringLiteral("rightButton")));
            QTRY_VERIFY(overlayPageName() != QStringLiteral("Mode_EditDurationPage"));
            wheel = findVisualItem(currentOverlayPage(), change);
        }
        QMetaObject::invokeMethod(wheel, "incByNeighbour");
        QVERIFY(holdUntil(overlayItem(QStringLiteral("rightLongPress")), [this] { return !overlayVisible(); }));
        QCOMPARE(log.count("zyr.grinding", call), calls);
    }

    // The trash of a row deletes on a long press; the burrs follow once the list is closed.
    void trashDeletesThenBurrsFollow()
    {
        const QString call = QStringLiteral("AgsaMotionScheduler::startDelayedAgsa()");
        LogCapture log;
        openRecipeList();
        QQuickItem* row = findVisualItem(overlayItem(QStringLiteral("recipeList")), QStringLiteral("recipeRow1"));
        QMetaObject::invokeMethod(row, "open");
        QQuickItem* trash = findVisualItem(row, QStringLiteral("trash"));
        QTRY_VERIFY(trash->isVisible());
        QTRY_COMPARE(row->property("contentX").toReal(), row->property("contentWidth").toReal() - row->width());
        QVERIFY(holdUntil(trash, [this] { return recipes()->currentTimeRecipeCount() == 2; }));
        QCOMPARE(log.count("zyr.grinding", call), 0);
        click(overlayItem(QStringLiteral("closeButton")));
        QTRY_VERIFY(!overlayVisible());
        QCOMPARE(log.count("zyr.grinding", call), 1);
        QTRY_COMPARE(newestRecipeEvents(1), QStringList{ QStringLiteral("14:Recipe 2") });
    }

    // An editor opened from the list goes back there on close, and saves nothing.
    void editorFromListClosesToList()
    {
        openRecipeList();
        QQuickItem* row = findVisualItem(overlayItem(QStringLiteral("recipeList")), QStringLiteral("recipeRow1"));
        QVERIFY(holdUntil(row, [this] { return overlayPageName() == QStringLiteral("Mode_EditDurationPage"); }));
        const int before = recipes()->timeRecipeList().at(1)->dosingTimeMs();
        QMetaObject::invokeMethod(findVisualItem(currentOverlayPage(), QStringLiteral("secondsWheel")),
                                  "incByNeighbour");
        click(overlayItem(QStringLiteral("closeButton")));
        QTRY_COMPARE(overlayPageName(), QStringLiteral("Mode_RecipeListEdit"));
        QCOMPARE(recipes()->timeRecipeList().at(1)->dosingTimeMs(), before);
    }

    // The simulated start/stop button grinds for the recipe's dosing time; the page counts
    // the elapsed time and the grind is recorded under the recipe.
    void buttonGrindShowsElapsedTime()
    {
        TimeRecipe* recipe = recipes()->currentTimeRecipe();
        recipes()->editTimeRecipe(recipe, 1500, recipe->grindingSize(), recipe->motorSpeed(), 0, true, false,
                                  recipe->recipeName(), true);
        // Earlier tests may have ground under the same recipe.
        const QString grinds = QStringLiteral("select count(*) from grinds g join recipes r on r.recipe_id = "
                                              "g.recipe_id where r.recipe_uuid = '%1';")
                                   .arg(recipe->uuid());
        const int before = m_screen->frame.query(grinds).toInt();
        GrindController* grind = machine()->grindController();
        QQuickItem* value
            = findVisualItem(findVisualItem(timePage(), QStringLiteral("timeRecipe0")), QStringLiteral("timeValue"));
        QQuickItem* seconds = findVisualItem(value, QStringLiteral("integerPart"));
        QQuickItem* decimals = findVisualItem(value, QStringLiteral("decimalPart"));
        QCOMPARE(seconds->property("text").toString() + decimals->property("text").toString(), QStringLiteral("1.50"));

        // The grind may be over before a busy machine looks: what it counted is noted as it
        // counts, with what the page showed then.
        QSignalSpy running(grind, &GrindController::grindRunningChanged);
        QVector<qlonglong> counted;
        QStringList shown;
        const QMetaObject::Connection counting = connect(grind, &GrindController::grindElapsedTimeChanged, this, [&] {
            counted << grind->grindElapsedTime();
            shown << seconds->property("text").toString() + decimals->property("text").toString();
        });
        const auto stopCounting = qScopeGuard([counting] { disconnect(counting); });
        m_board->esp()->setButtonPressed(true);
        m_board->esp()->setButtonPressed(false);
        ZYR_TRY_VERIFY(running.size() >= 2 && !grind->isGrindRunning(), TestWait::SafetyNetMs);
        QCOMPARE(running.first().at(0).toBool(), true);
        QVERIFY(std::any_of(counted.begin(), counted.end(), [](qlonglong ms) { return ms > 0; }));
        QVERIFY2(std::any_of(shown.begin(), shown.end(), [](const QString& text) { return text != "1.50"; }),
                 qPrintable(shown.join(' ')));
        QCOMPARE(seconds->property("text").toString() + decimals->property("text").toString(), QStringLiteral("1.50"));
        QTRY_COMPARE_WITH_TIMEOUT(m_screen->frame.query(grinds).toInt(), before + 1, 10000);
    }

    // A dosing time of no time, from the screens' calls or from the file, never reaches the
    // motor: the recipe grinds for the editor's shortest time, 10 ms.
    void noDosingTimeNeverReachesTheMotor_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("code"); // QML, or the file's "dosingTime" as JSON
        QTest::newRow("edited from QML") << "qml"
                                         << "recipeControl.editTimeRecipe(recipeControl.installedRecipeList[0], 0, "
                                            "100, 800, 0, true, false, 'Zero', true)";
        QTest::newRow("written from QML") << "qml"
                                          << "recipeControl.installedRecipeList[0].dosingTimeMs = -5";
        QTest::newRow("new recipe as created") << "qml"
                                               << "recipeControl.currentTimeRecipeIndex = "
                                                  "recipeControl.addTimeRecipe(recipeControl.createTimeRecipe())";
        QTest::newRow("new recipe edited to 0")
            << "qml"
            << "(function() { var r = recipeControl.createTimeRecipe(); var i = recipeControl.addTimeRecipe(r); "
               "recipeControl.editTimeRecipe(r, 0, 100, 800, 0, true, false, 'New', true); "
               "recipeControl.currentTimeRecipeIndex = i })()";
        QTest::newRow("file: 0") << "file"
                                 << "0";
        QTest::newRow("file: negative") << "file"
                                        << "-5";
        QTest::newRow("file: missing") << "file"
                                       << "";
    }

    void noDosingTimeNeverReachesTheMotor()
    {
        QFETCH(QString, source);
        QFETCH(QString, code);
        if (source == QLatin1String("qml")) {
            QQmlExpression expression(view()->rootContext(), nullptr, code);
            expression.evaluate();
            QVERIFY2(!expression.hasError(), qPrintable(expression.error().toString()));
        } else {
            QJsonObject recipe{ { "uuid", "0b0e5c43-5a55-4b6b-a8a4-6f08b4c0c0aa" }, { "motorSpeed", 800 } };
            if (!code.isEmpty())
                recipe.insert("dosingTime", code.toInt());
            const QJsonObject file{ { "version", 4 },
                                    { "timeRecipes", QJsonArray{ recipe } },
                                    { "libraryRecipes", QJsonArray{ QJsonObject{ { "beanName", "Kona" } } } } };
            QVERIFY(Runel::FingerprintedFile(RecipeControl::recipeFilePath()).write(QJsonDocument(file).toJson()));
            QVERIFY(recipes()->loadRecipes());
            recipes()->setCurrentTimeRecipeIndex(0);
        }
        QCOMPARE(recipes()->currentTimeRecipe()->dosingTimeMs(), 10);

        GrindController* grind = machine()->grindController();
        const auto restore = shortRestartBlocker(grind);
        QSignalSpy frames(m_mcu->mcu(), &SimMcu::frameReceived);
        // The grind of 10 ms may be over before a busy machine looks.
        QSignalSpy running(grind, &GrindController::grindRunningChanged);
        m_board->esp()->setButtonPressed(true);
        m_board->esp()->setButtonPressed(false);
        ZYR_TRY_VERIFY(running.size() >= 2 && !grind->isGrindRunning(), TestWait::SafetyNetMs);
        QCOMPARE(running.first().at(0).toBool(), true);
        int timedRuns = 0;
        for (const QList<QVariant>& frame : qAsConst(frames))
            timedRuns += frame.at(0).toInt() == UpppMcu::MsgTypeMotorTimedRun ? 1 : 0;
        QVERIFY(timedRuns >= 1);
        QCOMPARE(m_mcu->mcu()->lastTimedRunMs(), 10u);
    }

    void purgeStripTakesNoTaps_data()
    {
        QTest::addColumn<qreal>("x");
        QTest::newRow("on the target") << 100.0;
        QTest::newRow("on the measured value") << 380.0;
    }

    // The purge screen's strip shows where the discs go but takes no tap: neither moves
    // the discs elsewhere nor opens the fine adjustment under the purge, which would
    // re-target the AGSA. The purge runs on to its target and returns to time mode.
    void purgeStripTakesNoTaps()
    {
        QFETCH(qreal, x);
        SettingsSerializer* settings = machine()->settingsSerializer();
        settings->setAgsaEnabled(true);
        AgsaControl* agsa = machine()->agsaControl();
        AgsaControl::Intervals intervals;
        // The discs do not follow the stepper here: no blockage while the test taps.
        intervals.progressMs = 60000;
        intervals.processTimeoutMs = 60000;
        agsa->setIntervals(intervals);
        AgsaMotionScheduler* scheduler = machine()->agsaMotionScheduler();
        const auto restore = shortRestartBlocker(machine()->grindController());

        AppTest::setMeasuredDdd(machine(), 500);
        QTRY_COMPARE(machine()->dddCouple()->dddValue(), 500);
        scheduler->moveDirectToDddValue(300);
        QCOMPARE(machine()->zyrMainstate(), MainStatemachine::ZYR_PURGE_MODE);
        QQuickItem* purge = shell()->findChild<QQuickItem*>(QStringLiteral("purgeLayer"));
        QTRY_VERIFY(purge && purge->isVisible());
        click(findVisualItem(purge, QStringLiteral("purgeConfirm")));
        QCOMPARE(scheduler->agsaPurgeState(), AgsaMotionScheduler::Confirmed);
        click(findVisualItem(purge, QStringLiteral("purgeConfirm")));
        QTRY_COMPARE(scheduler->agsaPurgeState(), AgsaMotionScheduler::Running);
        QCOMPARE(agsa->targetDddValue(), 300);

        QQuickItem* strip = findVisualItem(purge, QStringLiteral("purgeStrip"));
        QVERIFY(strip && strip->isVisible());
        const QPoint at = strip->mapToScene(QPointF(x, strip->height() / 2)).toPoint();
        QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(scheduler->agsaPurgeState(), AgsaMotionScheduler::Running);
        QCOMPARE(machine()->zyrMainstate(), MainStatemachine::ZYR_PURGE_MODE);
        QCOMPARE(agsa->targetDddValue(), 300);
        QVERIFY(!shell()->property("agsaFineAdjustmentShown").toBool());

        // The AGSA reaches the purge size: the grind stops, then the purge ends.
        emit agsa->approachTarget();
        QTRY_VERIFY_WITH_TIMEOUT(!machine()->grindController()->isGrindRunning(), 10000);
        AppTest::setMeasuredDdd(machine(), 300);
        agsa->setIntervals(AgsaControl::Intervals());
        QTRY_COMPARE_WITH_TIMEOUT(scheduler->agsaPurgeState(), AgsaMotionScheduler::Idle, 10000);
        QCOMPARE(machine()->zyrMainstate(), MainStatemachine::ZYR_TIME_MODE);
        // It ended at its target, not by a blockage of a move the taps had bent.
        QVERIFY(!agsa->isFailed());
        QVERIFY(
            !machine()->notificationCenter()->isListed(ZyrSqliteTypes::SqliteNotificationType_AGSA_FAILED_BLOCKAGE));
        settings->setAgsaEnabled(false);
        QTRY_VERIFY(!agsa->isRunning());
    }
};

QTEST_MAIN(TstTimeModeReal)
#include "tst_timemodereal.moc"
