import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../../helpers"

// Pictures of settings screens in their states: PIN check, confirmation, a clock not set
// or set without its hardware copy (qml-screenshots/settings in the build tree).
SettingsCase {
    id: idMain
    name: "SettingsScreenShots"

    function test_temperatureThreshold() {
        loginAs(SettingsSerializer.Technician)
        settingsStateMachine.menuToggleSwitchChangeHandler(SettingsMenu.TOGGLE_SWITCH_FOR_WARNINGTEMP, true)
        open("CUSTOMIZE", ["Temperature", "Warning Thold."])
        shoot("settings-temperature-threshold")
    }

    function test_mcuSlider() {
        loginAs(SettingsSerializer.Technician)
        tapTile("SERVICE")
        settingsStateMachine.navigateToMenu(SettingsStatemachine.SETTING_SERVICE_MCU_CONFIG)
        shoot("settings-mcu-config")
        settingsStateMachine.navigateToMenu(SettingsStatemachine.SETTING_SERVICE_MCU_CONFIG_MAX_MOTOR_SPEED)
        shoot("settings-mcu-max-speed")
    }

    // After its confirm the logout page says who has logged out.
    function test_logoutDone() {
        loginAs(SettingsSerializer.Technician)
        open("USER MGMT", ["Logout"])
        var confirm = screen()
        longPress(part(confirm, "confirmArea"), confirm, "userConfirmed")
        verify(part(confirm, "okArea").visible)
        shoot("settings-logout-done")
    }

    function test_wrongPin() {
        open("USER MGMT", ["Login", "Technician"])
        var pin = part(screen(), "pinScreen")
        stepWheel(part(pin, "pinWheel0"), true)
        shoot("settings-pin-entering")
        mouseClick(part(pin, "acceptButton"))
        shoot("settings-pin-wrong")
    }

    function test_grindernameConfirm() {
        loginAs(SettingsSerializer.Technician)
        open("SYSTEM", ["Grindername"])
        screen().characterWheel.init("Bar-Counter 1")
        mouseClick(part(screen(), "okButton"))
        shoot("settings-grindername-confirm")
    }

    function test_dateNotSet() {
        loginAs(SettingsSerializer.Technician)
        settingsFixture.installStub("date", "exit 1")
        open("SYSTEM", ["Date"])
        qmlWarnings.expect("SettingsSerializer: \"date\" failed")
        qmlWarnings.expect("setMachineDate\\(\\) Failed to change date time")
        tapOk()
        tryVerify(function() { return screen().failureNotice.visible }, 10000)
        shoot("settings-date-not-set")
        settingsFixture.installStub("date", "exit 0")
    }

    function test_dateHardwareClockNotWritten() {
        loginAs(SettingsSerializer.Technician)
        settingsFixture.installStub("hwclock", "exit 1")
        open("SYSTEM", ["Date"])
        qmlWarnings.expect("SettingsSerializer: \"hwclock\" failed")
        qmlWarnings.expect("setMachineDate\\(\\) Hardware clock not written")
        tapOk()
        tryVerify(function() { return screen().failureNotice.visible }, 10000)
        shoot("settings-date-hwclock-not-written")
        settingsFixture.installStub("hwclock", "exit 0")
    }

    function test_factoryResetQuestion() {
        loginAs(SettingsSerializer.Technician)
        open("SYSTEM", ["Factory Reset"])
        shoot("settings-factory-reset")
    }

    function test_pinRight() {
        open("USER MGMT", ["Login", "Technician"])
        var pin = part(screen(), "pinScreen")
        enterPin(pin, settingsFixture.defaultValue("userPinForTechnician"))
        mouseClick(part(pin, "acceptButton"))
        shoot("settings-pin-right")
    }
}
