// The page builders of the settings menu: title, buttons and rows of every page.
#include "SettingsMenuContentFactory.h"

#include "NotificationCenter.h"
#include "SettingsMenuPeers.h"
#include "SettingsMenuRights.h"
#include "SettingsSerializer.h"
#include "SettingsStatemachine.h"
#include "WifiDriver.h"

#include <QDate>
#include <QNetworkInterface>
#include <QTime>

namespace {

using S = SettingsStatemachine;
using M = SettingsMenu;

// Plain decimal text, because a row carries its value as a string: 250 becomes "250", with no unit
// and no grouping.
QString number(int value)
{
    return QString::number(value);
}

} // namespace

// Does without beginPage, so m_role and the rows stay those of the last page, and isActionPage
// still answers for those old rows.
void SettingsMenuContentFactory::buildUpMainState()
{
    // The main menu draws its own tiles: the row list stays as it was.
    setMenuTitle(QStringLiteral("Settings"));
    setButtonPreviousVisible(false);
    setButtonOkVisible(false);
    // No builder in this file turns this back on, so that has to happen elsewhere when the main
    // menu is left.
    setNavAvailable(false);
    // Sent although the rows are unchanged, so views bound to the list read it again.
    emit qlpMenuListChanged();
}

// Both buttons are kept, so a page entered straight from the main menu shows neither. Each row is
// marked with the rights of the page it opens.
void SettingsMenuContentFactory::buildUpService()
{
    beginPage(QStringLiteral("Service"), Flag::Keep, Flag::Keep);
    addLinkRow(QStringLiteral("Disc Calibration"), M::ENTRYTYPE_NOVALUE, S::SETTING_SERVICE_DISC_CALIB);
    addLinkRow(QStringLiteral("Disc Usage Time"), M::ENTRYTYPE_NOVALUE, S::SETTING_SERVICE_DISC_USAGE_TIME);
    addLinkRow(QStringLiteral("Display Test"), M::ENTRYTYPE_NOVALUE, S::SETTING_SERVICE_DISPLAY_TEST);
    addLinkRow(QStringLiteral("System Setup"), M::ENTRYTYPE_NOVALUE, S::SETTING_SERVICE_SYSTEM_SETUP);
    endPage();
}

void SettingsMenuContentFactory::buildUpServiceDiscCalibration()
{
    buildActionPage(QStringLiteral("Disc Calibration"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_CALIB);
}

void SettingsMenuContentFactory::buildUpServiceDiscUsageTime()
{
    buildActionPage(QStringLiteral("Disc Usage Time"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_DISK_USAGE_TIME);
}

void SettingsMenuContentFactory::buildUpServiceDisplayTest()
{
    buildActionPage(QStringLiteral("Display Test"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_DISPLAY_TEST);
}

// Turns OK off whatever the page before did, but leaves the previous button alone.
void SettingsMenuContentFactory::buildUpServiceMotorTest()
{
    buildActionPage(QStringLiteral("Motor Test"), Flag::Keep, Flag::Off, M::ACTIONTYPE_MOTOR_TEST);
}

// Mixes plain values, links, actions and switches in one list of nine rows. The peer may be null,
// so each read of m_agsa has a fallback: 0 for numbers, false for flags. Rows come from addRow, so
// links and switch types are set by hand and no rights flag is set here.
void SettingsMenuContentFactory::buildUpServiceMotorTestAgsa()
{
    beginPage(QStringLiteral("AGSA Motor Test"), Flag::Keep, Flag::Off);
    // Stays false without a peer, so the status row then reads OK.
    const bool failed = m_agsa && m_agsa->isFailed();
    SettingsMenu* row = addRow(QStringLiteral("DDD Value"), M::ENTRYTYPE_STRING);
    row->setStringValue(QStringLiteral("%1").arg(m_agsa ? m_agsa->dddValue() : 0));
    row = addRow(QStringLiteral("Status"), M::ENTRYTYPE_STRING);
    row->setStringValue(failed ? QStringLiteral("FAILED") : QStringLiteral("OK"));
    row = addRow(QStringLiteral("Move to DDD"), M::ENTRYTYPE_STRING);
    row->setStringValue(number(m_agsa ? m_agsa->targetDddValue() : 0));
    row->setLinkedSettingsState(S::SETTING_SERVICE_MOTOR_TEST_AGSA_MOVE_TO_DDD);
    // An action row inside a longer list: isActionPage stays false because the list holds more
    // than one row.
    addRow(QStringLiteral("Move Steps"), M::ENTRYTYPE_ACTION)->setActionType(M::ACTIONTYPE_MOTOR_TEST_AGSA_MOVE_STEPS);
    addRow(QStringLiteral("Stop"), M::ENTRYTYPE_ACTION)->setActionType(M::ACTIONTYPE_MOTOR_TEST_AGSA_STOP);
    row = addRow(QStringLiteral("Num. Steps"), M::ENTRYTYPE_STRING);
    row->setStringValue(number(m_agsa ? m_agsa->steps() : 0));
    row->setLinkedSettingsState(S::SETTING_SERVICE_MOTOR_TEST_AGSA_NUM_STEPS);
    row = addRow(QStringLiteral("Live Mode"), M::ENTRYTYPE_TOGGLE_SWITCH);
    // The null test comes first and short-circuits, so a missing peer shows the switch as off.
    row->setToggleSwitchValue(m_agsa && m_agsa->testLiveMode());
    row->setToggleSwitchType(M::TOGGLE_SWITCH_FOR_AGSA_LIVE_MODE);
    row = addRow(QStringLiteral("Blockage Detect"), M::ENTRYTYPE_TOGGLE_SWITCH);
    row->setToggleSwitchValue(m_agsa && m_agsa->testBlockageDetect());
    row->setToggleSwitchType(M::TOGGLE_SWITCH_FOR_AGSA_BLOCKAGE_DETECT);
    row = addRow(QStringLiteral("Frequency"), M::ENTRYTYPE_STRING);
    // Dividing by 1000.0 rather than 1000 keeps the fraction: 1250 becomes 1.25 and shows as
    // "1.25kHz", while 0 shows as "0.00kHz". The width of 4 is a minimum, so 12500 still prints in
    // full as "12.50kHz".
    const double kiloHertz = (m_agsa ? m_agsa->runFrequency() : 0) / 1000.0;
    row->setStringValue(QStringLiteral("%1kHz").arg(kiloHertz, 4, 'f', 2, QLatin1Char('0')));
    row->setLinkedSettingsState(S::SETTING_SERVICE_MOTOR_TEST_AGSA_FREQUENCY);
    endPage();
}

// The slider starts from the same target value that the "Move to DDD" row shows. Both buttons are
// turned on here; buildUpServiceMotorTestAgsa turns OK off again on the way back but keeps the
// previous button.
void SettingsMenuContentFactory::buildUpServiceMotorTestAgsaMoveToDdd()
{
    buildActionPage(QStringLiteral("Move to DDD"), Flag::On, Flag::On, M::ACTIONTYPE_SLIDER_ADJUSTMENT,
                    number(m_agsa ? m_agsa->targetDddValue() : 0));
}

void SettingsMenuContentFactory::buildUpServiceMotorTestAgsaNumSteps()
{
    buildActionPage(QStringLiteral("AGSA Num. Steps"), Flag::On, Flag::On, M::ACTIONTYPE_SLIDER_ADJUSTMENT,
                    number(m_agsa ? m_agsa->steps() : 0));
}

// Passes the undivided number, unlike the list row: a frequency of 1250 reaches the slider as
// "1250", not as "1.25kHz".
void SettingsMenuContentFactory::buildUpServiceMotorTestAgsaFrequency()
{
    buildActionPage(QStringLiteral("AGSA Frequency"), Flag::On, Flag::On, M::ACTIONTYPE_SLIDER_ADJUSTMENT,
                    number(m_agsa ? m_agsa->runFrequency() : 0));
}

// Two action rows make this a list, not an action page, so Start and Stop can stand side by side.
void SettingsMenuContentFactory::buildUpServiceMotorTestAgsaLongDuration()
{
    beginPage(QStringLiteral("AGSA Long Duration"), Flag::Keep, Flag::Keep);
    addRow(QStringLiteral("Start"), M::ENTRYTYPE_ACTION)
        ->setActionType(M::ACTIONTYPE_MOTOR_TEST_AGSA_LONG_DURATION_START);
    addRow(QStringLiteral("Stop"), M::ENTRYTYPE_ACTION)
        ->setActionType(M::ACTIONTYPE_MOTOR_TEST_AGSA_LONG_DURATION_STOP);
    endPage();
}

void SettingsMenuContentFactory::buildUpServiceDddTest()
{
    buildActionPage(QStringLiteral("DDD Sensors Test"), Flag::Keep, Flag::Off, M::ACTIONTYPE_DDD_TEST);
}

// Builds its four rows from a table that pairs each value with its text format and the page that
// edits it. A new parameter needs one more line in the table, plus a state and a builder for its
// slider page.
void SettingsMenuContentFactory::buildUpServiceMcuConfig()
{
    beginPage(QStringLiteral("MCU Configuration"), Flag::Keep, Flag::On);
    struct McuRow
    {
        const char* name;
        int value;
        const char* format;
        S::SettingsState page;
    };
    // Must not become static: the values are read while the table is filled, so a static table
    // would keep showing those of the first visit.
    const McuRow rows[] = {
        { "Max.Mot.Sp.", m_settings->mcuMaxMotorSpeed(), "%1", S::SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED },
        { "Nom.Mot.Sp.", m_settings->mcuNominalMotorSpeed(), "%1", S::SETTING_SERVICE_MCU_CONFIG_NOMINAL_MOTOR_SPEED },
        { "Accel. Time", m_settings->mcuAccelerationTime(), "%1ms", S::SETTING_SERVICE_MCU_CONFIG_ACCELERATION_TIME },
        { "Decel. Time", m_settings->mcuDecelerationTime(), "%1ms", S::SETTING_SERVICE_MCU_CONFIG_DECELERATION_TIME },
    };
    for (const McuRow& mcu : rows) {
        // The format adds the unit where there is one: an acceleration time of 300 with "%1ms"
        // gives "300ms", while a speed of 300 with "%1" gives "300".
        SettingsMenu* row = addLinkRow(QLatin1String(mcu.name), M::ENTRYTYPE_STRING, mcu.page,
                                       QString::fromLatin1(mcu.format).arg(mcu.value));
        // A value of 0 is still listed, but its row cannot be chosen, so its slider page does not
        // open from here.
        row->setMenuChoosable(mcu.value != 0);
    }
    endPage();
}

// This and the next three builders hand the slider the stored number for one row of the MCU
// configuration table.
void SettingsMenuContentFactory::buildUpServiceMcuConfigMaxMotorSpeed()
{
    buildActionPage(QStringLiteral("Max. Motor Speed"), Flag::On, Flag::On, M::ACTIONTYPE_SLIDER_ADJUSTMENT,
                    number(m_settings->mcuMaxMotorSpeed()));
}

void SettingsMenuContentFactory::buildUpServiceMcuConfigNominalMotorSpeed()
{
    buildActionPage(QStringLiteral("Nom. Motor Speed"), Flag::On, Flag::On, M::ACTIONTYPE_SLIDER_ADJUSTMENT,
                    number(m_settings->mcuNominalMotorSpeed()));
}

// The unit is left out here: a time of 300 arrives as "300", although the list shows "300ms".
void SettingsMenuContentFactory::buildUpServiceMcuConfigAccelerationTime()
{
    buildActionPage(QStringLiteral("Acceleration Time"), Flag::On, Flag::On, M::ACTIONTYPE_SLIDER_ADJUSTMENT,
                    number(m_settings->mcuAccelerationTime()));
}

void SettingsMenuContentFactory::buildUpServiceMcuConfigDecelerationTime()
{
    buildActionPage(QStringLiteral("Deceleration Time"), Flag::On, Flag::On, M::ACTIONTYPE_SLIDER_ADJUSTMENT,
                    number(m_settings->mcuDecelerationTime()));
}

void SettingsMenuContentFactory::buildUpServiceSystemSetup()
{
    buildActionPage(QStringLiteral("System Setup"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_SYSTEM_SETUP);
}

// OK is turned off explicitly because pages opened from here, such as Date and Temp. Unit, turn it
// on; Keep would carry it back into this list. The previous button is turned on because the
// factory reset page hides it.
void SettingsMenuContentFactory::buildUpSystem()
{
    beginPage(QStringLiteral("System"), Flag::On, Flag::Off);
    addLinkRow(QStringLiteral("Wifi Settings"), M::ENTRYTYPE_NOVALUE, S::SETTING_SYSTEM_WIFI_SETTING);
    addLinkRow(QStringLiteral("Date"), M::ENTRYTYPE_NOVALUE, S::SETTING_SYSTEM_DATE);
    addLinkRow(QStringLiteral("Time"), M::ENTRYTYPE_STRING, S::SETTING_SYSTEM_TIME);
    // The list shows a short day name, while the page behind this row gets "1" or "0" for the same
    // setting.
    addLinkRow(QStringLiteral("Start of Week"), M::ENTRYTYPE_STRING, S::SETTING_SYSTEM_START_OF_WEEK,
               m_settings->isStartOfWeekSun() ? QStringLiteral("SUN") : QStringLiteral("MON"));
    addLinkRow(QStringLiteral("Temp. Unit"), M::ENTRYTYPE_STRING, S::SETTING_SYSTEM_TEMP_UNIT,
               SettingsSerializer::tempUnitToString(m_settings->tempUnit()));
    addLinkRow(QStringLiteral("Grindername"), M::ENTRYTYPE_NOVALUE, S::SETTING_SYSTEM_GRINDERNAME);
    addLinkRow(QStringLiteral("Factory Reset"), M::ENTRYTYPE_NOVALUE, S::SETTING_SYSTEM_FACTORY_RESET);
    endPage();
}

void SettingsMenuContentFactory::buildUpSystemDate()
{
    // Day and month have no leading zeros, so the third day of the ninth month starts with "3.9.".
    // Code that splits this text must not count on fixed positions.
    buildActionPage(QStringLiteral("Date"), Flag::On, Flag::On, M::ACTIONTYPE_DATE,
                    QDate::currentDate().toString(QStringLiteral("d.M.yyyy")));
}

void SettingsMenuContentFactory::buildUpSystemTime()
{
    // Hours run from 0 to 23, and neither part is padded: five past nine is "9.5" and half past
    // two in the afternoon is "14.30". The dot only separates two whole numbers; it is not a
    // decimal point.
    buildActionPage(QStringLiteral("Time"), Flag::On, Flag::On, M::ACTIONTYPE_TIME,
                    QTime::currentTime().toString(QStringLiteral("h.m")));
}

// Uses the same action type as the Wi-Fi password page, so a change to the screen for
// ACTIONTYPE_PW affects both. The current name is passed along as its value.
void SettingsMenuContentFactory::buildUpSystemGrindername()
{
    buildActionPage(QStringLiteral("Grindername"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_PW, m_settings->grinderName());
}

// The one action page that turns both buttons off. Pages that use Keep would leave them hidden, so
// a page reached from here has to turn on what it needs, as buildUpSystem does for the previous
// button.
void SettingsMenuContentFactory::buildUpSystemFactoryReset()
{
    buildActionPage(QStringLiteral("Factory Reset"), Flag::Off, Flag::Off, M::ACTIONTYPE_FACTORY_RESET);
}

// The radio button page receives the enum value as a number, so renumbering the temperature units
// would change which choice this text selects.
void SettingsMenuContentFactory::buildUpSystemTempUnit()
{
    buildActionPage(QStringLiteral("Temperature Unit"), Flag::On, Flag::On, M::ACTIONTYPE_RADIOBUTTON,
                    number(int(m_settings->tempUnit())));
}

// The switch shows whether Wi-Fi is enabled; the SSID, password and IP rows show no value and only
// lead to their pages, so the password is not read for this list.
void SettingsMenuContentFactory::buildUpSystemWifi()
{
    beginPage(QStringLiteral("WIFI Settings"), Flag::Keep, Flag::Keep);
    addToggleRow(QStringLiteral("WiFi"), M::TOGGLE_SWITCH_FOR_WIFI, m_settings->isWifiEnabled());
    addLinkRow(QStringLiteral("SSID"), M::ENTRYTYPE_NOVALUE, S::SETTING_SYSTEM_WIFI_SETTING_SSID);
    addLinkRow(QStringLiteral("Password"), M::ENTRYTYPE_NOVALUE, S::SETTING_SYSTEM_WIFI_SETTING_PW);
    addLinkRow(QStringLiteral("IP"), M::ENTRYTYPE_NOVALUE, S::SETTING_SYSTEM_WIFI_SETTING_IP);
    endPage();
}

// Joins the Wi-Fi state and the wired address into one text, with Wi-Fi first. In access point
// mode with a cable plugged in, this gives a "WiFi AP: " line followed by a "LAN: " line.
QString SettingsMenuContentFactory::ipAddressText() const
{
    QString lan;
    // An interface name that does not exist gives an invalid interface with an empty address list,
    // so a device without eth0 needs no case of its own.
    const QList<QNetworkAddressEntry> entries
        = QNetworkInterface::interfaceFromName(QStringLiteral("eth0")).addressEntries();
    // Uses the first address alone, even when the interface has several.
    if (!entries.isEmpty())
        lan = QStringLiteral("LAN: ") + entries.first().ip().toString();

    // Remains the result when there is no Wi-Fi driver or when the mode matches none of the cases
    // below.
    QString wifi = QStringLiteral("UNDEF");
    if (m_wifiDriver) {
        switch (m_settings->wifiMode()) {
        case ZyrGlobals::MODE_OFF:
            wifi = QStringLiteral("WiFi OFF");
            break;
        case ZyrGlobals::MODE_AP:
            wifi = QStringLiteral("WiFi AP: %1").arg(m_wifiDriver->statusApIp());
            break;
        case ZyrGlobals::MODE_AP_STA:
            // Two lines, as both roles are active in this mode. Passing both addresses in one arg
            // call fills the two places in a single pass.
            wifi = QStringLiteral("WiFi AP: %1\nWiFi STA: %2")
                       .arg(m_wifiDriver->statusApIp(), m_wifiDriver->statusStaIp());
            break;
        case ZyrGlobals::MODE_STA:
            wifi = QStringLiteral("WiFi STA: %1").arg(m_wifiDriver->statusStaIp());
            break;
        }
    }
    // Without a wired address the line break is left out too, so the text does not end in an empty
    // line.
    return lan.isEmpty() ? wifi : wifi + QLatin1Char('\n') + lan;
}

// The text is a snapshot taken when the page is built; this builder does not follow later address
// changes.
void SettingsMenuContentFactory::buildUpSystemWifiIp()
{
    buildActionPage(QStringLiteral("IP"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_TEXTBOX, ipAddressText());
}

void SettingsMenuContentFactory::buildUpSystemWifiPassword()
{
    // The password screen starts from the stored password: only for a role that may change it.
    const ZyrGlobals::UserRole role = m_settings->currentLoggedInUserRole();
    // Reads the role itself because m_role is set in beginPage, which runs only later, inside
    // buildActionPage; at this point m_role still belongs to the page before. The right asked for
    // is the one that also marks the "Password" row of the Wi-Fi page.
    const bool mayRead
        = SettingsMenuRights::allows(SettingsMenuRights::pageRights(S::SETTING_SYSTEM_WIFI_SETTING_PW), role);
    // Without the right the page is still built, but with an empty value, so the stored password
    // never reaches the row.
    buildActionPage(QStringLiteral("WIFI Password"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_PW,
                    mayRead ? m_settings->wifiApPassword() : QString());
}

void SettingsMenuContentFactory::buildUpSystemWifiSsid()
{
    buildActionPage(QStringLiteral("SSID"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_TEXTBOX, m_settings->wifiApSsid());
}

// The value is the choice to preselect: "1" stands for Sunday and "0" for Monday.
void SettingsMenuContentFactory::buildUpSystemStartOfWeek()
{
    buildActionPage(QStringLiteral("Start of Week"), Flag::On, Flag::On, M::ACTIONTYPE_RADIOBUTTON,
                    m_settings->isStartOfWeekSun() ? QStringLiteral("1") : QStringLiteral("0"));
}

// Switches are marked by the rights of their type and links by the rights of their page, so one
// list can mix rows that a role may use with rows it may not. OK is turned off because the
// brightness page opened from here turns it on.
void SettingsMenuContentFactory::buildUpCustomize()
{
    beginPage(QStringLiteral("Customize"), Flag::On, Flag::Off);
    addToggleRow(QStringLiteral("Time Mode"), M::TOGGLE_SWITCH_FOR_TIMEMODE_ENABLING, m_settings->timeModeIsEnabled());
    addToggleRow(QStringLiteral("Library Mode"), M::TOGGLE_SWITCH_FOR_LIBRARYMODE_ENABLING,
                 m_settings->libraryModeIsEnabled());
    addToggleRow(QStringLiteral("Enable AGSA"), M::TOGGLE_SWITCH_FOR_AGSA_ENABLE, m_settings->agsaEnabled());
    // A delay of 5 shows as "5s"; the page behind the row gets the bare "5".
    addLinkRow(QStringLiteral("AGSA Delay"), M::ENTRYTYPE_STRING, S::SETTING_CUSTOMIZE_AGSA_DELAY,
               QStringLiteral("%1s").arg(m_settings->agsaStartDelaySec()));
    addLinkRow(QStringLiteral("AGSA Possible Block."), M::ENTRYTYPE_NOVALUE,
               S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING);
    addToggleRow(QStringLiteral("Show Spotlight"), M::TOGGLE_SWITCH_FOR_SHOWSPOT, m_settings->showSpotLight());
    // The setting is stored as an index, so the list has to translate it into text; the page
    // behind the row receives the index itself.
    addLinkRow(QStringLiteral("Standby Time"), M::ENTRYTYPE_STRING, S::SETTING_CUSTOMIZE_STDBY_ADJ,
               SettingsSerializer::stdbyTimeIndexToString(m_settings->stdbyTimeIndex()));
    addLinkRow(QStringLiteral("Settings Exit Time"), M::ENTRYTYPE_STRING,
               S::SETTING_CUSTOMIZE_SETTINGS_MODE_EXIT_TIMEOUT_ADJ,
               SettingsSerializer::settingsModeExitTimeIndexToString(m_settings->settingsModeExitTimeIndex()));
    addLinkRow(QStringLiteral("Brightness"), M::ENTRYTYPE_STRING, S::SETTING_CUSTOMIZE_BRIGHTNESS,
               number(m_settings->displayBrightness()));
    addToggleRow(QStringLiteral("Show RPM"), M::TOGGLE_SWITCH_FOR_SHOWRPM, m_settings->showRpm());
    addLinkRow(QStringLiteral("Temperature"), M::ENTRYTYPE_NOVALUE, S::SETTING_CUSTOMIZE_TEMP);
    endPage();
}

// The threshold row can be chosen only while the temperature warning is on.
void SettingsMenuContentFactory::buildUpCustomizeTemp()
{
    beginPage(QStringLiteral("Temperature"), Flag::On, Flag::Off);
    addToggleRow(QStringLiteral("Show Temp"), M::TOGGLE_SWITCH_FOR_SHOWTEMP, m_settings->showTemp());
    addToggleRow(QStringLiteral("Temp. Warning"), M::TOGGLE_SWITCH_FOR_WARNINGTEMP, m_settings->showTempWarning());
    // The choosable flag is taken from the setting at build time; this builder does not follow
    // later changes, so the page must be built again for the row to match a switched warning.
    addLinkRow(QStringLiteral("Warning Thold."), M::ENTRYTYPE_STRING, S::SETTING_CUSTOMIZE_TEMP_THRESH,
               m_settings->tempToString(m_settings->tempThresUserX100()))
        ->setMenuChoosable(m_settings->showTempWarning());
    endPage();
}

// The slider works on the stored integer, while the list row shows the same setting through
// tempToString. Code that reads the slider back must expect the integer form.
void SettingsMenuContentFactory::buildUpCustomizeTempThresh()
{
    buildActionPage(QStringLiteral("Warning Threshold"), Flag::On, Flag::On, M::ACTIONTYPE_SLIDER_ADJUSTMENT,
                    number(m_settings->tempThresUserX100()));
}

void SettingsMenuContentFactory::buildUpCustomizeBrightness()
{
    buildActionPage(QStringLiteral("Brightness"), Flag::On, Flag::On, M::ACTIONTYPE_SLIDER_ADJUSTMENT,
                    number(m_settings->displayBrightness()));
}

// Passes the index of the chosen time, not the time itself: index 2 arrives as "2", whatever
// duration the list shows for it.
void SettingsMenuContentFactory::buildUpCustomizeStandbyAdj()
{
    buildActionPage(QStringLiteral("Standby Time"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_STDBY,
                    number(m_settings->stdbyTimeIndex()));
}

// As with the standby time, the value is an index and not a duration.
void SettingsMenuContentFactory::buildUpCustomizeSettingsModeExitTimeoutAdj()
{
    buildActionPage(QStringLiteral("Settings Exit Time"), Flag::Keep, Flag::Keep,
                    M::ACTIONTYPE_SETTINGS_MODE_EXIT_TIMEOUT, number(m_settings->settingsModeExitTimeIndex()));
}

void SettingsMenuContentFactory::buildUpCustomizeAgsaDelay()
{
    buildActionPage(QStringLiteral("AGSA Delay"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_AGSA_DELAY,
                    number(m_settings->agsaStartDelaySec()));
}

// Follows the pattern of the temperature page: a switch, then a threshold row that can be chosen
// only while the warning is on, as read when the page is built.
void SettingsMenuContentFactory::buildUpCustomizeAgsaPossibleBlockage()
{
    beginPage(QStringLiteral("AGSA Possible Block."), Flag::On, Flag::Off);
    addToggleRow(QStringLiteral("Enable Warning"), M::TOGGLE_SWITCH_FOR_AGSA_POSSIBLE_BLOCKAGE_WARNING_ENABLE,
                 m_settings->agsaPossibleBlockageWarningEnabled());
    addLinkRow(QStringLiteral("Warning Thold."), M::ENTRYTYPE_STRING,
               S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING_THRESHOLD,
               m_settings->micronToString(m_settings->agsaPossibleBlockageWarningThreshold()))
        ->setMenuChoosable(m_settings->agsaPossibleBlockageWarningEnabled());
    endPage();
}

// The slider gets the plain number; the list row passes the same number through micronToString for
// display.
void SettingsMenuContentFactory::buildUpCustomizeAgsaPossibleBlockageThreshold()
{
    buildActionPage(QStringLiteral("Warning Threshold"), Flag::On, Flag::On, M::ACTIONTYPE_SLIDER_ADJUSTMENT,
                    number(m_settings->agsaPossibleBlockageWarningThreshold()));
}

// The title runs on into the row names, as in "Change Pin of" and "Store Owner", so change them
// together. The links are set directly on plain rows, so no rights flag is set here.
void SettingsMenuContentFactory::buildUpUserCpc()
{
    beginPage(QStringLiteral("Change Pin of"), Flag::Keep, Flag::Keep);
    addRow(QStringLiteral("Store Owner"), M::ENTRYTYPE_NOVALUE)->setLinkedSettingsState(S::SETTING_USER_CPC_STORE);
    addRow(QStringLiteral("Technician"), M::ENTRYTYPE_NOVALUE)->setLinkedSettingsState(S::SETTING_USER_CPC_TECH);
    endPage();
}

// The page carries neither a title nor a value, and buildUpUserCpcTech reuses it unchanged. Code
// that handles the new PIN must therefore learn whose it is from elsewhere, such as the active
// state.
void SettingsMenuContentFactory::buildUpUserCpcStore()
{
    buildActionPage(QString(), Flag::Keep, Flag::Keep, M::ACTIONTYPE_CPC);
}

void SettingsMenuContentFactory::buildUpUserCpcTech()
{
    buildUpUserCpcStore();
}

void SettingsMenuContentFactory::buildUpUser()
{
    beginPage(QStringLiteral("User Management"), Flag::Keep, Flag::Keep);
    addLinkRow(QStringLiteral("Login"), M::ENTRYTYPE_NOVALUE, S::SETTING_USER_LOGIN);
    // m_role is current here because beginPage has just read it. With nobody logged in it is
    // NoRole, and the row is listed but cannot be chosen.
    addLinkRow(QStringLiteral("Logout"), M::ENTRYTYPE_NOVALUE, S::SETTING_USER_LOGOUT)
        ->setMenuChoosable(m_role != ZyrGlobals::NoRole);
    addLinkRow(QStringLiteral("Change Pin Code"), M::ENTRYTYPE_NOVALUE, S::SETTING_USER_CPC);
    addToggleRow(QStringLiteral("AutoLogout"), M::TOGGLE_SWITCH_FOR_AUTOLOG, m_settings->isUserAutoLogoutEnabled());
    endPage();
}

// Marks the role that is logged in now: for a technician the second button is on and the first
// off, and with no role both are off. Each row leads on to the page that asks for the PIN.
void SettingsMenuContentFactory::buildUpUserLogin()
{
    beginPage(QStringLiteral("Login"), Flag::Keep, Flag::Keep);
    SettingsMenu* row = addRow(QStringLiteral("Store Owner"), M::ENTRYTYPE_RADIOBUTTON);
    // Radio button rows use the switch value as their checked state.
    row->setToggleSwitchValue(m_role == ZyrGlobals::StoreOwner);
    row->setLinkedSettingsState(S::SETTING_USER_STORE);
    row = addRow(QStringLiteral("Technician"), M::ENTRYTYPE_RADIOBUTTON);
    row->setToggleSwitchValue(m_role == ZyrGlobals::Technician);
    row->setLinkedSettingsState(S::SETTING_USER_TECHNICIAN);
    endPage();
}

// The role goes into the text, so this must run while the role is still logged in; after it is
// cleared, the message would name the wrong role. It is read from the settings because m_role is
// refreshed only inside buildActionPage, after this text is made.
void SettingsMenuContentFactory::buildUpUserLogout()
{
    buildActionPage(QStringLiteral("Logout"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_CONFIRM,
                    QStringLiteral("You have logged out \n as ")
                        + SettingsSerializer::userRoleToString(m_settings->currentLoggedInUserRole()));
}

// Both roles share this page, and nothing in it tells which PIN is expected; that has to come from
// elsewhere, such as the active state.
void SettingsMenuContentFactory::buildUpUserStore()
{
    buildActionPage(QStringLiteral("Enter Pin"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_LOGIN);
}

void SettingsMenuContentFactory::buildUpUserTech()
{
    buildUpUserStore();
}

void SettingsMenuContentFactory::buildUpInfo()
{
    beginPage(QStringLiteral("Info"), Flag::Keep, Flag::Keep);
    addLinkRow(QStringLiteral("Statistics"), M::ENTRYTYPE_NOVALUE, S::SETTING_INFO_STATISTICS);
    // Null both without a notification center and when it returns no open notification; the row
    // then gets an empty image.
    const Notification* notification
        = m_notificationCenter ? m_notificationCenter->notAcknowledgedNotification() : nullptr;
    // Choosing the row depends on the center holding anything at all, not on an open notification:
    // if all entries are acknowledged, the row has no image but still opens.
    addLinkRow(QStringLiteral("Notifications"), M::ENTRYTYPE_IMAGE, S::SETTING_INFO_NOTIFICATION_CENTER,
               notification ? notification->menuImage() : QString())
        ->setMenuChoosable(m_notificationCenter && !m_notificationCenter->isEmpty());
    addLinkRow(QStringLiteral("Machine Info"), M::ENTRYTYPE_NOVALUE, S::SETTING_INFO_MACHINE_INFO);
    addLinkRow(QStringLiteral("Manual"), M::ENTRYTYPE_NOVALUE, S::SETTING_INFO_OWNERS_MANUAL);
    addLinkRow(QStringLiteral("Grinder Tutorial"), M::ENTRYTYPE_NOVALUE, S::SETTING_INFO_GRINDER_TUTORIAL);
    endPage();
}

// Turns the previous button on but leaves OK as it was; the notification center page does the
// same.
void SettingsMenuContentFactory::buildUpInfoStatistics()
{
    buildActionPage(QStringLiteral("Statistics"), Flag::On, Flag::Keep, M::ACTIONTYPE_STATISTICS);
}

void SettingsMenuContentFactory::buildUpInfoNotificationCenter()
{
    buildActionPage(QStringLiteral("Notification Center"), Flag::On, Flag::Keep, M::ACTIONTYPE_NOTIFICATION_CENTER);
}

void SettingsMenuContentFactory::buildUpInfoMachineInfo()
{
    buildActionPage(QStringLiteral("Machine Info"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_MACHINE_INFO);
}

void SettingsMenuContentFactory::buildUpInfoOwnersManual()
{
    buildActionPage(QStringLiteral("Manual"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_OWNERS_MANUAL);
}

// The only page below Info that hands its screen a value: the text selects the tutorial, so it
// must match what that screen expects.
void SettingsMenuContentFactory::buildUpInfoGrinderTutorial()
{
    buildActionPage(QStringLiteral("Tutorial"), Flag::Keep, Flag::Keep, M::ACTIONTYPE_TUTORIAL,
                    QStringLiteral("modesTutorial"));
}
