// The AGSA motor test screen as the settings menu makes it, on the program's real
// MainStatemachine and a full PC root, with the board simulated in-process: its stepper
// moves the simulated discs whose sensors the program reads.
#include "MachineView.h"
#include "AgsaControl.h"
#include "AgsaLongDurationTest.h"
#include "AppTestSupport.h"
#include "BoardSimulator.h"
#include "DddCouple.h"
#include "EspDriver.h"
#include "EspProtocolStack.h"
#include "EspStepperMotorDriver.h"
#include "LoadProofLink.h"
#include "QmlTypes.h"
#include "SettingsSerializer.h"
#include "SettingsStatemachine.h"
#include "StandbyController.h"
#include "ZyrResources.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <cmath>
#include <memory>

using AppTest::Frame;
using MS = MainStatemachine;

namespace {

constexpr double Start = 400.0;

} // namespace

class TstMotorTestReal : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MachineView<>> m_screen;
    std::unique_ptr<BoardSimulator> m_board;
    QQuickItem* m_menuPage = nullptr;
    QStringList m_warnings;

    MS* machine() const { return m_screen->frame.machine.get(); }
    QQuickView* view() const { return m_screen->view.get(); }
    AgsaControl* agsa() const { return machine()->agsaControl(); }
    AgsaLongDurationTest* longTest() const { return agsa()->longDurationTest(); }
    EspStepperMotorDriver* stepper() const { return machine()->espDriver()->agsaStepperMotorDriver(); }
    const EspBoardSim::Stepper& simStepper() const { return m_board->esp()->stepper(); }
    int ddd() const { return machine()->dddCouple()->dddValue(); }
    bool settledAt(double distance) const
    {
        const DddCouple* couple = machine()->dddCouple();
        return !couple->isDddFailed() && std::abs(couple->dddValue() - distance) <= 1.0
            && couple->dddValue() == couple->rawDddValue();
    }

    // Through the service menu to the motor test, as a technician: the menu page makes the
    // screen.
    QQuickItem* openScreen()
    {
        machine()->settingsSerializer()->setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        SettingsStatemachine* menu = machine()->settingsStatemachine();
        if (!menu->navigateToMenu(SettingsStatemachine::SETTING_SERVICE)
            || !menu->navigateToMenu(SettingsStatemachine::SETTING_SERVICE_MOTOR_TEST))
            return nullptr;
        Frame::waitFor([this] { return screenShown(); });
        return m_menuPage->property("menuEntryObject").value<QQuickItem*>();
    }

    bool screenShown() const { return m_menuPage->property("menuEntryObject").value<QObject*>() != nullptr; }

    // The row of the screen's current page, scrolled into view.
    static QQuickItem* row(QQuickItem* screen, const QString& name)
    {
        const QString page = screen->property("page").toString();
        const int index = screen->property("pageRows").toMap().value(page).toStringList().indexOf(name);
        auto* list = screen->findChild<QQuickItem*>(QStringLiteral("list"));
        if (index < 0 || !list)
            return nullptr;
        // ListView.Contain
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 4));
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
        return item;
    }

    static QString value(QQuickItem* screen, const QString& name)
    {
        QQuickItem* item = row(screen, name);
        return item ? item->property("valueText").toString() : QStringLiteral("no row ") + name;
    }

    // The rows of the page that take a tap, in page order.
    static QStringList enabledRows(QQuickItem* screen)
    {
        QStringList enabled;
        const QString page = screen->property("page").toString();
        for (const QString& name : screen->property("pageRows").toMap().value(page).toStringList()) {
            QQuickItem* item = row(screen, name);
            if (item && item->property("rowEnabled").toBool())
                enabled << name;
        }
        return enabled;
    }

    void tapRow(QQuickItem* screen, const QString& name)
    {
        QQuickItem* item = row(screen, name);
        QVERIFY2(item, qPrintable(name));
        tapCentre(view(), item);
    }

private slots:
    void initTestCase()
    {
        ZyrResources::initResources();
        ZyrResources::loadApplicationFonts();
        QmlTypes::registerTypes();
        QLoggingCategory::setFilterRules(QStringLiteral("zyr.systemio.info=false\nzyr.esp.info=false"));

        m_screen = std::make_unique<MachineView<>>(&m_warnings);
        QVERIFY(m_screen->frame.root.addBoard());
        AppTest::writeBoard(m_screen->frame.root, "P01Q", "2", "00:1A:2B");
        m_board = std::make_unique<BoardSimulator>();
        m_board->setDiscDistance(Start);
        QVERIFY(m_board->discSensors()->start(m_screen->frame.root.path(), SimDiscSensors::Variant::Pwm));
        QVERIFY(m_board->open());

        MS::Intervals intervals = Frame::shortIntervals();
        // The sensors have had their first good readings well before.
        intervals.lateInitMs = 1000;
        QVERIFY(m_screen->start(intervals));
        EspProtocolStack* stack = machine()->espDriver()->protocolStack();
        stack->setPingInterval(50);
        stack->setAliveDelay(50);
        LoadProofLink::apply(stack, m_board->esp());
        machine()->setSerialPort(m_board->portName());
        QTRY_VERIFY_WITH_TIMEOUT(stepper()->isValid() && settledAt(Start), 10000);

        // The settings menu page, shown as the shell shows it: on every page but the main menu.
        QObject* root = setScreenWrapper(view());
        QVERIFY(root);
        root->setProperty("source", QUrl(QStringLiteral("qrc:/QmlComponents/Modes/SettingsMode/MenuPage.qml")));
        m_menuPage = root->property("item").value<QQuickItem*>();
        QVERIFY(m_menuPage);
        SettingsStatemachine* menu = machine()->settingsStatemachine();
        const auto follow
            = [this, menu] { m_menuPage->setVisible(menu->settingsState() != SettingsStatemachine::SETTING_MAIN); };
        connect(menu, &SettingsStatemachine::settingsStateChanged, m_menuPage, follow);
        follow();
        QVERIFY(m_screen->show());
    }

    // Every test starts at rest in a grinding mode, in the main menu, at the start distance.
    void init()
    {
        if (machine()->standbyController()->isStandbyActive())
            machine()->standbyController()->wakeUp();
        QTRY_VERIFY(machine()->zyrMainstate() != MS::ZYR_STANDBY);
        machine()->settingsStatemachine()->backToMainMenu();
        // Nothing of a failed test before runs on.
        if (longTest()->isRunning())
            longTest()->userStopTest();
        if (agsa()->isMoving())
            agsa()->stopAgsaControl();
        // The screen of the test before goes at the next turn, as after a tap.
        QTRY_VERIFY(!screenShown() && !agsa()->testMode());
        QTRY_VERIFY(!stepper()->isRunning() && !simStepper().running && !longTest()->isRunning());
        m_board->setDiscDistance(Start);
        // Leaving the test before may have sent the burrs to the grind size: a loaded
        // machine draws that move out, the deadline is only a safety net.
        QTRY_VERIFY_WITH_TIMEOUT(settledAt(Start), 30000);
    }

    void cleanup() { QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n'))); }

    void cleanupTestCase()
    {
        view()->rootObject()->setProperty("active", false);
        m_screen.reset();
        m_board.reset();
    }

    // Move and stop follow the stepper's link and its running report; the values that
    // the move takes are fixed while it runs.
    void enableRulesFollowTheStepper()
    {
        QQuickItem* screen = openScreen();
        QVERIFY(screen);
        QVERIFY(agsa()->testMode());
        tapRow(screen, QStringLiteral("AGSA Stepper"));
        QCOMPARE(screen->property("page").toString(), QStringLiteral("motor"));

        // The board falls silent: the stepper is no longer valid.
        m_board->esp()->setPongsEnabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(!stepper()->isValid(), TestWait::SafetyNetMs);
        QTRY_COMPARE(enabledRows(screen),
                     QStringList({ "DDD Value", "Status", "Move to DDD", "Num. Steps", "Live Mode", "Blockage Detect",
                                   "Frequency", "Appr. Freq." }));
        m_board->esp()->setPongsEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(stepper()->isValid(), TestWait::SafetyNetMs);
        QTRY_COMPARE(enabledRows(screen),
                     QStringList({ "DDD Value", "Status", "Move to DDD", "Move Steps", "Num. Steps", "Live Mode",
                                   "Blockage Detect", "Frequency", "Appr. Freq." }));

        // A long move runs; only Stop acts on it.
        screen->setProperty("agsaSteps", 20000);
        screen->setProperty("runFrequency", 3000);
        const int stopsBefore = simStepper().stopCount;
        tapRow(screen, QStringLiteral("Move Steps"));
        QTRY_VERIFY_WITH_TIMEOUT(stepper()->isRunning(), TestWait::SafetyNetMs);
        QTRY_COMPARE(enabledRows(screen),
                     QStringList({ "DDD Value", "Status", "Move to DDD", "Stop", "Live Mode", "Blockage Detect" }));
        tapRow(screen, QStringLiteral("Stop"));
        QTRY_VERIFY_WITH_TIMEOUT(!simStepper().running && !stepper()->isRunning(), TestWait::SafetyNetMs);
        QCOMPARE(simStepper().stopCount, stopsBefore + 1);
        QCOMPARE(agsa()->movingMode(), AgsaControl::Idle);
        QTRY_COMPARE(enabledRows(screen),
                     QStringList({ "DDD Value", "Status", "Move to DDD", "Move Steps", "Num. Steps", "Live Mode",
                                   "Blockage Detect", "Frequency", "Appr. Freq." }));
        QCOMPARE(value(screen, QStringLiteral("Status")), QStringLiteral("OK"));
    }

    // The discs moved since the screen opened: "Move to DDD" starts at where they are now, not
    // at the target the page took at opening.
    void moveToDddOpensAtTheLiveValue()
    {
        QQuickItem* screen = openScreen();
        QVERIFY(screen);
        tapRow(screen, QStringLiteral("AGSA Stepper"));
        const QString target = value(screen, QStringLiteral("Move to DDD"));
        QCOMPARE(target, QString::number(ddd()));
        m_board->setDiscDistance(520.0);
        QTRY_VERIFY_WITH_TIMEOUT(settledAt(520.0), TestWait::SafetyNetMs);
        QCOMPARE(value(screen, QStringLiteral("Move to DDD")), target);

        tapRow(screen, QStringLiteral("Move to DDD"));
        QCOMPARE(screen->property("slider").toString(), QStringLiteral("Move to DDD"));
        auto* slider = screen->findChild<QQuickItem*>(QStringLiteral("slider"));
        QVERIFY(slider);
        QCOMPARE(slider->property("currentValueX100").toInt(), ddd() * 100);
        QVERIFY(QString::number(ddd()) != target);
    }

    void runOnTheSimulator_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<bool>("closing");
        QTest::newRow("opens the gap") << 2000 << false;
        QTest::newRow("closes the gap") << -2000 << true;
    }

    // The steps and the rate that the screen opened with reach the board; the discs move by
    // the steps and the page shows the new distance.
    void runOnTheSimulator()
    {
        QFETCH(int, steps);
        QFETCH(bool, closing);
        agsa()->setSteps(steps);
        agsa()->setRunFrequency(4000);
        QQuickItem* screen = openScreen();
        QVERIFY(screen);
        tapRow(screen, QStringLiteral("AGSA Stepper"));
        QCOMPARE(value(screen, QStringLiteral("Num. Steps")), QString::number(steps));
        QCOMPARE(value(screen, QStringLiteral("Frequency")), QStringLiteral("4kHz"));

        const int startsBefore = simStepper().startCount;
        tapRow(screen, QStringLiteral("Move Steps"));
        QTRY_VERIFY(simStepper().startCount == startsBefore + 1);
        QCOMPARE(simStepper().direction, closing);
        QCOMPARE(simStepper().runFrequency, quint32(4000));

        // The board ends the move by itself; the loop's check sees it and ends its move.
        QTRY_VERIFY_WITH_TIMEOUT(!simStepper().running && agsa()->movingMode() == AgsaControl::Idle,
                                 TestWait::SafetyNetMs);
        const double expected = Start + steps / SimDiscSensors::StepsPerDddUnit;
        QTRY_VERIFY_WITH_TIMEOUT(settledAt(expected), TestWait::SafetyNetMs);
        QCOMPARE(m_board->discDistance(), expected);
        QTRY_COMPARE(value(screen, QStringLiteral("DDD Value")), QString::number(ddd()));
        QCOMPARE(value(screen, QStringLiteral("Status")), QStringLiteral("OK"));
        QVERIFY(!agsa()->isFailed());
    }

    void leavingStopsEverything_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("how");
        for (const char* page : { "motor", "long" })
            for (const char* how : { "back", "standby", "mode change" })
                QTest::addRow("%s, %s", page, how) << QString::fromLatin1(page) << QString::fromLatin1(how);
    }

    // Whatever the screen started ends when it goes away: by its close button, standby or
    // a mode change; the AGSA leaves test mode.
    void leavingStopsEverything()
    {
        QFETCH(QString, page);
        QFETCH(QString, how);
        longTest()->setManualStartDddValue(300);
        longTest()->setManualStopDddValue(500);
        longTest()->setManualCyclesNum(100);
        QQuickItem* screen = openScreen();
        QVERIFY(screen);
        if (page == QLatin1String("motor")) {
            tapRow(screen, QStringLiteral("AGSA Stepper"));
            screen->setProperty("agsaSteps", 20000);
            screen->setProperty("runFrequency", 3000);
            tapRow(screen, QStringLiteral("Move Steps"));
        } else {
            tapRow(screen, QStringLiteral("AGSA Long Test"));
            tapRow(screen, QStringLiteral("Start"));
            QTRY_VERIFY(longTest()->isRunning());
        }
        QTRY_VERIFY_WITH_TIMEOUT(simStepper().running, TestWait::SafetyNetMs);
        const int stopsBefore = simStepper().stopCount;

        if (how == QLatin1String("back")) {
            auto* close = screen->findChild<QQuickItem*>(QStringLiteral("buttonClose"));
            QVERIFY(close && close->isVisible());
            tapCentre(view(), close);
        } else if (how == QLatin1String("standby")) {
            machine()->standbyController()->processTimeoutStandbyTrigger();
            QCOMPARE(machine()->zyrMainstate(), MS::ZYR_STANDBY);
        } else {
            const MS::ZyrMainstates other
                = machine()->zyrMainstate() == MS::ZYR_TIME_MODE ? MS::ZYR_CLASSIC_MODE : MS::ZYR_TIME_MODE;
            QVERIFY(machine()->activateZyrMainstate(other));
        }

        QCOMPARE(machine()->settingsStatemachine()->settingsState(), SettingsStatemachine::SETTING_MAIN);
        // Hidden at once: what ran is stopped now; the screen itself goes at the next turn.
        QVERIFY(!longTest()->isRunning());
        QCOMPARE(agsa()->movingMode(), AgsaControl::Idle);
        QTRY_VERIFY(!screenShown() && !agsa()->testMode());
        QTRY_VERIFY_WITH_TIMEOUT(!simStepper().running && !stepper()->isRunning(), TestWait::SafetyNetMs);
        QVERIFY(simStepper().stopCount > stopsBefore);
    }

    void rateSlidersOfferAcceptedRates_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("step");
        QTest::newRow("run") << QStringLiteral("Frequency") << int(AgsaControl::MinRunFrequency) << 100;
        QTest::newRow("approach") << QStringLiteral("Appr. Freq.") << int(AgsaControl::MinApproachFrequency) << 10;
    }

    // The rate sliders start at the lowest step the AGSA control takes: what the screen
    // shows after OK is what the control runs with.
    void rateSlidersOfferAcceptedRates()
    {
        QFETCH(QString, slider);
        QFETCH(int, lowest);
        QFETCH(int, step);
        QQuickItem* screen = openScreen();
        QVERIFY(screen);
        tapRow(screen, QStringLiteral("AGSA Stepper"));
        tapRow(screen, slider);
        QTRY_COMPARE(screen->property("slider").toString(), slider);
        auto* bar = screen->findChild<QQuickItem*>(QStringLiteral("slider"));
        QVERIFY(bar);
        const int minimum = qRound(bar->property("minValue").toReal());
        QVERIFY(minimum >= lowest);
        QVERIFY(minimum - step < lowest);

        bar->setProperty("currentValueX100", minimum * 100);
        auto* ok = screen->findChild<QQuickItem*>(QStringLiteral("sliderOk"));
        QVERIFY(ok);
        tapCentre(view(), ok);
        QTRY_COMPARE(screen->property("slider").toString(), QString());
        const int taken = slider == QLatin1String("Frequency") ? agsa()->runFrequency() : agsa()->approachFrequency();
        QCOMPARE(taken, minimum);

        agsa()->setRunFrequency(10000);
        agsa()->setApproachFrequency(300);
        machine()->settingsSerializer()->saveSettings();
    }
};

QTEST_MAIN(TstMotorTestReal)
#include "tst_motortestreal.moc"
