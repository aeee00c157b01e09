/*
 * Moves the settings menu from page to page and guards the login and the PINs. Two static tables
 * drive it: one gives the allowed transitions, the other the factory method that builds each page.
 * The constructor loads both into the state machine, and create() must follow to supply the
 * settings and the other peers. Page changes go through setSettingsState(), which checks the role,
 * records the page being left and runs the transition. The logged-in role is kept in the settings
 * and read afresh for each check, so login and logout take effect on the next page change.
 */
#include "SettingsStatemachine.h"

#include "DiskUsageTime.h"
#include "SettingsMenuContentFactory.h"
#include "SettingsMenuLog.h"
#include "SettingsMenuPeers.h"
#include "SettingsMenuRights.h"
#include "SettingsSerializer.h"
#include "SqliteInterface.h"
#include "StatisticsBoard.h"
#include "ZyrSqliteTypes.h"

#include <algorithm>
#include <initializer_list>

namespace {

using S = SettingsStatemachine;
using Factory = SettingsMenuContentFactory;

// The menu tree: each parent with its children.
struct TreeEdges
{
    S::SettingsState parent;
    std::initializer_list<S::SettingsState> children;
};

// Each edge becomes a transition in both directions. A page needs an edge here to be reached from
// its list and an entry in PageBuilders to be built. An initializer_list only refers to its
// elements; they live as long as this static array because the braces initialise it directly.
const TreeEdges MenuTree[] = {
    { S::SETTING_MAIN,
      { S::SETTING_SERVICE, S::SETTING_SYSTEM, S::SETTING_CUSTOMIZE, S::SETTING_USER, S::SETTING_INFO } },
    { S::SETTING_SERVICE,
      { S::SETTING_SERVICE_DISC_CALIB, S::SETTING_SERVICE_DISC_USAGE_TIME, S::SETTING_SERVICE_DISPLAY_TEST,
        S::SETTING_SERVICE_MOTOR_TEST, S::SETTING_SERVICE_DDD_TEST, S::SETTING_SERVICE_MCU_CONFIG,
        S::SETTING_SERVICE_SYSTEM_SETUP } },
    { S::SETTING_SERVICE_MOTOR_TEST,
      { S::SETTING_SERVICE_MOTOR_TEST_PDU, S::SETTING_SERVICE_MOTOR_TEST_AGSA,
        S::SETTING_SERVICE_MOTOR_TEST_AGSA_LONG_DURATION } },
    { S::SETTING_SERVICE_MOTOR_TEST_AGSA,
      { S::SETTING_SERVICE_MOTOR_TEST_AGSA_MOVE_TO_DDD, S::SETTING_SERVICE_MOTOR_TEST_AGSA_NUM_STEPS,
        S::SETTING_SERVICE_MOTOR_TEST_AGSA_FREQUENCY } },
    { S::SETTING_SERVICE_MCU_CONFIG,
      { S::SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED, S::SETTING_SERVICE_MCU_CONFIG_NOMINAL_MOTOR_SPEED,
        S::SETTING_SERVICE_MCU_CONFIG_ACCELERATION_TIME, S::SETTING_SERVICE_MCU_CONFIG_DECELERATION_TIME } },
    { S::SETTING_SYSTEM,
      { S::SETTING_SYSTEM_DATE, S::SETTING_SYSTEM_TIME, S::SETTING_SYSTEM_GRINDERNAME, S::SETTING_SYSTEM_FACTORY_RESET,
        S::SETTING_SYSTEM_TEMP_UNIT, S::SETTING_SYSTEM_WIFI_SETTING, S::SETTING_SYSTEM_START_OF_WEEK } },
    { S::SETTING_SYSTEM_WIFI_SETTING,
      { S::SETTING_SYSTEM_WIFI_SETTING_IP, S::SETTING_SYSTEM_WIFI_SETTING_PW, S::SETTING_SYSTEM_WIFI_SETTING_SSID } },
    { S::SETTING_CUSTOMIZE,
      { S::SETTING_CUSTOMIZE_TEMP, S::SETTING_CUSTOMIZE_BRIGHTNESS, S::SETTING_CUSTOMIZE_STDBY_ADJ,
        S::SETTING_CUSTOMIZE_SETTINGS_MODE_EXIT_TIMEOUT_ADJ, S::SETTING_CUSTOMIZE_AGSA_DELAY,
        S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING } },
    { S::SETTING_CUSTOMIZE_TEMP, { S::SETTING_CUSTOMIZE_TEMP_THRESH } },
    { S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING,
      { S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING_THRESHOLD } },
    { S::SETTING_USER, { S::SETTING_USER_CPC, S::SETTING_USER_LOGIN, S::SETTING_USER_LOGOUT } },
    { S::SETTING_USER_CPC, { S::SETTING_USER_CPC_STORE, S::SETTING_USER_CPC_TECH } },
    { S::SETTING_USER_LOGIN, { S::SETTING_USER_STORE, S::SETTING_USER_TECHNICIAN } },
    { S::SETTING_INFO,
      { S::SETTING_INFO_STATISTICS, S::SETTING_INFO_NOTIFICATION_CENTER, S::SETTING_INFO_MACHINE_INFO,
        S::SETTING_INFO_OWNERS_MANUAL, S::SETTING_INFO_GRINDER_TUTORIAL, S::SETTING_INFO_PDU_TUTORIAL } },
};

// Ties a state to the factory method that fills its page. The method is held as a member pointer,
// so the table can be static and is bound to a factory object only in createStateMachine().
struct PageBuilder
{
    S::SettingsState state;
    void (Factory::*build)();
};

// The PDU pages (6, 53) have no builder, so they can never be entered.
const PageBuilder PageBuilders[] = {
    { S::SETTING_MAIN, &Factory::buildUpMainState },
    { S::SETTING_SERVICE, &Factory::buildUpService },
    { S::SETTING_SERVICE_DISC_CALIB, &Factory::buildUpServiceDiscCalibration },
    { S::SETTING_SERVICE_DISC_USAGE_TIME, &Factory::buildUpServiceDiscUsageTime },
    { S::SETTING_SERVICE_DISPLAY_TEST, &Factory::buildUpServiceDisplayTest },
    { S::SETTING_SERVICE_MOTOR_TEST, &Factory::buildUpServiceMotorTest },
    { S::SETTING_SERVICE_MOTOR_TEST_AGSA, &Factory::buildUpServiceMotorTestAgsa },
    { S::SETTING_SERVICE_MOTOR_TEST_AGSA_MOVE_TO_DDD, &Factory::buildUpServiceMotorTestAgsaMoveToDdd },
    { S::SETTING_SERVICE_MOTOR_TEST_AGSA_NUM_STEPS, &Factory::buildUpServiceMotorTestAgsaNumSteps },
    { S::SETTING_SERVICE_MOTOR_TEST_AGSA_FREQUENCY, &Factory::buildUpServiceMotorTestAgsaFrequency },
    { S::SETTING_SERVICE_MOTOR_TEST_AGSA_LONG_DURATION, &Factory::buildUpServiceMotorTestAgsaLongDuration },
    { S::SETTING_SERVICE_DDD_TEST, &Factory::buildUpServiceDddTest },
    { S::SETTING_SERVICE_MCU_CONFIG, &Factory::buildUpServiceMcuConfig },
    { S::SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED, &Factory::buildUpServiceMcuConfigMaxMotorSpeed },
    { S::SETTING_SERVICE_MCU_CONFIG_NOMINAL_MOTOR_SPEED, &Factory::buildUpServiceMcuConfigNominalMotorSpeed },
    { S::SETTING_SERVICE_MCU_CONFIG_ACCELERATION_TIME, &Factory::buildUpServiceMcuConfigAccelerationTime },
    { S::SETTING_SERVICE_MCU_CONFIG_DECELERATION_TIME, &Factory::buildUpServiceMcuConfigDecelerationTime },
    { S::SETTING_SERVICE_SYSTEM_SETUP, &Factory::buildUpServiceSystemSetup },
    { S::SETTING_SYSTEM, &Factory::buildUpSystem },
    { S::SETTING_SYSTEM_DATE, &Factory::buildUpSystemDate },
    { S::SETTING_SYSTEM_TIME, &Factory::buildUpSystemTime },
    { S::SETTING_SYSTEM_GRINDERNAME, &Factory::buildUpSystemGrindername },
    { S::SETTING_SYSTEM_FACTORY_RESET, &Factory::buildUpSystemFactoryReset },
    { S::SETTING_SYSTEM_TEMP_UNIT, &Factory::buildUpSystemTempUnit },
    { S::SETTING_SYSTEM_WIFI_SETTING, &Factory::buildUpSystemWifi },
    { S::SETTING_SYSTEM_WIFI_SETTING_IP, &Factory::buildUpSystemWifiIp },
    { S::SETTING_SYSTEM_WIFI_SETTING_PW, &Factory::buildUpSystemWifiPassword },
    { S::SETTING_SYSTEM_WIFI_SETTING_SSID, &Factory::buildUpSystemWifiSsid },
    { S::SETTING_SYSTEM_START_OF_WEEK, &Factory::buildUpSystemStartOfWeek },
    { S::SETTING_CUSTOMIZE, &Factory::buildUpCustomize },
    { S::SETTING_CUSTOMIZE_TEMP, &Factory::buildUpCustomizeTemp },
    { S::SETTING_CUSTOMIZE_TEMP_THRESH, &Factory::buildUpCustomizeTempThresh },
    { S::SETTING_CUSTOMIZE_BRIGHTNESS, &Factory::buildUpCustomizeBrightness },
    { S::SETTING_CUSTOMIZE_STDBY_ADJ, &Factory::buildUpCustomizeStandbyAdj },
    { S::SETTING_CUSTOMIZE_SETTINGS_MODE_EXIT_TIMEOUT_ADJ, &Factory::buildUpCustomizeSettingsModeExitTimeoutAdj },
    { S::SETTING_CUSTOMIZE_AGSA_DELAY, &Factory::buildUpCustomizeAgsaDelay },
    { S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING, &Factory::buildUpCustomizeAgsaPossibleBlockage },
    { S::SETTING_CUSTOMIZE_AGSA_POSSIBLE_BLOCKAGE_WARNING_THRESHOLD,
      &Factory::buildUpCustomizeAgsaPossibleBlockageThreshold },
    { S::SETTING_USER_CPC, &Factory::buildUpUserCpc },
    { S::SETTING_USER_CPC_STORE, &Factory::buildUpUserCpcStore },
    { S::SETTING_USER_CPC_TECH, &Factory::buildUpUserCpcTech },
    { S::SETTING_USER, &Factory::buildUpUser },
    { S::SETTING_USER_LOGIN, &Factory::buildUpUserLogin },
    { S::SETTING_USER_LOGOUT, &Factory::buildUpUserLogout },
    { S::SETTING_USER_STORE, &Factory::buildUpUserStore },
    { S::SETTING_USER_TECHNICIAN, &Factory::buildUpUserTech },
    { S::SETTING_INFO, &Factory::buildUpInfo },
    { S::SETTING_INFO_STATISTICS, &Factory::buildUpInfoStatistics },
    { S::SETTING_INFO_NOTIFICATION_CENTER, &Factory::buildUpInfoNotificationCenter },
    { S::SETTING_INFO_MACHINE_INFO, &Factory::buildUpInfoMachineInfo },
    { S::SETTING_INFO_OWNERS_MANUAL, &Factory::buildUpInfoOwnersManual },
    { S::SETTING_INFO_GRINDER_TUTORIAL, &Factory::buildUpInfoGrinderTutorial },
};

// Turns the plain integer handed to the PIN methods into a role. Any number that is neither role
// becomes NoRole, which checkPinCode() never matches and savePinCode() refuses.
ZyrGlobals::UserRole roleOf(int user)
{
    switch (user) {
    case ZyrGlobals::StoreOwner:
        return ZyrGlobals::StoreOwner;
    case ZyrGlobals::Technician:
        return ZyrGlobals::Technician;
    default:
        return ZyrGlobals::NoRole;
    }
}

} // namespace

// The unique_ptr members own the three helper objects. The history starts with ten main menu
// entries, not empty, and the list positions with ten zeros, so the emptiness checks further down
// do not trigger on a new object.
SettingsStatemachine::SettingsStatemachine(QObject* parent)
    : QObject(parent)
    , m_statisticsBoard(new StatisticsBoard(nullptr))
    , m_diskUsageTime(new DiskUsageTime(nullptr))
    , m_history(10, SETTING_MAIN)
    , m_listPositions(10, 0.0)
    , m_contentFactory(new SettingsMenuContentFactory(nullptr))
{
    // The factory must exist by now, because the entry actions registered here keep its raw
    // pointer.
    createStateMachine();
    m_stateMachine.setStartState(SETTING_MAIN);
}

// Defined here and not in the header, since unique_ptr needs the complete types to delete the
// forward-declared helpers.
SettingsStatemachine::~SettingsStatemachine() = default;

// Registers the transitions first from general rules, then from the tree and then for the
// shortcuts, and finally gives each page its entry action.
void SettingsStatemachine::createStateMachine()
{
    auto allow = [this](SettingsState from, SettingsState to) { m_stateMachine.allowTransition(from, to); };
    for (int state = SETTING_MAIN; state < SETTING_INVALID; ++state) {
        // A transition to itself is what lets a toggle or a logout rebuild the open page by
        // setting the current state again.
        allow(SettingsState(state), SettingsState(state));
        // Lets backToMainMenu() leave from any depth without passing the parents.
        allow(SettingsState(state), SETTING_MAIN);
    }
    for (const TreeEdges& edges : MenuTree) {
        for (SettingsState child : edges.children) {
            allow(edges.parent, child);
            allow(child, edges.parent);
        }
    }
    // The service page reaches the motor tests directly; the MCU pages return to it.
    for (int state = SETTING_SERVICE_MOTOR_TEST_PDU; state <= SETTING_SERVICE_MOTOR_TEST_AGSA_LONG_DURATION; ++state)
        allow(SETTING_SERVICE, SettingsState(state));
    // Both loops run over numeric ranges, here 14 to 17 and above 6 to 11, so they depend on the
    // order of the enum. A state inserted inside a range gets the shortcut as well.
    for (int state = SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED; state <= SETTING_SERVICE_MCU_CONFIG_DECELERATION_TIME;
         ++state)
        allow(SettingsState(state), SETTING_SERVICE);

    m_stateMachine.addStateDescription(SETTING_INVALID, {});
    // The actions hold this pointer without owning it. m_contentFactory is declared before
    // m_stateMachine, so the state machine and its actions are destroyed before the factory.
    SettingsMenuContentFactory* factory = m_contentFactory.get();
    for (const PageBuilder& page : PageBuilders) {
        const auto build = page.build;
        m_stateMachine.addStateDescription(page.state, [factory, build] { (factory->*build)(); });
    }
}

// Must run before the menu is used: until then loggedInRole() yields NoRole, events are dropped
// and toggles and PIN changes are ignored. The settings pointer is used unchecked below, so it
// must not be null.
void SettingsStatemachine::create(SettingsSerializer* settings, SqliteInterface* sqlite,
                                  NotificationCenter* notificationCenter, WifiDriver* wifiDriver,
                                  SettingsMenuAgsaPeer* agsa)
{
    m_settings = settings;
    m_sqlite = sqlite;
    m_agsa = agsa;
    setSettingsState(SETTING_MAIN, false);

    m_statisticsBoard->create(sqlite);
    // Passes a function and not a value, so that each call reads the role of that moment and not
    // the one at start-up.
    m_diskUsageTime->create(sqlite, [this] { return int(loggedInRole()); });
    m_contentFactory->create(settings, notificationCenter, wifiDriver, agsa);

    // The limit of the disc usage hours goes to both helpers, here and two lines below; a change
    // to one call usually concerns the other.
    m_statisticsBoard->setDiskUsageMaxHours(settings->discUsageMaxHours());
    m_statisticsBoard->setPeriodChoicesIndex(settings->statisticsPeriodIndex());
    m_diskUsageTime->setMaxDiscUsageTimeHours(settings->discUsageMaxHours());
}

// Also answers before create(), when a missing settings object counts as nobody logged in.
ZyrGlobals::UserRole SettingsStatemachine::loggedInRole() const
{
    return m_settings ? m_settings->currentLoggedInUserRole() : ZyrGlobals::NoRole;
}

SettingsStatemachine::SettingsState SettingsStatemachine::settingsState() const
{
    return m_stateMachine.currentState();
}

// Returns false if the role or the state machine refuses the page; the current page and the
// history are then as before. Going from SETTING_SERVICE to SETTING_SYSTEM_DATE, for example, has
// no edge: SETTING_SERVICE is appended, the transition fails and the entry is removed again.
bool SettingsStatemachine::setSettingsState(SettingsState state, bool bBack, RightsCheck rightsCheck)
{
    // Comes ahead of every change, so a refusal for lack of rights has nothing to undo. A rebuild
    // of the open page passes bBack as true and skips this as well.
    if (!bBack && rightsCheck == RightsCheck::Required
        && !SettingsMenuRights::allows(SettingsMenuRights::pageRights(state), loggedInRole())) {
        qCWarning(lcSettingsMenu) << "SettingsStatemachine::setSettingsState() refused for" << state
                                  << "without the rights of" << loggedInRole();
        return false;
    }
    // Recorded before the transition, as settingsState() names the new page afterwards.
    if (!bBack)
        m_history.append(settingsState());
    // Set before the entry action runs, so that a value the page builder sets itself is not
    // overwritten.
    m_contentFactory->setNavAvailable(true);

    if (!m_stateMachine.stateTransition(state)) {
        // Takes back the entry appended above; a back navigation appended none.
        if (!bBack && !m_history.isEmpty())
            m_history.removeLast();
        return false;
    }
    // Also sent when the same page was rebuilt, although the state's value is then unchanged.
    emit settingsStateChanged();
    return true;
}

// Entry for the menu rows: it is always a forward step with the rights check, so the caller cannot
// waive the rights.
bool SettingsStatemachine::navigateToMenu(SettingsState nSettingsState)
{
    return setSettingsState(nSettingsState, false);
}

// Goes to the page recorded last and then drops that entry. After SETTING_MAIN, SETTING_SERVICE
// and SETTING_SERVICE_DISPLAY_TEST the last entry is SETTING_SERVICE, so that is the target.
void SettingsStatemachine::back()
{
    if (m_history.isEmpty())
        return;
    setSettingsState(m_history.last(), true);
    // Removed here because setSettingsState() leaves the history alone on a back navigation. It
    // must come after the call above, which still reads the entry.
    m_history.removeLast();
    emit navigatedPrevious();
    emit popNextRecoverActionStep();
}

void SettingsStatemachine::backToMainMenu()
{
    if (m_history.isEmpty())
        return;
    m_history.clear();
    m_listPositions.clear();
    // Leaving for the main menu ends a PIN change in progress, so the current PIN has to be
    // confirmed again.
    m_pinConfirmedFor = ZyrGlobals::NoRole;
    setSettingsState(SETTING_MAIN, false);
    emit popNextRecoverActionStep();
}

void SettingsStatemachine::processMainstateChanged()
{
    backToMainMenu();
}

// The positions form a stack of their own: savedMenuPostion() takes the last one first. back()
// does not touch it, so the caller has to pair saving and taking.
void SettingsStatemachine::saveMenuPosition(double dPosition)
{
    m_listPositions.append(dPosition);
}

// Reading removes the value, so a second call gives the position saved before it. With nothing
// saved the list starts at the top, 0.0.
double SettingsStatemachine::savedMenuPostion()
{
    if (m_listPositions.isEmpty())
        return 0.0;
    return m_listPositions.takeLast();
}

// Without a database the event is dropped silently, so callers need no check of their own.
void SettingsStatemachine::addEvent(int eventId, const QString& context)
{
    if (m_sqlite)
        m_sqlite->addEvent(eventId, context);
}

// With logIn true a matching PIN logs the role in; with logIn false it only notes that the current
// PIN was confirmed, which allows one savePinCode() for that role. The return value tells whether
// the PIN matched.
bool SettingsStatemachine::checkPinCode(QString pin, int user, bool logIn)
{
    const ZyrGlobals::UserRole role = roleOf(user);
    bool match = false;
    if (m_settings && role == ZyrGlobals::StoreOwner)
        match = pin == m_settings->userPinForOwner();
    else if (m_settings && role == ZyrGlobals::Technician)
        match = pin == m_settings->userPinForTechnician();

    // Cleared on each call before the result is used, so a wrong PIN or a check for the other role
    // cancels an earlier confirmation.
    m_pinConfirmedFor = ZyrGlobals::NoRole;
    if (match && logIn) {
        m_settings->setCurrentLoggedInUserRole(role);
        m_settings->saveSettings();
    } else if (match) {
        m_pinConfirmedFor = role;
    }
    qCDebug(lcSettingsMenu) << "checkPin returning" << match;
    return match;
}

// Nobody logged in, checkPinCode(pin, Technician, false) matches: the next savePinCode() for
// Technician passes, the one after it is refused until the PIN is confirmed again. A logged-in
// technician needs no confirmation for the own PIN, but does for the owner's.
bool SettingsStatemachine::savePinCode(QString pin, int user)
{
    const ZyrGlobals::UserRole role = roleOf(user);
    if (!m_settings || role == ZyrGlobals::NoRole)
        return false;
    // A PIN changes only for its own role or after its current PIN was confirmed.
    if (loggedInRole() != role && m_pinConfirmedFor != role) {
        qCWarning(lcSettingsMenu) << "SettingsStatemachine::savePinCode() refused for" << role;
        return false;
    }
    // Used up before saving, so a failed save also costs the confirmation.
    m_pinConfirmedFor = ZyrGlobals::NoRole;
    const bool owner = role == ZyrGlobals::StoreOwner;
    // Read before setPin() overwrites it, as it is needed to undo a failed save.
    const QString previous = owner ? m_settings->userPinForOwner() : m_settings->userPinForTechnician();
    const auto setPin = [this, owner](const QString& value) {
        if (owner)
            m_settings->setUserPinForOwner(value);
        else
            m_settings->setUserPinForTechnician(value);
    };
    setPin(pin);
    // A PIN the file did not take is put back: the screen says it was not saved, and a
    // later save of another setting must not store it after all.
    if (!m_settings->saveSettings()) {
        qCWarning(lcSettingsMenu) << "SettingsStatemachine::savePinCode() not saved, PIN kept for" << role;
        setPin(previous);
        return false;
    }
    // Reached only once the save succeeded. The context is left empty, so the PIN does not end up
    // in the event.
    addEvent(owner ? ZyrSqliteTypes::SqliteEventType_OWNER_PIN_CHANGE
                   : ZyrSqliteTypes::SqliteEventType_TECHNICIAN_PIN_CHANGE,
             QString());
    return true;
}

// Clears the role first and then decides, by the rights of NoRole, whether the open page can stay.
void SettingsStatemachine::logout()
{
    // Also covers missing settings, as loggedInRole() then yields NoRole; m_settings is therefore
    // not null below.
    if (loggedInRole() == ZyrGlobals::NoRole)
        return;
    m_pinConfirmedFor = ZyrGlobals::NoRole;
    m_settings->setCurrentLoggedInUserRole(ZyrGlobals::NoRole);
    m_settings->saveSettings();
    // The main menu is open to every role, so no page change is needed here.
    if (settingsState() == SETTING_MAIN) {
        m_contentFactory->dropRows();
        return;
    }
    // A page the logged-out user may not see, or may not go back through, is left for the main
    // menu. Elsewhere the menu stays where it is (the logout page goes back to User Management),
    // and a list is drawn again with the rows that now need a role in grey.
    const auto open = [](SettingsState state) {
        return SettingsMenuRights::allows(SettingsMenuRights::pageRights(state), ZyrGlobals::NoRole);
    };
    // The history counts too, because back() asks for no rights. On SETTING_USER_LOGOUT reached
    // through SETTING_USER every page is open and the menu stays; with SETTING_SYSTEM_DATE open or
    // in the history it goes to the main menu.
    if (!open(settingsState()) || !std::all_of(m_history.cbegin(), m_history.cend(), open)) {
        backToMainMenu();
        m_contentFactory->dropRows();
    } else if (!m_contentFactory->isActionPage()) {
        // Re-enters the list as a back navigation, which leaves the history as it is.
        setSettingsState(settingsState(), true);
    }
}
