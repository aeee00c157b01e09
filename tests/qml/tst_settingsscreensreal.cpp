// The system setup, factory reset and Wi-Fi password screens on the program's real
// MainStatemachine and a PC root, with the board and its motor controller simulated
// in-process on a pseudo-terminal.
#include "EventWait.h"
#include "MachineView.h"
#include "EspBoardSim.h"
#include "EspDriver.h"
#include "SpotLightDriver.h"
#include "StartStopLightDriver.h"
#include "GrindController.h"
#include "LayoutFindings.h"
#include "McuBoardLink.h"
#include "QmlTypes.h"
#include "SceneSettle.h"
#include "SettingsMenu.h"
#include "SettingsMenuContentFactory.h"
#include "SettingsSerializer.h"
#include "SettingsStatemachine.h"
#include "SimControl.h"
#include "SimMcu.h"
#include "WifiDriver.h"
#include "ZyrResources.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using AppTest::Frame;
using S = SettingsStatemachine;

// Every test runs against a new machine and a new simulated board, which init() prepares without
// linking them, so a test can look at a screen before linkUp() brings in the motor controller.
// Screens are opened in two ways: loadScreen() puts one straight into the wrapper, while
// showMenuPage() and openScreen() go through the settings menu. Results are read from three sides:
// the screen's items, the machine's objects, and the settings file and event table in the PC root.
// cleanup() fails a test whose QML raised warnings.
class TstSettingsScreensReal : public QObject
{
    Q_OBJECT

private:
    // Holds the machine, its view and the PC root with the settings file and database. The
    // shortcuts below reach into it, so they are valid between init() and cleanup() only.
    std::unique_ptr<MachineView<>> m_screen;
    std::unique_ptr<BoardSimulator> m_board;
    // Not owned here. addMcu() returns it for the current board, and it must not be used after
    // m_board is gone.
    SimMcuTunnel* m_tunnel = nullptr;
    QStringList m_warnings;

    MainStatemachine* machine() const { return m_screen->frame.machine.get(); }
    QQuickView* view() const { return m_screen->view.get(); }
    // The motor controller has no line of its own to the machine: its driver hangs below the
    // board's driver, and its traffic passes through the board.
    McuDriver* mcu() const { return machine()->espDriver()->espMcuDriver()->mcuDriver(); }

    // Loads a screen without the menu around it. Null means that nothing was loaded. A screen that
    // has an item named "list" is given time until its content is taller than the list, since
    // pressRow() computes its scroll position from that height.
    QQuickItem* loadScreen(const QString& file)
    {
        QObject* root = view()->rootObject();
        root->setProperty("source", QUrl(QStringLiteral("qrc:/QmlComponents/Modes/SettingsMode/") + file));
        auto* screen = root->property("item").value<QQuickItem*>();
        if (!screen)
            return nullptr;
        // The rows are laid out at the first frame.
        if (auto* list = screen->findChild<QQuickItem*>(QStringLiteral("list")))
            Frame::waitFor([list] { return list->property("contentHeight").toReal() > list->height(); });
        return screen;
    }

    // Reads the text shown in a row. A missing row gives "no row" and its name instead of an empty
    // string, so a failed comparison tells which row was not found.
    static QString value(QQuickItem* screen, const QString& row)
    {
        auto* item = findVisualItem(screen, row);
        auto* text = item ? item->findChild<QQuickItem*>(QStringLiteral("value")) : nullptr;
        return text ? text->property("text").toString() : QStringLiteral("no row ") + row;
    }

    // Scrolls the row to the top of the list and taps its button.
    void pressRow(QQuickItem* screen, const QString& row)
    {
        auto* list = screen->findChild<QQuickItem*>(QStringLiteral("list"));
        auto* item = screen->findChild<QQuickItem*>(row);
        QVERIFY(list && item);
        // The furthest the list can scroll. With a content of 1000 and a height of 400 this is
        // 600: a row at 700 scrolls the list to 600 and appears 100 below the top, where without
        // the limit the list would be pushed past its end.
        const qreal end = list->property("contentHeight").toReal() - list->height();
        list->setProperty("contentY", qMin(item->y() - list->property("topMargin").toReal(), end));
        auto* button = item->findChild<QQuickItem*>(QStringLiteral("button"));
        QVERIFY(button);
        // Mapped after the scrolling, because the scene position of the button moves with the
        // content.
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(view(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    void click(QQuickItem* item)
    {
        QVERIFY(item);
        tapCentre(view(), item);
    }

    // Kept out of init() so that tests can check the state before the link and choose the moment
    // it comes up.
    bool linkUp() { return AppTest::linkMcu(machine(), *m_board); }

    // The layout check on the view once its screen has settled.
    QStringList settledFindings(const QString& screen) const
    {
        QStringList unsettled;
        // A scene that does not come to rest counts as a finding itself, so a caller that expects
        // an empty list fails instead of checking a half-finished layout.
        if (!SettledPicture(view()->contentItem(), false).take(nullptr, &unsettled))
            return QStringList(screen + QStringLiteral(": the screen did not settle")) + unsettled;
        return layoutFindings(view()->contentItem(), screen);
    }

    // The settings menu page as the shell shows it: on every page but the main menu. The
    // pages are opened as a technician.
    QQuickItem* showMenuPage()
    {
        QObject* root = view()->rootObject();
        root->setProperty("source", QUrl(QStringLiteral("qrc:/QmlComponents/Modes/SettingsMode/MenuPage.qml")));
        auto* page = root->property("item").value<QQuickItem*>();
        if (!page)
            return nullptr;
        SettingsStatemachine* menu = machine()->settingsStatemachine();
        // Stands in for the shell's binding. The page is the context object of the connection, so
        // the connection ends with the page, and the direct call covers the present state, for
        // which no change signal will come.
        const auto follow = [page, menu] { page->setVisible(menu->settingsState() != S::SETTING_MAIN); };
        connect(menu, &S::settingsStateChanged, page, follow);
        follow();
        machine()->settingsSerializer()->setCurrentLoggedInUserRole(ZyrGlobals::Technician);
        return page;
    }

    // Through the pages to the screen of the last one.
    static QQuickItem* openScreen(QQuickItem* page, SettingsStatemachine* menu, const QList<S::SettingsState>& path)
    {
        // Goes down one level at a time, so the path has to name the pages in between. The first
        // refused step ends it with null. So does a last page whose entry is not a visual item.
        for (S::SettingsState state : path) {
            if (!menu->navigateToMenu(state))
                return nullptr;
        }
        return page->property("menuEntryObject").value<QQuickItem*>();
    }

    static bool navigationShown(QQuickItem* page)
    {
        // Either button is enough for true, so a negated call in a test means that both are
        // hidden.
        return page->findChild<QQuickItem*>(QStringLiteral("buttonClose"))->isVisible()
            || page->findChild<QQuickItem*>(QStringLiteral("buttonPrevious"))->isVisible();
    }

    // Holds the finger on the confirm answer until its screen reports the long press.
    void longPress(QQuickItem* confirmScreen)
    {
        auto* area = confirmScreen->findChild<QQuickItem*>(QStringLiteral("confirmArea"));
        QVERIFY(area);
        // The signal is given as a string because it is declared in QML and has no C++ member to
        // point to. The spy exists before the press, so the signal cannot slip by.
        QSignalSpy confirmed(confirmScreen, SIGNAL(userConfirmed()));
        const QPoint centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
        QTest::mousePress(view(), Qt::LeftButton, Qt::NoModifier, centre);
        QVERIFY(confirmed.wait(4000));
        // Released once the signal has come, so that the next tap starts with no button held.
        QTest::mouseRelease(view(), Qt::LeftButton, Qt::NoModifier, centre);
    }

private slots:
    void initTestCase()
    {
        ZyrResources::initResources();
        ZyrResources::loadApplicationFonts();
        QmlTypes::registerTypes();
    }

    void init()
    {
        m_warnings.clear();
        // The view gets the warnings list at construction, so warnings from its own start are
        // collected as well.
        m_screen = std::make_unique<MachineView<>>(&m_warnings);
        QVERIFY(m_screen->start());

        m_board = std::make_unique<BoardSimulator>();
        // The motor controller is added before the board opens its terminal. From there on the
        // board can answer, but nothing is linked until a test asks for it.
        m_tunnel = AppTest::addMcu(*m_board);
        QVERIFY(m_board->open());

        QVERIFY(setScreenWrapper(view()));
        QVERIFY(m_screen->show());
    }

    void cleanup()
    {
        // Takes the screen away first, while the machine and the board can still react to its
        // leaving. The machine goes next and the board last, so the machine does not lose its
        // partner while it runs.
        view()->rootObject()->setProperty("active", false);
        m_screen.reset();
        m_board.reset();
        QVERIFY2(m_warnings.isEmpty(), qPrintable(m_warnings.join('\n')));
    }

    // Without the motor controller the interlock and fault rows are not available and
    // the motor cannot be tried; with it they follow its status word.
    void rowsFollowTheMcuLink()
    {
        QQuickItem* screen = loadScreen(QStringLiteral("SystemSetupScreen.qml"));
        QVERIFY(screen);
        // Loading the screen is enough to tell the machine that the setup is open. The end of the
        // test checks the opposite, when the wrapper turns inactive.
        QVERIFY(machine()->isSystemSetupOpen());
        QCOMPARE(value(screen, QStringLiteral("Hopper")), QStringLiteral("N/A"));
        QCOMPARE(value(screen, QStringLiteral("Hall Sensor")), QStringLiteral("N/A"));
        QVERIFY(!screen->findChild<QQuickItem*>(QStringLiteral("Motor Test"))->isEnabled());

        QVERIFY(linkUp());
        // The status comes over the terminal, so the first row is polled. Once it has changed, the
        // status word is there and the next rows can be compared at once.
        QTRY_COMPARE(value(screen, QStringLiteral("Hopper")), QStringLiteral("Mounted"));
        QCOMPARE(value(screen, QStringLiteral("Hall Sensor")), QStringLiteral("OK"));
        QVERIFY(screen->findChild<QQuickItem*>(QStringLiteral("Motor Test"))->isEnabled());
        // The simulated board starts at room temperature: NTC and motor agree.
        QTRY_COMPARE(value(screen, QStringLiteral("Motor Temperature")),
                     QStringLiteral("%1 °C").arg(SimMcu::DefaultMotorTemp));
        QTRY_COMPARE(value(screen, QStringLiteral("Temp. Plausible")), QStringLiteral("OK"));

        // Set at the simulated controller alone. The rows can learn of it only through the status
        // the controller sends.
        m_tunnel->mcu()->setStatusFlag(SimMcu::HopperDismounted, true);
        m_tunnel->mcu()->setStatusFlag(SimMcu::HallSensor, true);
        QTRY_COMPARE(value(screen, QStringLiteral("Hopper")), QStringLiteral("Dismounted"));
        QTRY_COMPARE(value(screen, QStringLiteral("Hall Sensor")), QStringLiteral("Fault"));

        view()->rootObject()->setProperty("active", false);
        QVERIFY(!machine()->isSystemSetupOpen());
    }

    // From a fresh start the light rows tell the simulated board's lights as they are, also
    // through the link-up's greeting of the nozzle light, and each press switches the light.
    void lightRowsFollowTheBoard_data()
    {
        // The columns hold plain types: the driver is passed as an int and compared with the
        // enum's number in the test.
        QTest::addColumn<QString>("row");
        QTest::addColumn<int>("driverId");
        QTest::addColumn<QString>("greeting"); // the light's changes from the link-up on
        QTest::newRow("nozzle light") << "Nozzle Light" << int(ZyrProtocol::DriverId::SpotLight) << "On Off";
        QTest::newRow("start/stop LED") << "Start/Stop LED" << int(ZyrProtocol::DriverId::StartStopLight) << "On";
    }

    // Keeps two records of on and off, one from the signals of the machine's driver and one from
    // the simulated board, and expects them to match from the first change to the last press.
    void lightRowsFollowTheBoard()
    {
        QFETCH(QString, row);
        QFETCH(int, driverId);
        QFETCH(QString, greeting);
        QQuickItem* screen = loadScreen(QStringLiteral("SystemSetupScreen.qml"));
        QVERIFY(screen);
        const bool spot = driverId == int(ZyrProtocol::DriverId::SpotLight);
        EspBoardSim* esp = m_board->esp();
        // Asks the simulated board, not the driver, so the row is measured against what the light
        // really does.
        const auto lit = [esp, spot] { return spot ? esp->spotLight().lit : esp->startStopLight().lit; };
        const auto told = [](bool on) { return on ? QStringLiteral("On") : QStringLiteral("Off"); };
        EspDriver* board = machine()->espDriver();
        // The two drivers have different types, so both are cast to their common base to let one
        // connection serve either light.
        PwmLightDriver* driver = spot ? static_cast<PwmLightDriver*>(board->spotLightDriver())
                                      : static_cast<PwmLightDriver*>(board->startStopLightDriver());
        // What the row was told and what the board did, change by change.
        QStringList rowChanges;
        QStringList boardChanges;
        // lightChanged can also come without a switch between on and off. Remembering the last
        // state lets the list take real switches alone.
        QString boardLast = told(lit());
        // Gone before the lists, with the connections that fill them.
        QObject watch;
        connect(driver, &PwmLightDriver::lightOnChanged, &watch, [&](bool on) { rowChanges << told(on); });
        connect(esp, &EspBoardSim::lightChanged, &watch, [&](int changed) {
            if (changed == driverId && told(lit()) != boardLast)
                boardChanges << (boardLast = told(lit()));
        });
        // Nothing has reached the board yet: both lights are dark.
        QCOMPARE(value(screen, row), QStringLiteral("Off"));
        // Also fixes the starting point for the records: the first switch to be noted is an "On".
        QVERIFY(!lit());

        QVERIFY(linkUp());
        // The link-up's greeting ends with the nozzle light faded out: once the board took
        // that, nothing more changes the lights.
        QTRY_VERIFY_WITH_TIMEOUT(esp->spotLight().fadeOutCount == 1 && esp->startStopLight().setDutyCount == 1, 15000);
        // The changes are joined with a blank to match the data row: the nozzle light goes "On
        // Off", while the start/stop LED stays at "On".
        QCOMPARE(boardChanges.join(' '), greeting);
        QCOMPARE(rowChanges.join(' '), greeting);
        QCOMPARE(value(screen, row), told(lit()));

        const QString button = QStringLiteral("Test ") + row;
        // Three presses switch in both directions from either start. The nozzle light begins dark
        // and goes on, off, on; the LED begins lit and goes off, on, off.
        for (int press = 0; press < 3; ++press) {
            const bool before = lit();
            // The button names what a press will do, so its text is the opposite of the present
            // state.
            QCOMPARE(screen->findChild<QQuickItem*>(button)->property("buttonText").toString(),
                     before ? QStringLiteral("Turn Off") : QStringLiteral("Turn On"));
            pressRow(screen, button);
            QTRY_COMPARE(lit(), !before);
            QCOMPARE(value(screen, row), told(!before));
        }
        // With the greeting included, both lists hold five entries for the nozzle light and four
        // for the LED. An extra or lost signal on one side would make them differ.
        QCOMPARE(rowChanges, boardChanges);
    }

    // The simulator's temperature command: a motor 22 °C above the NTC's 20 is implausible.
    void temperatureCommandReachesTheScreen()
    {
        QQuickItem* screen = loadScreen(QStringLiteral("SystemSetupScreen.qml"));
        QVERIFY(screen);
        // The command mcu-temp becomes known to this control object through the tunnel's
        // addControlCommands().
        SimControl control(m_board.get());
        m_tunnel->addControlCommands(&control);
        QCOMPARE(control.execute(QStringLiteral("mcu-temp 42")),
                 QStringLiteral("error: usage: mcu-temp <motor °C> <board °C>"));
        // Given before the link comes up, so the controller already has these temperatures when it
        // starts to report.
        QCOMPARE(control.execute(QStringLiteral("mcu-temp 42 30")), QStringLiteral("ok"));
        QVERIFY(linkUp());
        QTRY_COMPARE(value(screen, QStringLiteral("Motor Temperature")), QStringLiteral("42 °C"));
        QTRY_COMPARE(value(screen, QStringLiteral("Temp. Plausible")), QStringLiteral("Fault"));
    }

    // The motor test runs the motor at the simulated controller, in settings mode as the
    // menu shows the screen; its button stops it and leaving the screen stops it.
    void motorTestStopsWhenLeft()
    {
        // The mode is entered before the screen loads, the same order as when a user opens it from
        // the menu.
        QVERIFY(machine()->activateZyrMainstate(MainStatemachine::ZYR_SETTINGS_MODE));
        QQuickItem* screen = loadScreen(QStringLiteral("SystemSetupScreen.qml"));
        QVERIFY(screen);
        QVERIFY(linkUp());
        QTRY_VERIFY(screen->findChild<QQuickItem*>(QStringLiteral("Motor Test"))->isEnabled());
        // One button does both: this press starts the motor and the next one stops it. The running
        // state is read from the status that the controller reports back, not from the press.
        pressRow(screen, QStringLiteral("Motor Test"));
        QTRY_VERIFY_WITH_TIMEOUT(mcu()->isSystemStatusMotorRunning(), TestWait::SafetyNetMs);
        QTRY_COMPARE(value(screen, QStringLiteral("Motor Running")), QStringLiteral("Running"));
        pressRow(screen, QStringLiteral("Motor Test"));
        QTRY_VERIFY_WITH_TIMEOUT(!mcu()->isSystemStatusMotorRunning(), TestWait::SafetyNetMs);

        // Again after the restart pause, then the screen goes.
        QTRY_VERIFY_WITH_TIMEOUT(!machine()->grindController()->isGrindRunning(), 10000);
        pressRow(screen, QStringLiteral("Motor Test"));
        QTRY_VERIFY_WITH_TIMEOUT(mcu()->isSystemStatusMotorRunning(), TestWait::SafetyNetMs);

        // No stop is pressed here. The motor has to halt because its screen is gone.
        view()->rootObject()->setProperty("active", false);
        QTRY_VERIFY_WITH_TIMEOUT(!mcu()->isSystemStatusMotorRunning(), TestWait::SafetyNetMs);
    }

    // The long press stores the confirmation: the flag in the settings file and its event.
    void confirmationStored()
    {
        QQuickItem* screen = loadScreen(QStringLiteral("SystemSetupScreen.qml"));
        QVERIFY(screen);
        // A new PC root starts without the confirmation, so the flag found later comes from this
        // long press.
        QVERIFY(!machine()->settingsSerializer()->isSystemSetupDone());
        QSignalSpy finished(screen, SIGNAL(finished()));
        auto* list = screen->findChild<QQuickItem*>(QStringLiteral("list"));
        auto* confirm = screen->findChild<QQuickItem*>(QStringLiteral("confirmSetup"));
        QVERIFY(confirm);
        // The content height grows while rows are being laid out. The first child of the list is
        // the item that carries its content, so this waits until the content reaches beyond the
        // top of the confirm button. Scrolling to the end any earlier could stop short of it.
        QTRY_VERIFY(list->property("contentHeight").toReal()
                    > confirm->mapToItem(list->childItems().first(), QPointF(0, 0)).y());
        list->setProperty("contentY", list->property("contentHeight").toReal() - list->height());
        const QPoint centre = confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint();
        // The button is held until the screen reports that it has finished. A press and release at
        // once would not count as the long press.
        QTest::mousePress(view(), Qt::LeftButton, Qt::NoModifier, centre);
        QVERIFY(finished.wait(3000));
        QTest::mouseRelease(view(), Qt::LeftButton, Qt::NoModifier, centre);

        QVERIFY(machine()->settingsSerializer()->isSystemSetupDone());
        // Read from the file, since the flag checked above could be set in memory without having
        // been saved.
        const QJsonObject stored
            = QJsonDocument::fromJson(
                  AppTest::readFile(m_screen->frame.root.file(QStringLiteral("/config/ZyrSettings.json"))))
                  .object();
        QCOMPARE(stored.value(QStringLiteral("systemSetupDone")).toBool(), true);
        // Exactly one event: a press that is held on must not store the confirmation twice.
        QCOMPARE(m_screen->frame.query(QStringLiteral("SELECT count(*) FROM events WHERE event_type_id = 42;")),
                 QStringLiteral("1"));

        // Opened again, it offers no confirmation.
        view()->rootObject()->setProperty("source", QUrl());
        // The source was cleared before, so this is a new screen and the old pointers into the
        // first one are no longer used.
        screen = loadScreen(QStringLiteral("SystemSetupScreen.qml"));
        QVERIFY(!screen->findChild<QQuickItem*>(QStringLiteral("confirmSetup")));
    }

    // Through the menu: the question hides the page's navigation, a short tap on "Reset" does
    // nothing, the long press resets through the platform's splash script; classic mode and
    // the welcome handler follow only the user's OK on the result.
    void factoryResetThroughTheMenu()
    {
        QVERIFY(machine()->activateZyrMainstate(MainStatemachine::ZYR_SETTINGS_MODE));
        // A value that differs from the 10 expected after the reset. A brightness still at 3
        // proves that nothing was reset, and 10 proves that it was.
        machine()->settingsSerializer()->setDisplayBrightness(3);
        QQuickItem* page = showMenuPage();
        QVERIFY(page);
        QQuickItem* screen = openScreen(page, machine()->settingsStatemachine(),
                                        { S::SETTING_SYSTEM, S::SETTING_SYSTEM_FACTORY_RESET });
        QVERIFY(screen);
        auto* question = screen->findChild<QQuickItem*>(QStringLiteral("question"));
        QVERIFY(question && question->isVisible());
        QVERIFY(!navigationShown(page));

        // Press and release in one go, too short to confirm. The question stays, the brightness is
        // kept and the splash script has not been called.
        click(question->findChild<QQuickItem*>(QStringLiteral("confirmArea")));
        QVERIFY(question->isVisible());
        QCOMPARE(machine()->settingsSerializer()->displayBrightness(), 3);
        QCOMPARE(AppTest::countCalls(m_screen->frame.root, QStringLiteral("S01splashscreen restart")), 0);

        longPress(question);
        auto* result = screen->findChild<QQuickItem*>(QStringLiteral("result"));
        QVERIFY(result->isVisible());
        QCOMPARE(result->property("infoText").toString(), QStringLiteral("Factory reset\nsuccessful!"));
        QVERIFY(!navigationShown(page));
        // The settings are already back when the result appears. The user's OK does not trigger
        // the reset, it only leaves the page.
        QCOMPARE(machine()->settingsSerializer()->displayBrightness(), 10);
        // The splash script runs in the background.
        QTRY_COMPARE_WITH_TIMEOUT(AppTest::countCalls(m_screen->frame.root, QStringLiteral("S01splashscreen restart")),
                                  1, 10000);
        QCOMPARE(machine()->zyrMainstate(), MainStatemachine::ZYR_SETTINGS_MODE);

        // The OK does three things, checked in turn: the machine changes to classic mode, the menu
        // returns to its main page, and the wrapper counts one autostart.
        click(result->findChild<QQuickItem*>(QStringLiteral("okArea")));
        QCOMPARE(machine()->zyrMainstate(), MainStatemachine::ZYR_CLASSIC_MODE);
        QCOMPARE(machine()->settingsStatemachine()->settingsState(), S::SETTING_MAIN);
        QCOMPARE(view()->rootObject()->property("autostarts").toInt(), 1);
    }

    // The Wi-Fi pages show what the board reports once the access point is on: its address
    // and the network name, laid out as the pictures' check wants.
    void wifiPagesShowTheAccessPoint_data()
    {
        // The menu state travels through the data table as an int and is turned back into the enum
        // when the path is built.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("screen");
        QTest::newRow("IP") << int(S::SETTING_SYSTEM_WIFI_SETTING_IP) << QStringLiteral("settings-wifi-ip");
        QTest::newRow("SSID") << int(S::SETTING_SYSTEM_WIFI_SETTING_SSID) << QStringLiteral("settings-wifi-ssid");
    }

    void wifiPagesShowTheAccessPoint()
    {
        QFETCH(int, state);
        QFETCH(QString, screen);
        WifiDriver* wifi = machine()->espDriver()->wifiDriver();
        QVERIFY(linkUp());
        machine()->settingsSerializer()->setWifiMode(ZyrGlobals::MODE_AP);
        // A valid status is not enough, as the address may still be empty then. The page is opened
        // after both are there, so its text can be compared without waiting.
        QTRY_VERIFY_WITH_TIMEOUT(wifi->isValid() && !wifi->statusApIp().isEmpty(), 30000);

        QQuickItem* page = showMenuPage();
        QVERIFY(page);
        QQuickItem* textBox
            = openScreen(page, machine()->settingsStatemachine(),
                         { S::SETTING_SYSTEM, S::SETTING_SYSTEM_WIFI_SETTING, S::SettingsState(state) });
        QVERIFY(textBox);
        const QString text = textBox->property("text").toString();
        // The address page may show more after the address, so its beginning is compared. The name
        // page must show the network name and nothing else.
        if (state == S::SETTING_SYSTEM_WIFI_SETTING_IP)
            QVERIFY2(text.startsWith(QStringLiteral("WiFi AP: ") + wifi->statusApIp()), qPrintable(text));
        else
            QCOMPARE(text, machine()->settingsSerializer()->wifiApSsid());
        // Needed for the name page: an empty text would equal an empty setting and pass the
        // comparison above.
        QVERIFY(!text.isEmpty());

        // The layout is checked after the texts, on the same page, so the findings apply to the
        // real address and name with their real lengths.
        const QStringList findings = settledFindings(screen);
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));
    }

    // Through the menu, after the long press: the new password is stored; its event carries
    // no text.
    void wifiPasswordStoredWithoutText()
    {
        const QString secret = QStringLiteral("espresso9");
        // Kept to show that the short tap further down stores nothing.
        const QString old = machine()->settingsSerializer()->wifiApPassword();
        QQuickItem* page = showMenuPage();
        QVERIFY(page);
        QQuickItem* screen
            = openScreen(page, machine()->settingsStatemachine(),
                         { S::SETTING_SYSTEM, S::SETTING_SYSTEM_WIFI_SETTING, S::SETTING_SYSTEM_WIFI_SETTING_PW });
        QVERIFY(screen);
        QVERIFY(navigationShown(page));
        // Sets the wheel's text at once instead of turning it letter by letter. Functions written
        // in QML take their arguments as QVariant, hence the type of the argument.
        QVERIFY(QMetaObject::invokeMethod(screen->findChild<QQuickItem*>(QStringLiteral("wheel")), "init",
                                          Q_ARG(QVariant, secret)));
        // OK stores nothing yet. It brings up the question, and the page's navigation disappears
        // with it.
        click(screen->findChild<QQuickItem*>(QStringLiteral("buttonOk")));
        auto* confirm = screen->findChild<QQuickItem*>(QStringLiteral("confirm"));
        QVERIFY(confirm->isVisible());
        QVERIFY(!navigationShown(page));

        click(confirm->findChild<QQuickItem*>(QStringLiteral("confirmArea")));
        QVERIFY(confirm->isVisible());
        QCOMPARE(machine()->settingsSerializer()->wifiApPassword(), old);

        longPress(confirm);
        QCOMPARE(machine()->settingsSerializer()->wifiApPassword(), secret);
        // After storing, the menu goes up one level, to the Wi-Fi settings, and not back to the
        // main menu.
        QCOMPARE(machine()->settingsStatemachine()->settingsState(), S::SETTING_SYSTEM_WIFI_SETTING);
        const QJsonObject stored
            = AppTest::readJson(m_screen->frame.root.file(QStringLiteral("/config/ZyrSettings.json")));
        QCOMPARE(stored.value(QStringLiteral("wifiApPassword")).toString(), secret);
        // The change itself has to be on record, once, with an empty context. The next query looks
        // through the contexts of all event types for a part of the password.
        QCOMPARE(m_screen->frame.query(QStringLiteral("SELECT count(*) FROM events WHERE event_type_id = 45 AND "
                                                      "(context IS NULL OR context = '');")),
                 QStringLiteral("1"));
        QCOMPARE(m_screen->frame.query(QStringLiteral("SELECT count(*) FROM events WHERE context LIKE '%espresso%';")),
                 QStringLiteral("0"));
    }

    // The factory name of a board with a twelve-digit serial number is longer than the
    // editor's fifteen positions: opened and confirmed unchanged, it stays whole, and so does
    // the access point's name.
    void grinderNameConfirmedUnchangedStaysWhole()
    {
        SettingsSerializer* settings = machine()->settingsSerializer();
        // 21 characters: nine for "QO-Sivra-" and twelve for the number. Cut to fifteen positions
        // it would end as "QO-Sivra-0080E1".
        const QString name = QStringLiteral("QO-Sivra-0080E1421705");
        settings->setGrinderName(name);
        settings->saveSettings();
        // The access point takes the grinder's name, so a shortened grinder name would carry over
        // to the network.
        QCOMPARE(settings->wifiApSsid(), name);
        // Both spies start after the name has been set, so they count what the page does and not
        // the preparation.
        QSignalSpy renamed(settings, &SettingsSerializer::grinderNameChanged);
        QSignalSpy ssidChanged(settings, &SettingsSerializer::wifiApSsidChanged);

        QQuickItem* page = showMenuPage();
        QVERIFY(page);
        QQuickItem* screen
            = openScreen(page, machine()->settingsStatemachine(), { S::SETTING_SYSTEM, S::SETTING_SYSTEM_GRINDERNAME });
        QVERIFY(screen);
        // The page has to keep the whole name even though its editor cannot show every character
        // of it.
        QCOMPARE(screen->property("newName").toString(), name);
        const QStringList findings = settledFindings(QStringLiteral("settings-grindername-factory"));
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join(QLatin1Char('\n'))));

        click(screen->findChild<QQuickItem*>(QStringLiteral("okButton")));
        auto* confirm = screen->findChild<QQuickItem*>(QStringLiteral("confirmScreen"));
        QVERIFY(confirm && confirm->isVisible());
        // The question repeats the name in full, so what the user confirms is what gets stored.
        QCOMPARE(confirm->property("infoText").toString(), QStringLiteral("Set Grindername to: \n ") + name);
        const QStringList asked = settledFindings(QStringLiteral("settings-grindername-factory-confirm"));
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(QLatin1Char('\n'))));
        longPress(confirm);

        QCOMPARE(settings->grinderName(), name);
        QCOMPARE(settings->wifiApSsid(), name);
        // Equal names before and after are not enough: a name that was cut and then restored would
        // show up as signals here.
        QCOMPARE(renamed.count(), 0);
        QCOMPARE(ssidChanged.count(), 0);
        const QJsonObject stored
            = AppTest::readJson(m_screen->frame.root.file(QStringLiteral("/config/ZyrSettings.json")));
        QCOMPARE(stored.value(QStringLiteral("grinderName")).toString(), name);
    }

    // In the menu, the backspace and the page's close button each take their own taps.
    void passwordBackspaceAndClose()
    {
        QQuickItem* page = showMenuPage();
        QVERIFY(page);
        SettingsStatemachine* menu = machine()->settingsStatemachine();
        QQuickItem* screen = openScreen(
            page, menu, { S::SETTING_SYSTEM, S::SETTING_SYSTEM_WIFI_SETTING, S::SETTING_SYSTEM_WIFI_SETTING_PW });
        QVERIFY(screen);
        auto* wheel = screen->findChild<QQuickItem*>(QStringLiteral("wheel"));
        // The wheel has to open with a password in it, or there would be nothing for the backspace
        // to remove.
        const QString password = wheel->property("currentText").toString();
        QVERIFY(!password.isEmpty());

        click(screen->findChild<QQuickItem*>(QStringLiteral("buttonBackspace")));
        // The tap on the backspace must not reach the page's navigation, so the menu state is
        // unchanged and the text is one character shorter.
        QCOMPARE(menu->settingsState(), S::SETTING_SYSTEM_WIFI_SETTING_PW);
        QCOMPARE(wheel->property("currentText").toString(), password.chopped(1));

        // Close leads from the third level directly to the main menu, not one page up.
        click(page->findChild<QQuickItem*>(QStringLiteral("buttonClose")));
        QCOMPARE(menu->settingsState(), S::SETTING_MAIN);
    }

    void passwordRowDroppedAtLogout_data()
    {
        QTest::addColumn<bool>("fromMainMenu");
        // Two ways to the same logout: from the open password page, and from the main menu after
        // leaving that page.
        QTest::newRow("logout on the password page") << false;
        QTest::newRow("automatic logout at the main menu") << true;
    }

    // The main menu keeps the rows of the last page; after a logout none holds the password.
    void passwordRowDroppedAtLogout()
    {
        QFETCH(bool, fromMainMenu);
        QQuickItem* page = showMenuPage();
        QVERIFY(page);
        SettingsStatemachine* menu = machine()->settingsStatemachine();
        QVERIFY(openScreen(page, menu,
                           { S::SETTING_SYSTEM, S::SETTING_SYSTEM_WIFI_SETTING, S::SETTING_SYSTEM_WIFI_SETTING_PW }));
        // Taken before the logout, so the rows are searched for the same text before and after.
        const QString password = machine()->settingsSerializer()->wifiApPassword();
        QVERIFY(!password.isEmpty());
        // Searches both texts of every row for the password as a part, so a row that wraps it in
        // other words is found too.
        const auto holdsPassword = [menu, password] {
            for (const SettingsMenu* row : menu->contentFactory()->menuList()) {
                if (row->actionValue().contains(password) || row->stringValue().contains(password))
                    return true;
            }
            return false;
        };
        // Confirms that the password is there to begin with. Without this the check after the
        // logout could pass for the wrong reason.
        QVERIFY(holdsPassword());
        if (fromMainMenu) {
            menu->backToMainMenu();
            // Going back to the main menu alone does not clear the rows. It is the logout that has
            // to do it.
            QVERIFY(holdsPassword());
        }
        menu->logout();
        QCOMPARE(machine()->settingsSerializer()->currentLoggedInUserRole(), ZyrGlobals::NoRole);
        QCOMPARE(menu->settingsState(), S::SETTING_MAIN);
        QVERIFY(!holdsPassword());
        // Polled, because the page may let go of its entry object only when the event loop runs.
        QTRY_VERIFY(!page->property("menuEntryObject").value<QObject*>());
    }
};

// Supplies main() for this test program. The moc file included below belongs to the class above,
// which no header declares.
QTEST_MAIN(TstSettingsScreensReal)
#include "tst_settingsscreensreal.moc"
