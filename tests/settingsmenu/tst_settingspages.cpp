// The settings pages as their builders fill them: titles, button flags, rows with their
// values and enabled state by role, the action pages and the IP page on a real Wi-Fi driver.
#include "EventWait.h"
#include "SettingsMenuFixture.h"

#include "EspTestSupport.h"
#include "WifiDriver.h"

#include <QDate>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QtTest>

// Checks what the settings page builders produce: titles, button flags and rows, by role and by
// stored setting. TstSettingsPages opens a page through show(), which gets past the rights gate,
// and compares the rows as text made by render(). Pages are filled at the moment they are entered,
// so settings, role and AGSA values have to be set before show() is called. TstSettingsIpPage does
// without the fixture and connects its own menu to a Wi-Fi driver that has been configured over a
// link. main() runs both classes and joins their results.
Q_DECLARE_METATYPE(ZyrGlobals::UserRole)

namespace {

// One row as text: name|type|value|linked page|enabled ("on" or "grey").
QString render(const SettingsMenu* row)
{
    QString value;
    // What counts as the value depends on the kind of row. Switches and radio buttons give their
    // state, action rows the number of their action, and others their text. The Wi-Fi switch thus
    // reads "WiFi|7|false|54|on" and a stop button "Stop|6|21|54|on".
    switch (row->menuType()) {
    case M::ENTRYTYPE_TOGGLE_SWITCH:
    case M::ENTRYTYPE_RADIOBUTTON:
        value = row->toggleSwitchValue() ? QStringLiteral("true") : QStringLiteral("false");
        break;
    case M::ENTRYTYPE_ACTION:
        value = QString::number(row->actionType());
        break;
    default:
        value = row->stringValue();
    }
    // A row is usable when it is both choosable and allowed for the role. The text does not tell
    // the two apart: a date row without a role and a threshold whose warning is off both read
    // "grey".
    const bool enabled = row->menuChoosable() && row->userRightsObtained();
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(row->menuName())
        .arg(int(row->menuType()))
        .arg(value)
        .arg(row->linkedSettingsState())
        .arg(enabled ? QStringLiteral("on") : QStringLiteral("grey"));
}

} // namespace

class TstSettingsPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsMenuFixture> m_fx;

    // Builds a page under a role whatever its rights: the way there as back navigations.
    void show(S::SettingsState page)
    {
        // The second argument marks the step as a back navigation, which is accepted without the
        // rights for the page. That lets the tests see what a builder makes for a role that could
        // not navigate there. A check that fails in here returns from show() alone, so callers
        // have to stop by themselves and go through ZYR_VERIFY_CALL for that.
        QVERIFY(m_fx->menu.setSettingsState(S::SETTING_MAIN, true));
        for (S::SettingsState step : pathTo(page))
            QVERIFY(m_fx->menu.setSettingsState(step, true));
        QCOMPARE(m_fx->menu.settingsState(), page);
    }

    QStringList rendered()
    {
        // Keeps the order of the list, so a row that moves fails the comparison just like one that
        // changes.
        QStringList out;
        for (const SettingsMenu* row : m_fx->rows())
            out << render(row);
        return out;
    }

private slots:
    void init()
    {
        // Built again for each data row, so a changed setting or role ends with the row that made
        // it.
        m_fx = std::make_unique<SettingsMenuFixture>();
        QVERIFY(m_fx->db.root.isValid());
    }

    void cleanup() { m_fx.reset(); }

    void listPages_data()
    {
        QTest::addColumn<ZyrGlobals::UserRole>("role");
        QTest::addColumn<S::SettingsState>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("rows");
        const auto N = ZyrGlobals::NoRole;
        const auto O = ZyrGlobals::StoreOwner;
        const auto T = ZyrGlobals::Technician;

        // The three service rows cover the three levels of rights: disc usage is open to nobody,
        // calibration and display test need a role, and system setup needs the technician.
        QTest::newRow("service, nobody") << N << S::SETTING_SERVICE << "Service"
                                         << QStringList{ "Disc Calibration|3||2|grey", "Disc Usage Time|3||3|on",
                                                         "Display Test|3||4|grey", "System Setup|3||18|grey" };
        QTest::newRow("service, owner") << O << S::SETTING_SERVICE << "Service"
                                        << QStringList{ "Disc Calibration|3||2|on", "Disc Usage Time|3||3|on",
                                                        "Display Test|3||4|on", "System Setup|3||18|grey" };
        QTest::newRow("service, technician") << T << S::SETTING_SERVICE << "Service"
                                             << QStringList{ "Disc Calibration|3||2|on", "Disc Usage Time|3||3|on",
                                                             "Display Test|3||4|on", "System Setup|3||18|on" };
        QTest::newRow("system, nobody") << N << S::SETTING_SYSTEM << "System"
                                        << QStringList{ "Wifi Settings|3||25|on",  "Date|3||20|grey",
                                                        "Time|1||21|grey",         "Start of Week|1|MON|29|grey",
                                                        "Temp. Unit|1|°C|24|grey", "Grindername|3||22|grey",
                                                        "Factory Reset|3||23|grey" };
        QTest::newRow("system, owner") << O << S::SETTING_SYSTEM << "System"
                                       << QStringList{ "Wifi Settings|3||25|on", "Date|3||20|on",
                                                       "Time|1||21|on",          "Start of Week|1|MON|29|on",
                                                       "Temp. Unit|1|°C|24|on",  "Grindername|3||22|on",
                                                       "Factory Reset|3||23|on" };
        // The IP page is the one row left open without a role. The switch carries its own right
        // and goes grey with SSID and password, though it leads to no page.
        QTest::newRow("wifi, nobody") << N << S::SETTING_SYSTEM_WIFI_SETTING << "WIFI Settings"
                                      << QStringList{ "WiFi|7|false|54|grey", "SSID|3||28|grey", "Password|3||27|grey",
                                                      "IP|3||26|on" };
        QTest::newRow("wifi, technician")
            << T << S::SETTING_SYSTEM_WIFI_SETTING << "WIFI Settings"
            << QStringList{ "WiFi|7|false|54|on", "SSID|3||28|on", "Password|3||27|on", "IP|3||26|on" };
        // Spotlight and brightness stay usable without a login; the other rows wait for a role.
        // Values are shown in grey rows too, so the role changes just the last field.
        QTest::newRow("customize, nobody")
            << N << S::SETTING_CUSTOMIZE << "Customize"
            << QStringList{ "Time Mode|7|true|54|grey",        "Library Mode|7|true|54|grey",
                            "Enable AGSA|7|true|54|grey",      "AGSA Delay|1|2s|36|grey",
                            "AGSA Possible Block.|3||37|grey", "Show Spotlight|7|true|54|on",
                            "Standby Time|1|10m|34|grey",      "Settings Exit Time|1|10m|35|grey",
                            "Brightness|1|10|33|on",           "Show RPM|7|true|54|grey",
                            "Temperature|3||31|grey" };
        QTest::newRow("customize, owner")
            << O << S::SETTING_CUSTOMIZE << "Customize"
            << QStringList{ "Time Mode|7|true|54|on",        "Library Mode|7|true|54|on",
                            "Enable AGSA|7|true|54|on",      "AGSA Delay|1|2s|36|on",
                            "AGSA Possible Block.|3||37|on", "Show Spotlight|7|true|54|on",
                            "Standby Time|1|10m|34|on",      "Settings Exit Time|1|10m|35|on",
                            "Brightness|1|10|33|on",         "Show RPM|7|true|54|on",
                            "Temperature|3||31|on" };
        // The threshold is usable here because the temperature warning is on by default;
        // dependentRowsFollowTheirSwitch() covers the other case.
        QTest::newRow("temperature, owner")
            << O << S::SETTING_CUSTOMIZE_TEMP << "Temperature"
            << QStringList{ "Show Temp|7|false|54|on", "Temp. Warning|7|true|54|on", "Warning Thold.|1|45°C|32|on" };
        QTest::newRow("blockage, technician")
            << T << S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING << "AGSA Possible Block."
            << QStringList{ "Enable Warning|7|true|54|on", "Warning Thold.|1|100µm|38|on" };
        QTest::newRow("user, nobody") << N << S::SETTING_USER << "User Management"
                                      << QStringList{ "Login|3||43|on", "Logout|3||44|grey",
                                                      "Change Pin Code|3||39|grey", "AutoLogout|7|true|54|grey" };
        QTest::newRow("user, owner") << O << S::SETTING_USER << "User Management"
                                     << QStringList{ "Login|3||43|on", "Logout|3||44|on", "Change Pin Code|3||39|on",
                                                     "AutoLogout|7|true|54|on" };
        // AutoLogout is open to the store owner and grey for the technician, so the technician's
        // rights are not simply the owner's plus more.
        QTest::newRow("user, technician") << T << S::SETTING_USER << "User Management"
                                          << QStringList{ "Login|3||43|on", "Logout|3||44|on",
                                                          "Change Pin Code|3||39|on", "AutoLogout|7|true|54|grey" };
        // The radio button marks the role that is logged in: none for nobody, the second one for
        // the technician below.
        QTest::newRow("login, nobody") << N << S::SETTING_USER_LOGIN << "Login"
                                       << QStringList{ "Store Owner|5|false|45|on", "Technician|5|false|46|on" };
        QTest::newRow("login, technician") << T << S::SETTING_USER_LOGIN << "Login"
                                           << QStringList{ "Store Owner|5|false|45|on", "Technician|5|true|46|on" };
        QTest::newRow("change PIN, owner") << O << S::SETTING_USER_CPC << "Change Pin of"
                                           << QStringList{ "Store Owner|3||40|on", "Technician|3||41|on" };
        // Notifications has a row type of its own and no text here, as nothing has been raised in
        // a new fixture.
        QTest::newRow("info, nobody") << N << S::SETTING_INFO << "Info"
                                      << QStringList{ "Statistics|3||48|grey", "Notifications|2||49|grey",
                                                      "Machine Info|3||50|on", "Manual|3||51|on",
                                                      "Grinder Tutorial|3||52|on" };
        // The owner can be shown this page because show() ignores rights; the rows still have to
        // come out grey.
        QTest::newRow("MCU, owner") << O << S::SETTING_SERVICE_MCU_CONFIG << "MCU Configuration"
                                    << QStringList{ "Max.Mot.Sp.|1|1500|14|grey", "Nom.Mot.Sp.|1|1500|15|grey",
                                                    "Accel. Time|1|200ms|16|grey", "Decel. Time|1|200ms|17|grey" };
        QTest::newRow("MCU, technician") << T << S::SETTING_SERVICE_MCU_CONFIG << "MCU Configuration"
                                         << QStringList{ "Max.Mot.Sp.|1|1500|14|on", "Nom.Mot.Sp.|1|1500|15|on",
                                                         "Accel. Time|1|200ms|16|on", "Decel. Time|1|200ms|17|on" };
        // Mixes values from the AGSA object set in listPages() with stored settings: 321 is its
        // reading, 250 its target, and a frequency of 300 is shown as 0.30kHz. The two type 6 rows
        // are actions, so their third field is an action number and not a value.
        QTest::newRow("AGSA test") << T << S::SETTING_SERVICE_MOTOR_TEST_AGSA << "AGSA Motor Test"
                                   << QStringList{ "DDD Value|1|321|54|on",    "Status|1|OK|54|on",
                                                   "Move to DDD|1|250|8|on",   "Move Steps|6|20|54|on",
                                                   "Stop|6|21|54|on",          "Num. Steps|1|1000|9|on",
                                                   "Live Mode|7|true|54|on",   "Blockage Detect|7|true|54|on",
                                                   "Frequency|1|0.30kHz|10|on" };
        QTest::newRow("AGSA long duration")
            << T << S::SETTING_SERVICE_MOTOR_TEST_AGSA_LONG_DURATION << "AGSA Long Duration"
            << QStringList{ "Start|6|22|54|on", "Stop|6|23|54|on" };
    }

    void listPages()
    {
        QFETCH(ZyrGlobals::UserRole, role);
        QFETCH(S::SettingsState, page);
        QFETCH(QString, title);
        QFETCH(QStringList, rows);

        // These have to be in place before the page is shown, since its rows take over the values
        // while it is built. They differ from one another so that a mix-up between rows shows.
        m_fx->agsa.ddd = 321;
        m_fx->agsa.target = 250;
        m_fx->agsa.frequency = 300;
        m_fx->setRole(role);
        ZYR_VERIFY_CALL(show(page));
        QCOMPARE(m_fx->factory()->menuTitle(), title);
        // The close button belongs to the pages below the main page, whatever the role.
        QVERIFY(m_fx->factory()->isNavAvailable());
        QCOMPARE(rendered(), rows);
    }

    void dependentRowsFollowTheirSwitch()
    {
        m_fx->setRole(ZyrGlobals::StoreOwner);
        // Both warnings are switched off before their pages are built. The store owner keeps the
        // rights to the thresholds, so the grey state expected below comes from the switch alone,
        // and the stored value is still shown.
        m_fx->settings.setShowTempWarning(false);
        m_fx->settings.setAgsaPossibleBlockageWarningEnabled(false);
        m_fx->settings.setMcuAccelerationTime(0);
        ZYR_VERIFY_CALL(show(S::SETTING_CUSTOMIZE_TEMP));
        QCOMPARE(render(m_fx->row(QStringLiteral("Warning Thold."))), QStringLiteral("Warning Thold.|1|45°C|32|grey"));
        ZYR_VERIFY_CALL(show(S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING));
        QCOMPARE(render(m_fx->row(QStringLiteral("Warning Thold."))), QStringLiteral("Warning Thold.|1|100µm|38|grey"));

        // A failed AGSA and a listed notification.
        m_fx->agsa.failed = true;
        // The status text is read when the page is built, so the failure has to be set first.
        ZYR_VERIFY_CALL(show(S::SETTING_SERVICE_MOTOR_TEST_AGSA));
        QCOMPARE(m_fx->row(QStringLiteral("Status"))->stringValue(), QStringLiteral("FAILED"));
        // A notification that is not yet acknowledged makes the row choosable and puts its image
        // in place of the text. The last check rules out that the comparison passes because both
        // sides are empty.
        m_fx->db.center.raiseNotification(ZyrSqliteTypes::SqliteNotificationType_HOPPER_DISMOUNTED);
        ZYR_VERIFY_CALL(show(S::SETTING_INFO));
        SettingsMenu* notifications = m_fx->row(QStringLiteral("Notifications"));
        QVERIFY(notifications->menuChoosable());
        QCOMPARE(notifications->stringValue(), m_fx->db.center.notAcknowledgedNotification()->menuImage());
        QVERIFY(!notifications->stringValue().isEmpty());
    }

    void flags_data()
    {
        QTest::addColumn<S::SettingsState>("page");
        QTest::addColumn<int>("previous"); // -1: left as it was
        QTest::addColumn<int>("ok");
        // Reads as follows: 1 shows the button, 0 hides it, and -1 means that the builder does not
        // touch it, so the state of the page before carries over.
        QTest::newRow("service") << S::SETTING_SERVICE << -1 << -1;
        QTest::newRow("motor test") << S::SETTING_SERVICE_MOTOR_TEST << -1 << 0;
        QTest::newRow("move to DDD") << S::SETTING_SERVICE_MOTOR_TEST_AGSA_MOVE_TO_DDD << 1 << 1;
        QTest::newRow("MCU configuration") << S::SETTING_SERVICE_MCU_CONFIG << -1 << 1;
        QTest::newRow("system") << S::SETTING_SYSTEM << 1 << 0;
        // The one page in the table that hides both buttons by itself.
        QTest::newRow("factory reset") << S::SETTING_SYSTEM_FACTORY_RESET << 0 << 0;
        QTest::newRow("customize") << S::SETTING_CUSTOMIZE << 1 << 0;
        QTest::newRow("standby time") << S::SETTING_CUSTOMIZE_STDBY_ADJ << -1 << -1;
        QTest::newRow("statistics") << S::SETTING_INFO_STATISTICS << 1 << -1;
        QTest::newRow("login") << S::SETTING_USER_STORE << -1 << -1;
    }

    void flags()
    {
        QFETCH(S::SettingsState, page);
        QFETCH(int, previous);
        QFETCH(int, ok);

        m_fx->setRole(ZyrGlobals::Technician);
        // Both starting values are needed to tell "left alone" from "set". With false alone, a
        // builder that hides a button would look the same as one that ignores it.
        for (bool before : { false, true }) {
            // Goes to the parent page first, so that entering the page under test is a single
            // step. For a path of two the index is 0, the first page; for a top page it is -1,
            // where value() returns the main page.
            ZYR_VERIFY_CALL(show(S::SettingsState(pathTo(page).value(pathTo(page).size() - 2, S::SETTING_MAIN))));
            // Set after the parent has been built, because its builder may set the flags itself.
            // The navigation flag is forced to false so that the check below proves that the page
            // turned it on.
            m_fx->factory()->setButtonPreviousVisible(before);
            m_fx->factory()->setButtonOkVisible(before);
            m_fx->factory()->setNavAvailable(false);
            QVERIFY(m_fx->menu.setSettingsState(page, true));
            QCOMPARE(m_fx->factory()->isButtonPreviousVisible(), previous < 0 ? before : previous == 1);
            QCOMPARE(m_fx->factory()->isButtonOkVisible(), ok < 0 ? before : ok == 1);
            QVERIFY(m_fx->factory()->isNavAvailable());
        }
        // Only the main page hides the close button and keeps the rows.
        const QList<SettingsMenu*> rows = m_fx->rows();
        m_fx->menu.backToMainMenu();
        QVERIFY(!m_fx->factory()->isNavAvailable());
        QVERIFY(!m_fx->factory()->isButtonPreviousVisible());
        QVERIFY(!m_fx->factory()->isButtonOkVisible());
        QCOMPARE(m_fx->rows(), rows);
    }

    void actionPages_data()
    {
        QTest::addColumn<S::SettingsState>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("value");
        // The value column holds what the page hands to its editor, which is the raw figure and
        // not the text of the list row.
        QTest::newRow("calibration") << S::SETTING_SERVICE_DISC_CALIB << "Disc Calibration" << int(M::ACTIONTYPE_CALIB)
                                     << "";
        QTest::newRow("disc usage") << S::SETTING_SERVICE_DISC_USAGE_TIME << "Disc Usage Time"
                                    << int(M::ACTIONTYPE_DISK_USAGE_TIME) << "";
        QTest::newRow("AGSA steps") << S::SETTING_SERVICE_MOTOR_TEST_AGSA_NUM_STEPS << "AGSA Num. Steps"
                                    << int(M::ACTIONTYPE_SLIDER_ADJUSTMENT) << "1000";
        QTest::newRow("AGSA frequency") << S::SETTING_SERVICE_MOTOR_TEST_AGSA_FREQUENCY << "AGSA Frequency"
                                        << int(M::ACTIONTYPE_SLIDER_ADJUSTMENT) << "10000";
        QTest::newRow("DDD test") << S::SETTING_SERVICE_DDD_TEST << "DDD Sensors Test" << int(M::ACTIONTYPE_DDD_TEST)
                                  << "";
        QTest::newRow("deceleration") << S::SETTING_SERVICE_MCU_CONFIG_DECELERATION_TIME << "Deceleration Time"
                                      << int(M::ACTIONTYPE_SLIDER_ADJUSTMENT) << "200";
        // The format has no leading zeros, so a day and month of five and three read "5.3." before
        // the year.
        QTest::newRow("date") << S::SETTING_SYSTEM_DATE << "Date" << int(M::ACTIONTYPE_DATE)
                              << QDate::currentDate().toString(QStringLiteral("d.M.yyyy"));
        QTest::newRow("grinder name") << S::SETTING_SYSTEM_GRINDERNAME << "Grindername" << int(M::ACTIONTYPE_PW)
                                      << "Mill";
        // The radio pages carry a number where the System page shows text: 0 here goes with °C
        // there, and 0 on the start of week page goes with MON.
        QTest::newRow("temperature unit")
            << S::SETTING_SYSTEM_TEMP_UNIT << "Temperature Unit" << int(M::ACTIONTYPE_RADIOBUTTON) << "0";
        QTest::newRow("start of week") << S::SETTING_SYSTEM_START_OF_WEEK << "Start of Week"
                                       << int(M::ACTIONTYPE_RADIOBUTTON) << "0";
        // The slider works in hundredths of a degree: 4500 is the threshold that the Temperature
        // page lists as 45°C.
        QTest::newRow("temperature threshold") << S::SETTING_CUSTOMIZE_TEMP_THRESH << "Warning Threshold"
                                               << int(M::ACTIONTYPE_SLIDER_ADJUSTMENT) << "4500";
        QTest::newRow("standby") << S::SETTING_CUSTOMIZE_STDBY_ADJ << "Standby Time" << int(M::ACTIONTYPE_STDBY) << "2";
        QTest::newRow("AGSA delay") << S::SETTING_CUSTOMIZE_AGSA_DELAY << "AGSA Delay" << int(M::ACTIONTYPE_AGSA_DELAY)
                                    << "2";
        QTest::newRow("change technician PIN") << S::SETTING_USER_CPC_TECH << "" << int(M::ACTIONTYPE_CPC) << "";
        // The text names the role that is logged in, which is the technician for this whole table.
        QTest::newRow("logout") << S::SETTING_USER_LOGOUT << "Logout" << int(M::ACTIONTYPE_CONFIRM)
                                << "You have logged out \n as Technician";
        QTest::newRow("technician login")
            << S::SETTING_USER_TECHNICIAN << "Enter Pin" << int(M::ACTIONTYPE_LOGIN) << "";
        QTest::newRow("statistics") << S::SETTING_INFO_STATISTICS << "Statistics" << int(M::ACTIONTYPE_STATISTICS)
                                    << "";
        QTest::newRow("tutorial") << S::SETTING_INFO_GRINDER_TUTORIAL << "Tutorial" << int(M::ACTIONTYPE_TUTORIAL)
                                  << "modesTutorial";
    }

    void actionPages()
    {
        QFETCH(S::SettingsState, page);
        QFETCH(QString, title);
        QFETCH(int, action);
        QFETCH(QString, value);

        // The name is read while the page is built, so it has to be stored before show().
        m_fx->settings.setGrinderName(QStringLiteral("Mill"));
        m_fx->setRole(ZyrGlobals::Technician);
        ZYR_VERIFY_CALL(show(page));
        QCOMPARE(m_fx->factory()->menuTitle(), title);
        // An action page consists of a single row that carries the action and its value; the title
        // comes from the factory.
        QCOMPARE(m_fx->rows().size(), 1);
        const SettingsMenu* row = m_fx->rows().first();
        QCOMPARE(row->menuType(), M::ENTRYTYPE_ACTION);
        // An action row leads to no further page. SETTING_INVALID says so and has to be set by the
        // builder, because a plain row is linked to the main page.
        QCOMPARE(row->linkedSettingsState(), int(S::SETTING_INVALID));
        QCOMPARE(int(row->actionType()), action);
        QCOMPARE(row->actionValue(), value);
    }

    void wifiPasswordOnlyForItsRoles_data()
    {
        QTest::addColumn<ZyrGlobals::UserRole>("role");
        QTest::addColumn<bool>("shown");
        QTest::newRow("nobody") << ZyrGlobals::NoRole << false;
        QTest::newRow("store owner") << ZyrGlobals::StoreOwner << true;
        QTest::newRow("technician") << ZyrGlobals::Technician << true;
    }

    void wifiPasswordOnlyForItsRoles()
    {
        QFETCH(ZyrGlobals::UserRole, role);
        QFETCH(bool, shown);
        // show() gets past the gate, so this reaches the page even for nobody. The builder has to
        // hold the password back by itself, as a second barrier behind the refused navigation.
        m_fx->settings.setWifiApPassword(QStringLiteral("beans4ever"));
        m_fx->setRole(role);
        ZYR_VERIFY_CALL(show(S::SETTING_SYSTEM_WIFI_SETTING_PW));
        QCOMPARE(m_fx->rows().first()->actionValue(), shown ? QStringLiteral("beans4ever") : QString());
    }

    void rowDefaults()
    {
        // A row can exist without a menu or a page. Its defaults are permissive, choosable and
        // with rights, so a builder has to take these away where they do not apply.
        SettingsMenu row;
        QCOMPARE(row.menuType(), M::ENTRYTYPE_MAINENTRY);
        QCOMPARE(row.linkedSettingsState(), int(S::SETTING_MAIN));
        QVERIFY(row.menuChoosable());
        QVERIFY(row.userRightsObtained());
        QSignalSpy spy(&row, &SettingsMenu::menuChooseableChanged);
        // Setting the value it already has must stay silent; the signal comes with a real change.
        row.setMenuChoosable(true);
        QCOMPARE(spy.count(), 0);
        row.setMenuChoosable(false);
        QCOMPARE(spy.count(), 1);
    }
};

// The IP page reads the addresses the Wi-Fi driver last heard from the board.
class TstSettingsIpPage : public QObject
{
    Q_OBJECT

private slots:
    void addressText_data()
    {
        // The mode travels as an int and is cast back in the test, so the Wi-Fi mode enum needs no
        // metatype declaration.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("withDriver");
        QTest::addColumn<QString>("wifiPart");
        // Without a driver the text is UNDEF even though the mode asks for an access point, so the
        // missing driver takes precedence over the mode.
        QTest::newRow("no driver") << int(ZyrGlobals::MODE_AP) << false << "UNDEF";
        QTest::newRow("off") << int(ZyrGlobals::MODE_OFF) << true << "WiFi OFF";
        QTest::newRow("access point") << int(ZyrGlobals::MODE_AP) << true << "WiFi AP: 192.168.4.1";
        // With both modes active the access point comes first and the station follows on its own
        // line.
        QTest::newRow("both") << int(ZyrGlobals::MODE_AP_STA) << true << "WiFi AP: 192.168.4.1\nWiFi STA: 192.168.1.77";
        QTest::newRow("station") << int(ZyrGlobals::MODE_STA) << true << "WiFi STA: 192.168.1.77";
    }

    void addressText()
    {
        QFETCH(int, mode);
        QFETCH(bool, withDriver);
        QFETCH(QString, wifiPart);

        DriverLink<WifiDriver> link(DriverId::Wifi);
        QVERIFY(link.openSettled());
        WifiDriver& wifi = link.driver;
        // The station address the table expects is not among these arguments. It has to come back
        // over the link, so the page cannot pass by repeating its configuration.
        wifi.setConfig(ZyrGlobals::WifiMode(mode), QStringLiteral("Zyr"), QStringLiteral("pw123456"),
                       QStringLiteral("192.168.4.1"), QStringLiteral("home"), QStringLiteral("pw654321"), true,
                       QString(), QString(), QString(), QString());
        // The page shows what the driver knows when it is built, so the test first waits up to ten
        // seconds for valid data. With Wi-Fi off it does not wait, as no address is expected.
        if (mode != ZyrGlobals::MODE_OFF)
            ZYR_TRY_VERIFY(wifi.isValid(), 10000);

        // Declared after the link and before the menu: local objects are destroyed in reverse
        // order, so the menu goes first and the objects it was given pointers to outlive it.
        NotificationCenter center;
        center.create();
        SettingsSerializer settings;
        settings.create(&center, nullptr, nullptr, nullptr, nullptr, nullptr);
        // The mode is stored in the settings as well as sent to the driver, so both agree when the
        // page is built.
        settings.setWifiMode(ZyrGlobals::WifiMode(mode));
        SettingsStatemachine menu;
        menu.create(&settings, nullptr, &center, withDriver ? &wifi : nullptr, nullptr);
        // Goes down one level at a time because a jump to a grandchild is refused. The way needs
        // no login, since the IP page is open to nobody.
        QVERIFY(menu.navigateToMenu(S::SETTING_SYSTEM));
        QVERIFY(menu.navigateToMenu(S::SETTING_SYSTEM_WIFI_SETTING));
        QVERIFY(menu.navigateToMenu(S::SETTING_SYSTEM_WIFI_SETTING_IP));

        // The wired address depends on the machine that runs the test, so it is looked up here and
        // not fixed in the table. If there is no eth0, or it has no address, the list is empty and
        // the LAN line is left out.
        QString expected = wifiPart;
        const QList<QNetworkAddressEntry> lan
            = QNetworkInterface::interfaceFromName(QStringLiteral("eth0")).addressEntries();
        if (!lan.isEmpty())
            expected += QStringLiteral("\nLAN: ") + lan.first().ip().toString();
        QCOMPARE(menu.contentFactory()->menuList().first()->actionValue(), expected);
        QCOMPARE(int(menu.contentFactory()->menuList().first()->actionType()), int(M::ACTIONTYPE_TEXTBOX));
    }
};

// Written by hand because the ready-made Qt Test macros run a single test class. qExec() returns
// zero on success, and joining with OR keeps a failure: 2 from the first class and 0 from the
// second still give 2.
int main(int argc, char** argv)
{
    // Has to exist before the tests start, because waiting for the driver needs an event loop.
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        // The block ends the life of the first test object before the second one is created.
        TstSettingsPages pages;
        status |= QTest::qExec(&pages, argc, argv);
    }
    {
        TstSettingsIpPage ip;
        status |= QTest::qExec(&ip, argc, argv);
    }
    return status;
}

#include "tst_settingspages.moc"
