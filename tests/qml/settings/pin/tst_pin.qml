import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../../helpers"
import "qrc:/QmlComponents/Style"

// Login with the PIN screens, a wrong PIN, and the change of a PIN, on the real store.
SettingsCase {
    id: idMain
    name: "SettingsPin"

    readonly property int loginEvent: ZyrSqliteTypes.SqliteEventType_OWNER_LOGIN

    // The results stay on show for a moment only.
    function pinScreen() {
        var pin = part(screen(), "pinScreen")
        pin.rightShownMs = 150
        pin.wrongShownMs = 200
        pin.infoShownMs = 100
        return pin
    }

    function resultSpy(target, signalName) {
        return createTemporaryObject(idSpy, idMain, { target: target, signalName: signalName })
    }

    Component {
        id: idSpy
        SignalSpy {}
    }

    function test_login_data() {
        return [
            { tag: "store owner", row: "Store Owner", key: "userPinForOwner", role: SettingsSerializer.StoreOwner },
            { tag: "technician", row: "Technician", key: "userPinForTechnician", role: SettingsSerializer.Technician }
        ]
    }

    // The default PIN of the image's defaults file logs the role in; the login page then
    // shows the role's indicator on.
    function test_login(data) {
        open("USER MGMT", ["Login", data.row])
        var pin = pinScreen()
        compare(pin.storeOwnerLogin, data.role === SettingsSerializer.StoreOwner)
        var result = resultSpy(pin, "checkedPinResult")
        enterPin(pin, settingsFixture.defaultValue(data.key))
        mouseClick(part(pin, "acceptButton"))
        compare(settingsSerializer.currentLoggedInUserRole, data.role)
        compare(settingsFixture.fileValue("userAutoLoginAs"), data.role)
        verify(part(pin, "pinWheel0").pinRight)
        result.wait(3000)
        compare(result.signalArguments[0][0], true)
        compare(state(), SettingsStatemachine.SETTING_USER_LOGIN)
        var radio = part(rowItem(data.row), "valueRadio")
        verify(radio.children[0].visible)
    }

    // A wrong PIN shows red, reports false and stays for another try; nothing is stored.
    function test_wrongPinStays() {
        open("USER MGMT", ["Login", "Store Owner"])
        var pin = pinScreen()
        var result = resultSpy(pin, "checkedPinResult")
        var logins = settingsFixture.events(loginEvent).length
        var wrong = settingsFixture.defaultValue("userPinForOwner") === "1111" ? "2222" : "1111"
        enterPin(pin, wrong)
        mouseClick(part(pin, "acceptButton"))
        verify(part(pin, "pinWheel3").pinWrong)
        verify(Qt.colorEqual(part(pin, "acceptButton").color, Style.colorZyrConfirmRed))
        result.wait(4000)
        compare(result.signalArguments[0][0], false)
        verify(!part(pin, "pinWheel3").pinWrong)
        compare(state(), SettingsStatemachine.SETTING_USER_STORE)
        compare(settingsSerializer.currentLoggedInUserRole, SettingsSerializer.NoRole)
        compare(settingsFixture.events(loginEvent).length, logins)
    }

    // Untouched wheels check "0000".
    function test_untouchedWheelsCheckZeros() {
        open("USER MGMT", ["Login", "Technician"])
        compare(pinScreen().currentPin, "0000")
    }

    // Only the digit being entered shows; the others are covered, and all are after a check.
    // A wrong PIN says so in words.
    function test_onlyTheDigitBeingEnteredShows() {
        open("USER MGMT", ["Login", "Store Owner"])
        var pin = pinScreen()
        for (var i = 0; i < 4; ++i)
            verify(part(pin, "cover" + i).visible)
        stepWheel(part(pin, "pinWheel1"), true)
        verify(!part(pin, "cover1").visible)
        verify(part(pin, "cover0").visible)
        // Each cover spans its whole wheel, so no neighbour of the digit shows either.
        for (i = 0; i < 4; ++i) {
            var wheel = part(pin, "pinWheel" + i)
            var cover = part(pin, "cover" + i)
            compare(cover.mapToItem(pin, 0, 0), wheel.mapToItem(pin, 0, 0))
            compare(Qt.size(cover.width, cover.height), Qt.size(wheel.width, wheel.height))
        }
        stepWheel(part(pin, "pinWheel2"), true)
        verify(part(pin, "cover1").visible)
        verify(!part(pin, "cover2").visible)
        verify(!part(pin, "wrongText").visible)
        mouseClick(part(pin, "acceptButton"))
        verify(part(pin, "cover2").visible)
        verify(part(pin, "wrongText").visible)
        compare(part(pin, "wrongText").text, "Wrong PIN")
        tryVerify(function() { return !part(pin, "wrongText").visible }, 3000)
    }

    // The current PIN first, then the new one; it is stored only after the long press.
    function test_changePin() {
        loginAs(SettingsSerializer.StoreOwner)
        open("USER MGMT", ["Change Pin Code", "Store Owner"])
        var cpc = screen()
        var pin = pinScreen()
        var checked = resultSpy(pin, "checkedPinResult")

        enterPin(pin, settingsFixture.defaultValue("userPinForOwner") === "1111" ? "2222" : "1111")
        mouseClick(part(pin, "acceptButton"))
        checked.wait(4000)
        verify(pin.checkPinScreen)
        verify(Qt.colorEqual(cpc.header.color, Style.colorZyrConfirmRed))
        tryCompare(cpc.header, "opacity", 0.7, 3000)

        enterPin(pin, settingsFixture.defaultValue("userPinForOwner"))
        mouseClick(part(pin, "acceptButton"))
        checked.wait(3000)
        verify(!pin.checkPinScreen)
        compare(cpc.header.text, "Enter new PIN")
        compare(pin.currentPin, "0000")
        compare(part(pin, "pinWheel0").currentIndex, 0)

        enterPin(pin, "4321")
        mouseClick(part(pin, "acceptButton"))
        var confirm = cpc.confirmScreen
        verify(confirm.visible)
        verify(!pin.visible)
        compare(confirm.infoText, "Change PIN Code to:  \n 4321")
        // Cancel keeps the entered digits for another look.
        mouseClick(part(confirm, "cancelArea"))
        verify(pin.visible)
        compare(pin.currentPin, "4321")
        compare(settingsFixture.fileValue("userPinForOwner"), settingsFixture.defaultValue("userPinForOwner"))

        mouseClick(part(pin, "acceptButton"))
        mouseClick(part(confirm, "confirmArea"))
        compare(settingsFixture.fileValue("userPinForOwner"), settingsFixture.defaultValue("userPinForOwner"))
        longPress(part(confirm, "confirmArea"), confirm, "userConfirmed")
        compare(settingsFixture.fileValue("userPinForOwner"), "4321")
        compare(settingsFixture.events(ZyrSqliteTypes.SqliteEventType_OWNER_PIN_CHANGE), [""])
        compare(state(), SettingsStatemachine.SETTING_USER_CPC)
    }

    // A settings file that cannot be written: the change is not reported as done.
    function test_failedPinSaveShown() {
        loginAs(SettingsSerializer.StoreOwner)
        open("USER MGMT", ["Change Pin Code", "Store Owner"])
        var cpc = screen()
        var pin = pinScreen()
        var checked = resultSpy(pin, "checkedPinResult")
        enterPin(pin, settingsFixture.defaultValue("userPinForOwner"))
        mouseClick(part(pin, "acceptButton"))
        checked.wait(3000)
        enterPin(pin, "4321")
        mouseClick(part(pin, "acceptButton"))

        var changes = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_OWNER_PIN_CHANGE).length
        settingsFixture.blockSettingsFile(true)
        qmlWarnings.expect("saveSettings\\(\\): could not write to settings file")
        qmlWarnings.expect("savePinCode\\(\\) not saved")
        longPress(part(cpc.confirmScreen, "confirmArea"), cpc.confirmScreen, "userConfirmed")
        var notice = cpc.notSavedNotice
        verify(notice.visible)
        compare(notice.infoText, "PIN Code\nnot saved")
        verify(!menuPage().buttonClose.visible)
        compare(state(), SettingsStatemachine.SETTING_USER_CPC_STORE)
        compare(settingsFixture.fileValue("userPinForOwner"), settingsFixture.defaultValue("userPinForOwner"))
        // Not saved means not changed: the old PIN still opens, no change is recorded, and
        // the next save of anything else does not store the new one.
        settingsFixture.blockSettingsFile(false)
        verify(!settingsStateMachine.checkPinCode("4321", SettingsSerializer.StoreOwner, false))
        verify(settingsStateMachine.checkPinCode(settingsFixture.defaultValue("userPinForOwner"),
                                                 SettingsSerializer.StoreOwner, false))
        compare(settingsFixture.events(ZyrSqliteTypes.SqliteEventType_OWNER_PIN_CHANGE).length, changes)
        settingsSerializer.saveSettings()
        compare(settingsFixture.fileValue("userPinForOwner"), settingsFixture.defaultValue("userPinForOwner"))
    }

    // Only the PIN check, the logout and the automatic logout change the role.
    function test_roleIsReadOnly() {
        var logins = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_TECHNICIAN_LOGIN).length
        var refused = false
        try {
            settingsSerializer.currentLoggedInUserRole = SettingsSerializer.Technician
        } catch (e) {
            refused = true
        }
        verify(refused)
        compare(settingsSerializer.currentLoggedInUserRole, SettingsSerializer.NoRole)
        compare(settingsFixture.events(ZyrSqliteTypes.SqliteEventType_TECHNICIAN_LOGIN).length, logins)
    }
}
