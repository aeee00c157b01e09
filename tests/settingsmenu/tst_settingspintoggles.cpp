// PIN check, login, PIN change and logout; the toggle rows; the disc-usage reset that only
// a logged-in role may do.
#include "SettingsMenuFixture.h"

#include <QDir>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>
#include <QSignalSpy>
#include <QtTest>

// Test data columns are stored by meta-type, so each enum used with QTest::addColumn and QFETCH
// has to be declared here, at global scope and before its first use.
Q_DECLARE_METATYPE(ZyrGlobals::UserRole)
Q_DECLARE_METATYPE(SettingsMenu::ToggleSwitchTypes)

namespace {

using E = ZyrSqliteTypes;

// Filter for the log entries that a login, a logout or a PIN change leaves. Entries of other kinds
// stay out of the comparisons. The expected strings hold the event number, a colon and a text,
// which is empty for these events, as in "10:" for an owner login.
const QList<int> RoleEvents = { E::SqliteEventType_OWNER_LOGIN,      E::SqliteEventType_OWNER_LOGOUT,
                                E::SqliteEventType_TECHNICIAN_LOGIN, E::SqliteEventType_TECHNICIAN_LOGOUT,
                                E::SqliteEventType_OWNER_PIN_CHANGE, E::SqliteEventType_TECHNICIAN_PIN_CHANGE };

// Has to be static data, because a Qt message handler is a plain function pointer and can't carry
// any state of its own.
QStringList s_messages;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    s_messages << message;
}

} // namespace

// QtTest calls initTestCase() once and then init() and cleanup() around each test function and
// each data row. No row therefore sees the role, PINs, files or log entries of the one before.
class TstSettingsPinToggles : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsMenuFixture> m_fx;

private slots:
    void initTestCase()
    {
        // checkPin() counts a debug line with the outcome. A category whose debug output is off
        // would not hand its line to the message handler.
        QLoggingCategory::setFilterRules(QStringLiteral("zyr.settingsmenu.debug=true"));
        // As the program's type registration does.
        const QString reason = QStringLiteral("cannot register");
        // Uncreatable registration lets QML read the enum values, such as
        // SettingsSerializer.StoreOwner, while an attempt to create such an object fails with the
        // given reason.
        qmlRegisterUncreatableType<SettingsStatemachine>("ZyrQmlApi", 1, 0, "SettingsStatemachine", reason);
        qmlRegisterUncreatableType<SettingsMenu>("ZyrQmlApi", 1, 0, "SettingsMenu", reason);
        qmlRegisterUncreatableType<SettingsSerializer>("ZyrQmlApi", 1, 0, "SettingsSerializer", reason);
        // Registered under the qualified names as strings, so that the meta-object system can find
        // the enums by the names used in signal and method signatures.
        qRegisterMetaType<SettingsStatemachine::SettingsState>("SettingsStatemachine::SettingsState");
        qRegisterMetaType<SettingsMenu::ToggleSwitchTypes>("SettingsMenu::ToggleSwitchTypes");
    }

    // The screens reach the menu through these names and enum values only.
    void qmlDrivesTheMenu()
    {
        // Declared before the component and the created object. Locals are destroyed in reverse
        // order, so the engine outlives both.
        QQmlEngine engine;
        QList<QQmlError> warnings;
        // An error while the script runs, such as an undefined property, is reported through this
        // signal. The check for an empty list at the end turns it into a test failure.
        connect(&engine, &QQmlEngine::warnings, this, [&warnings](const QList<QQmlError>& w) { warnings << w; });
        engine.rootContext()->setContextProperty(QStringLiteral("settingsStateMachine"), &m_fx->menu);
        engine.rootContext()->setContextProperty(QStringLiteral("settingsMenuContentFactory"), m_fx->factory());
        QQmlComponent component(&engine);
        // The script logs in, opens the page, flips the sixth row and passes the new value to the
        // handler, as a screen would. It reads spot again after the handler, which works because
        // this switch doesn't rebuild the list; toggles_data() has the switches that do.
        component.setData(R"(
            import QtQml 2.15
            import ZyrQmlApi 1.0
            QtObject {
                function run() {
                    var loggedIn = settingsStateMachine.checkPinCode("1234", SettingsSerializer.StoreOwner, true)
                    settingsStateMachine.navigateToMenu(SettingsStatemachine.SETTING_CUSTOMIZE)
                    var rows = settingsMenuContentFactory.qlpMenuList
                    var spot = rows[5]
                    spot.toggleSwitchValue = !spot.toggleSwitchValue
                    settingsStateMachine.menuToggleSwitchChangeHandler(spot.toggleSwitchType, spot.toggleSwitchValue)
                    return [loggedIn, rows.length, spot.menuName, spot.menuType === SettingsMenu.ENTRYTYPE_TOGGLE_SWITCH,
                            settingsMenuContentFactory.menuTitle, settingsStateMachine.settingsState].join("|")
                }
            })",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(object.get(), "run", Q_RETURN_ARG(QVariant, result)));
        // In order: login result, number of rows, name and type check of the flipped row, page
        // title and state. The state arrives as a plain number, and 30 is the page opened with
        // SETTING_CUSTOMIZE.
        QCOMPARE(result.toString(), QStringLiteral("true|11|Show Spotlight|true|Customize|30"));
        QVERIFY(!m_fx->settings.showSpotLight());
        QVERIFY(warnings.isEmpty());
    }

    void init()
    {
        m_fx = std::make_unique<SettingsMenuFixture>();
        // A failed check in init() makes QtTest skip the test function, so no test runs without a
        // valid root directory.
        QVERIFY(m_fx->db.root.isValid());
        // The two PINs must differ, otherwise the rows that try one role's PIN for the other role
        // would prove nothing.
        m_fx->settings.setUserPinForOwner(QStringLiteral("1234"));
        m_fx->settings.setUserPinForTechnician(QStringLiteral("9876"));
    }

    void cleanup() { m_fx.reset(); }

    // "before" and "after" are the logged-in roles around the call, and "events" holds only the
    // entries the call itself adds. "user" is a plain int, so that numbers which are neither owner
    // (1) nor technician (2) can be passed too.
    void checkPin_data()
    {
        QTest::addColumn<ZyrGlobals::UserRole>("before");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<int>("user");
        QTest::addColumn<bool>("logIn");
        QTest::addColumn<bool>("result");
        QTest::addColumn<ZyrGlobals::UserRole>("after");
        QTest::addColumn<QStringList>("events");
        const auto N = ZyrGlobals::NoRole;
        const auto O = ZyrGlobals::StoreOwner;
        const auto T = ZyrGlobals::Technician;
        QTest::newRow("owner logs in") << N << "1234" << 1 << true << true << O << QStringList{ "10:" };
        // A login over another role logs that role out first: "9:" is the owner's logout and "6:"
        // the technician's login, in this order.
        QTest::newRow("technician replaces owner")
            << O << "9876" << 2 << true << true << T << QStringList{ "9:", "6:" };
        QTest::newRow("wrong PIN") << N << "1235" << 1 << true << false << N << QStringList();
        QTest::newRow("other role's PIN") << N << "9876" << 1 << true << false << N << QStringList();
        // The PIN matches a stored one here and in the next row, but 0 and 3 name no role that can
        // log in, so a matching PIN alone must not be enough.
        QTest::newRow("no role, owner's PIN") << N << "1234" << 0 << true << false << N << QStringList();
        QTest::newRow("role 3, technician's PIN") << N << "9876" << 3 << true << false << N << QStringList();
        // With logIn false the result only tells whether the PIN is right. The owner stays logged
        // in and nothing is logged.
        QTest::newRow("check only") << O << "9876" << 2 << false << true << O << QStringList();
        QTest::newRow("untouched wheels") << N << "0000" << 1 << true << false << N << QStringList();
    }

    void checkPin()
    {
        QFETCH(ZyrGlobals::UserRole, before);
        QFETCH(QString, pin);
        QFETCH(int, user);
        QFETCH(bool, logIn);
        QFETCH(bool, result);
        QFETCH(ZyrGlobals::UserRole, after);
        QFETCH(QStringList, events);

        // The starting role is reached through a real login, so its "10:" or "6:" is already in
        // the log before the measured call.
        if (before != ZyrGlobals::NoRole) {
            QVERIFY(m_fx->menu.checkPinCode(before == ZyrGlobals::StoreOwner ? "1234" : "9876", before, true));
            m_fx->events(RoleEvents);
            QVERIFY(m_fx->db.sqlite->flushBufferFile());
        }
        // Remembered so that mid() can cut off what the preparation logged. For "technician
        // replaces owner" this list is "10:", the later one is "10:", "9:", "6:", and mid(1)
        // leaves "9:", "6:".
        const QStringList earlier = m_fx->events(RoleEvents);
        // Writes the current state out first, so that a difference found in the file later can
        // only come from the checkPinCode() call.
        QVERIFY(m_fx->settings.saveSettings());
        const QByteArray file = m_fx->settingsFile();

        s_messages.clear();
        // Installed for this one call and put back before the comparisons. A failing QCOMPARE
        // returns from the function at once and would otherwise leave the handler in place for the
        // following tests.
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        const bool got = m_fx->menu.checkPinCode(pin, user, logIn);
        qInstallMessageHandler(previous);

        QCOMPARE(got, result);
        QCOMPARE(m_fx->settings.currentLoggedInUserRole(), after);
        QCOMPARE(m_fx->events(RoleEvents).mid(earlier.size()), events);
        // The file has to change exactly when the role does. Refused logins and the check without
        // login must leave it byte for byte the same.
        QCOMPARE(m_fx->settingsFile() != file, after != before);
        // One debug line with the outcome; the PIN never reaches the log.
        QCOMPARE(s_messages.filter(QStringLiteral("checkPin returning")).size(), 1);
        QVERIFY(s_messages.filter(pin).isEmpty());
    }

    void changePinNeedsTheRoleOrTheOldPin()
    {
        // Nobody logged in and no PIN confirmed: refused, nothing stored.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("savePinCode\\(\\) refused")));
        // ignoreMessage() accepts one matching message and fails the test if none arrives, so it
        // has to be set up before the call that warns.
        QVERIFY(!m_fx->menu.savePinCode(QStringLiteral("5555"), ZyrGlobals::Technician));
        QVERIFY(!m_fx->menu.savePinCode(QStringLiteral("5555"), ZyrGlobals::NoRole));
        QCOMPARE(m_fx->settings.userPinForTechnician(), QStringLiteral("9876"));

        // The owner confirms the technician's current PIN, then sets a new one once.
        QVERIFY(m_fx->menu.checkPinCode(QStringLiteral("1234"), ZyrGlobals::StoreOwner, true));
        // logIn is false, so the owner stays logged in while the technician's PIN counts as
        // confirmed for the next change.
        QVERIFY(m_fx->menu.checkPinCode(QStringLiteral("9876"), ZyrGlobals::Technician, false));
        QVERIFY(m_fx->menu.savePinCode(QStringLiteral("5555"), ZyrGlobals::Technician));
        QCOMPARE(m_fx->settings.userPinForTechnician(), QStringLiteral("5555"));
        QVERIFY(m_fx->settingsFile().contains("5555") || !m_fx->settingsFile().contains("9876"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("savePinCode\\(\\) refused")));
        // The first change used up the confirmation. The same call with the same role logged in is
        // now refused.
        QVERIFY(!m_fx->menu.savePinCode(QStringLiteral("6666"), ZyrGlobals::Technician));

        // Its own PIN the logged-in role changes freely.
        QVERIFY(m_fx->menu.savePinCode(QStringLiteral("4321"), ZyrGlobals::StoreOwner));
        QCOMPARE(m_fx->settings.userPinForOwner(), QStringLiteral("4321"));

        // A wrong current PIN confirms nothing.
        QVERIFY(!m_fx->menu.checkPinCode(QStringLiteral("0000"), ZyrGlobals::Technician, false));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("savePinCode\\(\\) refused")));
        // Refused although the owner is logged in, since changing another role's PIN needs a fresh
        // and correct confirmation.
        QVERIFY(!m_fx->menu.savePinCode(QStringLiteral("7777"), ZyrGlobals::Technician));

        // One login, then the change of the technician's PIN ("8:") and of the owner's ("7:"). The
        // refused changes and the checks without login leave no entry.
        QCOMPARE(m_fx->events(RoleEvents), QStringList({ "10:", "8:", "7:" }));
        // The new PINs open the doors.
        m_fx->menu.logout();
        QVERIFY(m_fx->menu.checkPinCode(QStringLiteral("5555"), ZyrGlobals::Technician, true));
        // The logout adds "9:" and the technician's login with the changed PIN adds "6:".
        QCOMPARE(m_fx->events(RoleEvents), QStringList({ "10:", "8:", "7:", "9:", "6:" }));
    }

    void failedPinSaveIsReported()
    {
        // The logged-in owner may change its own PIN without confirming it, so the false below
        // comes from the failed write and not from a refusal.
        QVERIFY(m_fx->menu.checkPinCode(QStringLiteral("1234"), ZyrGlobals::StoreOwner, true));
        // A directory in the way makes the write fail whatever the user's rights are.
        QVERIFY(QDir().mkpath(SettingsSerializer::settingsFilePath() + QStringLiteral(".new")));
        QVERIFY(!m_fx->menu.savePinCode(QStringLiteral("2468"), ZyrGlobals::StoreOwner));
    }

    // "property" names a property of the settings, or liveMode or blockageDetect, which toggles()
    // reads from the AGSA object instead. An empty "event" means that nothing may be logged, and
    // "rebuilt" that the menu rows are created anew.
    void toggles_data()
    {
        QTest::addColumn<M::ToggleSwitchTypes>("type");
        QTest::addColumn<QString>("property");
        QTest::addColumn<bool>("value");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("rebuilt");

        // Switching the display on must store showTemp as true, change the settings file, log
        // "18:Show" and keep the existing rows.
        QTest::newRow("show temp on") << M::TOGGLE_SWITCH_FOR_SHOWTEMP << "showTemp" << true << true << "18:Show"
                                      << false;
        QTest::newRow("show rpm off") << M::TOGGLE_SWITCH_FOR_SHOWRPM << "showRpm" << false << true << "47:Hide"
                                      << false;
        QTest::newRow("temp warning off")
            << M::TOGGLE_SWITCH_FOR_WARNINGTEMP << "showTempWarning" << false << true << "17:Hide" << true;
        QTest::newRow("library mode off") << M::TOGGLE_SWITCH_FOR_LIBRARYMODE_ENABLING << "libraryModeIsEnabled"
                                          << false << true << "23:Hide" << false;
        QTest::newRow("AGSA off") << M::TOGGLE_SWITCH_FOR_AGSA_ENABLE << "agsaEnabled" << false << true << "43:Disable"
                                  << false;
        QTest::newRow("blockage warning off")
            << M::TOGGLE_SWITCH_FOR_AGSA_POSSIBLE_BLOCKAGE_WARNING_ENABLE << "agsaPossibleBlockageWarningEnabled"
            << false << true << "48:Disable" << true;
        QTest::newRow("time mode off") << M::TOGGLE_SWITCH_FOR_TIMEMODE_ENABLING << "timeModeIsEnabled" << false << true
                                       << "24:Hide" << false;
        QTest::newRow("spot light off") << M::TOGGLE_SWITCH_FOR_SHOWSPOT << "showSpotLight" << false << true
                                        << "21:Hide" << false;
        // This switch is saved like the others but leaves no log entry.
        QTest::newRow("spot light permanent") << M::TOGGLE_SWITCH_FOR_SPOT_LIGHT_PERMANENT_ENABLE
                                              << "spotLightPermanentEnabled" << true << true << "" << false;
        QTest::newRow("wifi on") << M::TOGGLE_SWITCH_FOR_WIFI << "wifiEnabled" << true << true << "31:On" << true;
        QTest::newRow("auto logout off") << M::TOGGLE_SWITCH_FOR_AUTOLOG << "autoLogoutEnable" << false << true
                                         << "32:Off" << false;
        // The two AGSA switches below act on the AGSA object only: the settings file stays as it
        // is and nothing is logged.
        QTest::newRow("AGSA live mode off")
            << M::TOGGLE_SWITCH_FOR_AGSA_LIVE_MODE << "liveMode" << false << false << "" << false;
        QTest::newRow("AGSA blockage detect off")
            << M::TOGGLE_SWITCH_FOR_AGSA_BLOCKAGE_DETECT << "blockageDetect" << false << false << "" << false;
    }

    void toggles()
    {
        QFETCH(M::ToggleSwitchTypes, type);
        QFETCH(QString, property);
        QFETCH(bool, value);
        QFETCH(bool, saved);
        QFETCH(QString, event);
        QFETCH(bool, rebuilt);

        m_fx->setRole(ZyrGlobals::StoreOwner);
        // Saved before the file is read, so that it already holds the role set above and only the
        // switch can change it.
        QVERIFY(m_fx->settings.saveSettings());
        QVERIFY(m_fx->menu.navigateToMenu(S::SETTING_CUSTOMIZE));
        const QByteArray file = m_fx->settingsFile();
        // All the switch events are watched, not just the expected one, so an entry of the wrong
        // kind or a second entry fails the comparison too.
        const QList<int> ids = { int(E::SqliteEventType_CHANGE_SHOW_TEMP),
                                 int(E::SqliteEventType_CHANGE_SHOW_RPM),
                                 int(E::SqliteEventType_CHANGE_TEMP_WARNING),
                                 int(E::SqliteEventType_CHANGE_SHOW_LIBRARY_MODE),
                                 int(E::SqliteEventType_CHANGE_ENABLE_AGSA),
                                 int(E::SqliteEventType_CHANGE_AGSA_POSSIBLE_BLOCKAGE_WARNING_ENABLE),
                                 int(E::SqliteEventType_CHANGE_SHOW_TIME_MODE),
                                 int(E::SqliteEventType_CHANGE_SHOW_SPOTLIGHT),
                                 int(E::SqliteEventType_CHANGE_WIFI_ON),
                                 int(E::SqliteEventType_CHANGE_AUTO_LOGOUT) };
        const QStringList earlier = m_fx->events(ids);
        // Kept only to compare addresses. A rebuild replaces the rows, so this pointer must not be
        // dereferenced after the handler has run.
        const SettingsMenu* firstRow = m_fx->rows().first();
        // Created after the navigation, so that the list change caused by opening the page isn't
        // counted.
        QSignalSpy listChanged(m_fx->factory(), &SettingsMenuContentFactory::qlpMenuListChanged);

        m_fx->menu.menuToggleSwitchChangeHandler(type, value);

        const bool agsaSwitch = property == QLatin1String("liveMode") || property == QLatin1String("blockageDetect");
        // The settings are read by property name. QObject::property() gives an invalid value for
        // an unknown name, which reads as false, so the names in the data rows must match exactly.
        const bool now = agsaSwitch
            ? (property == QLatin1String("liveMode") ? m_fx->agsa.liveMode : m_fx->agsa.blockageDetect)
            : m_fx->settings.property(property.toLatin1().constData()).toBool();
        QCOMPARE(now, value);
        QCOMPARE(m_fx->settingsFile() != file, saved);
        QCOMPARE(m_fx->events(ids).mid(earlier.size()), event.isEmpty() ? QStringList() : QStringList{ event });
        // A rebuild has to be announced exactly once, and a switch without one must not announce
        // anything.
        QCOMPARE(listChanged.count(), rebuilt ? 1 : 0);
        QCOMPARE(m_fx->rows().first() != firstRow, rebuilt);
        QCOMPARE(m_fx->menu.settingsState(), S::SETTING_CUSTOMIZE);
    }

    void wifiSwitchShowsOnItsRebuiltPage()
    {
        m_fx->setRole(ZyrGlobals::Technician);
        // Starts in station mode, so that switching off and on again can show which mode gets
        // selected.
        m_fx->settings.setWifiMode(ZyrGlobals::MODE_STA);
        QVERIFY(m_fx->menu.navigateToMenu(S::SETTING_SYSTEM));
        QVERIFY(m_fx->menu.navigateToMenu(S::SETTING_SYSTEM_WIFI_SETTING));
        QVERIFY(m_fx->row(QStringLiteral("WiFi"))->toggleSwitchValue());
        m_fx->menu.menuToggleSwitchChangeHandler(M::TOGGLE_SWITCH_FOR_WIFI, false);
        QCOMPARE(m_fx->settings.wifiMode(), ZyrGlobals::MODE_OFF);
        // The row is looked up again by its name, because this switch rebuilds the list and a row
        // fetched earlier would be outdated.
        QVERIFY(!m_fx->row(QStringLiteral("WiFi"))->toggleSwitchValue());
        QCOMPARE(m_fx->events({ E::SqliteEventType_CHANGE_WIFI_ON }), QStringList({ "31:Off" }));
        // Switching on again selects the access point, not the station mode it had.
        m_fx->menu.menuToggleSwitchChangeHandler(M::TOGGLE_SWITCH_FOR_WIFI, true);
        QCOMPARE(m_fx->settings.wifiMode(), ZyrGlobals::MODE_AP);
    }

    // The needed right differs by switch: the spot light works with nobody logged in, while auto
    // logout is refused even to the technician and accepted from the owner.
    void togglesRefusedWithoutRights_data()
    {
        QTest::addColumn<ZyrGlobals::UserRole>("role");
        QTest::addColumn<M::ToggleSwitchTypes>("type");
        QTest::addColumn<bool>("applied");
        QTest::newRow("nobody: show temp") << ZyrGlobals::NoRole << M::TOGGLE_SWITCH_FOR_SHOWTEMP << false;
        QTest::newRow("nobody: wifi") << ZyrGlobals::NoRole << M::TOGGLE_SWITCH_FOR_WIFI << false;
        QTest::newRow("nobody: AGSA live mode") << ZyrGlobals::NoRole << M::TOGGLE_SWITCH_FOR_AGSA_LIVE_MODE << false;
        QTest::newRow("nobody: spot light") << ZyrGlobals::NoRole << M::TOGGLE_SWITCH_FOR_SHOWSPOT << true;
        QTest::newRow("technician: auto logout") << ZyrGlobals::Technician << M::TOGGLE_SWITCH_FOR_AUTOLOG << false;
        QTest::newRow("owner: auto logout") << ZyrGlobals::StoreOwner << M::TOGGLE_SWITCH_FOR_AUTOLOG << true;
    }

    void togglesRefusedWithoutRights()
    {
        QFETCH(ZyrGlobals::UserRole, role);
        QFETCH(M::ToggleSwitchTypes, type);
        QFETCH(bool, applied);

        m_fx->setRole(role);
        // This page has to open for NoRole as well, since several rows run with nobody logged in.
        QVERIFY(m_fx->menu.navigateToMenu(S::SETTING_USER));
        QVERIFY(m_fx->settings.saveSettings());
        const QByteArray file = m_fx->settingsFile();
        // Live mode isn't part of the settings file, so its change has to be watched separately.
        const bool liveMode = m_fx->agsa.liveMode;
        QSignalSpy listChanged(m_fx->factory(), &SettingsMenuContentFactory::qlpMenuListChanged);
        // Only for refused rows, because an expected message that never arrives fails the test.
        if (!applied)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("menuToggleSwitchChangeHandler\\(\\) refused")));

        // Each switch is flipped away from its default.
        const bool value = type == M::TOGGLE_SWITCH_FOR_SHOWTEMP || type == M::TOGGLE_SWITCH_FOR_WIFI;
        m_fx->menu.menuToggleSwitchChangeHandler(type, value);
        QCOMPARE(m_fx->settingsFile() != file || m_fx->agsa.liveMode != liveMode, applied);
        // A refused switch is drawn again with the stored value.
        if (!applied)
            QCOMPARE(listChanged.count(), 1);
    }

    void unknownToggleDoesNothing_data()
    {
        // Plain numbers, because 99 is no enumerator. The test casts them just before the call.
        QTest::addColumn<int>("type");
        QTest::newRow("none") << 0;
        QTest::newRow("end marker") << 15;
        QTest::newRow("out of range") << 99;
    }

    void unknownToggleDoesNothing()
    {
        QFETCH(int, type);
        m_fx->setRole(ZyrGlobals::Technician);
        QVERIFY(m_fx->settings.saveSettings());
        QVERIFY(m_fx->menu.navigateToMenu(S::SETTING_CUSTOMIZE));
        const QByteArray file = m_fx->settingsFile();
        // Both spies start after the navigation, so that a count of 0 speaks for the handler
        // alone.
        QSignalSpy listChanged(m_fx->factory(), &SettingsMenuContentFactory::qlpMenuListChanged);
        QSignalSpy stateChanged(&m_fx->menu, &S::settingsStateChanged);
        m_fx->menu.menuToggleSwitchChangeHandler(M::ToggleSwitchTypes(type), true);
        QCOMPARE(m_fx->settingsFile(), file);
        QCOMPARE(listChanged.count(), 0);
        QCOMPARE(stateChanged.count(), 0);
    }

    void discUsageResetNeedsARole()
    {
        DiskUsageTime* disc = m_fx->menu.diskUsageTime();
        QVERIFY(m_fx->db.sqlite->flushBufferFile());
        // Counter 2 is set directly in the database. Reading 720000 back shows that the disc
        // object uses this row, and gives the refused reset a value other than zero to leave
        // alone.
        DbTestUtil::sqlite(m_fx->db.db(), QStringLiteral("update counters set value = 720000 where counter_id = 2;"));
        QCOMPARE(disc->readDiscUsageTimeX100Secs(), 720000);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reset\\(\\) refused")));
        QVERIFY(!disc->reset());
        QCOMPARE(disc->readDiscUsageTimeX100Secs(), 720000);

        QVERIFY(m_fx->menu.checkPinCode(QStringLiteral("1234"), ZyrGlobals::StoreOwner, true));
        QVERIFY(disc->reset());
        QCOMPARE(disc->readDiscUsageTimeX100Secs(), 0);

        // The automatic logout takes the right away again.
        m_fx->menu.logout();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("reset\\(\\) refused")));
        QVERIFY(!disc->reset());
    }
};

// A QCoreApplication is enough, since the QML test uses only QtQml and shows no window. The moc
// file is included below because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TstSettingsPinToggles)
#include "tst_settingspintoggles.moc"
