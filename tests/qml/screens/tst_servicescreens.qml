import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"

// Factory reset, disc calibration, DDD sensors test and machine information.
ZyrTestCase {
    id: idMain
    name: "ServiceScreens"
    width: 480
    height: 360

    // The shell's welcome handler, as the reset screen finds it.
    QtObject {
        id: idWelcomeHandler
        property int autostartCount: 0
        function autostart() { ++autostartCount }
    }

    function initTest() {
        idWelcomeHandler.autostartCount = 0
    }

    Component {
        id: idScreenComponent
        Loader {
            width: 480
            height: 360
        }
    }

    function createScreen(file) {
        var loader = createTemporaryObject(idScreenComponent, idMain,
                                           { source: "qrc:/QmlComponents/Modes/SettingsMode/" + file })
        verify(loader.status === Loader.Ready, file + " failed to load")
        return loader.item
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no child " + name)
        return found
    }

    Component {
        id: idSpyComponent
        SignalSpy {}
    }

    // Holds the finger on the confirm answer until the screen reports the long press.
    function longPress(confirm) {
        var area = child(confirm, "confirmArea")
        var spy = createTemporaryObject(idSpyComponent, idMain, { target: confirm, signalName: "userConfirmed" })
        // The answer hides the screen: the finger lifts off the case.
        var point = area.mapToItem(idMain, area.width / 2, area.height / 2)
        mousePress(area)
        spy.wait(4000)
        mouseRelease(idMain, point.x, point.y)
        compare(spy.count, 1)
    }

    // ---- factory reset --------------------------------------------------------------------
    function test_resetCancel() {
        var screen = createScreen("ResetScreen.qml")
        var question = child(screen, "question")
        compare(question.infoText, "All your recipes \n and notes will be \n deleted. Reset?")
        verify(!settingsMenuContentFactory.navAvailable)
        mouseClick(child(question, "cancelArea"))
        compare(settingsStateMachine.backCount, 1)
        compare(mainStatemachine.factoryResetCount, 0)
        verify(settingsMenuContentFactory.navAvailable)
    }

    function test_resetResult_data() {
        return [
            { tag: "succeeded", ok: true, text: "Factory reset\nsuccessful!" },
            { tag: "failed", ok: false, text: "Factory reset\nfailed!" }
        ]
    }

    // Only a completed long press resets; the result hides the navigation too, and its OK
    // leads to classic mode and the welcome.
    function test_resetResult(data) {
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_SETTINGS_MODE
        mainStatemachine.factoryResetResult = data.ok
        var screen = createScreen("ResetScreen.qml")
        var question = child(screen, "question")
        mouseClick(child(question, "confirmArea"))
        compare(mainStatemachine.factoryResetCount, 0)
        verify(question.visible)
        longPress(question)
        compare(mainStatemachine.factoryResetCount, 1)
        var result = child(screen, "result")
        verify(result.visible)
        compare(result.infoText, data.text)
        verify(!settingsMenuContentFactory.navAvailable)
        // The mode stays until the user has read the result.
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_SETTINGS_MODE)
        mouseClick(child(result, "okArea"))
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_CLASSIC_MODE)
        compare(idWelcomeHandler.autostartCount, 1)
    }

    // ---- disc calibration -------------------------------------------------------------------
    function test_calibrationCancel() {
        var screen = createScreen("DddCalibration.qml")
        var question = child(screen, "question")
        compare(question.infoText, "Zero the scale &\nconfirm calibration")
        compare(question.confirmText, "Calibrate")
        verify(!settingsMenuContentFactory.navAvailable)
        mouseClick(child(question, "cancelArea"))
        compare(settingsStateMachine.backCount, 1)
        compare(fakeContext.calls, [])
    }

    function test_calibration_data() {
        return [
            { tag: "healthy", failed: false, text: "Calibration\nsuccessful!" },
            { tag: "sensor failed", failed: true, text: "Calibration failed:\nDDD sensor fault" }
        ]
    }

    function test_calibration(data) {
        dddCouple.failed = data.failed
        var screen = createScreen("DddCalibration.qml")
        var question = child(screen, "question")
        mouseClick(child(question, "confirmArea"))
        compare(fakeContext.calls, [])
        longPress(question)
        compare(fakeContext.calls, ["calibrateDdd"])
        var result = child(screen, "result")
        verify(result.visible)
        compare(result.infoText, data.text)
        verify(!settingsMenuContentFactory.navAvailable)
        mouseClick(child(result, "okArea"))
        compare(settingsStateMachine.backCount, 1)
    }

    // ---- DDD sensors test -----------------------------------------------------------------
    // The list makes the rows it shows.
    function listValue(screen, index) {
        var list = child(screen, "list")
        list.positionViewAtIndex(index, ListView.Contain)
        return child(list.itemAtIndex(index), "value").text
    }

    function dddValue(screen, label) {
        return listValue(screen, ["DDD Hybrid Filt.", "DDD Hybrid Raw", "DDD 1 Filt.", "DDD 1 Raw",
                                  "DDD 2 Filt.", "DDD 2 Raw"].indexOf(label))
    }

    function test_dddTest() {
        var screen = createScreen("DddTestScreen.qml")
        compare(dddValue(screen, "DDD Hybrid Filt."), "312")
        compare(dddValue(screen, "DDD Hybrid Raw"), "318")
        compare(dddValue(screen, "DDD 1 Filt."), "123.4°")
        compare(dddValue(screen, "DDD 1 Raw"), "123.6°")
        compare(dddValue(screen, "DDD 2 Filt."), "0.5°")
        compare(dddValue(screen, "DDD 2 Raw"), "0.7°")
        ddd1Driver.filterAngle10thDeg = 3599
        dddCouple.dddValue = 0
        compare(dddValue(screen, "DDD 1 Filt."), "359.9°")
        compare(dddValue(screen, "DDD Hybrid Filt."), "0")
        // A failed sensor zeroes the combined value; the raw one goes on following.
        dddCouple.rawDddValue = 421
        compare(dddValue(screen, "DDD Hybrid Raw"), "421")
        mouseClick(child(screen, "buttonClose"))
        compare(fakeContext.calls, ["backToMainMenu"])
        mouseClick(child(screen, "buttonPrevious"))
        compare(settingsStateMachine.backCount, 1)
    }

    // ---- machine information --------------------------------------------------------------
    function infoValue(screen, label) {
        var rows = screen.rows.map(function(row) { return row.label })
        verify(rows.indexOf(label) >= 0, "no row " + label)
        return listValue(screen, rows.indexOf(label))
    }

    function test_machineInfo() {
        var screen = createScreen("MachineInfo.qml")
        compare(infoValue(screen, "Grindername:"), "Zyr 64")
        compare(infoValue(screen, "Package SW Version:"), "2.4.1")
        compare(infoValue(screen, "MCU Board Type:"), "Invalid")
        compare(infoValue(screen, "ESP SW Version: "), "Invalid")
        deviceInfoCollector.espSwVersion = "1.9.0"
        compare(infoValue(screen, "ESP SW Version: "), "1.9.0")
        // The last row is reachable by scrolling.
        var list = child(screen, "list")
        list.contentY = list.contentHeight - list.height + list.bottomMargin
        list.returnToBounds()
        waitForRendering(screen)
        var last = list.itemAtIndex(screen.rows.length - 1)
        verify(last !== null)
        var bottom = last.mapToItem(screen, 0, last.height).y
        verify(bottom <= screen.height, "last row ends at " + bottom)
        deviceInfoCollector.mcuSwVersion = "3.2"
        compare(infoValue(screen, "MCU SW Version: "), "3.2")
    }

    function test_machineInfoLongValue() {
        deviceInfoCollector.packageSwVersion = "2.4.1-rc7+build.20261214.abcdef0"
        var screen = createScreen("MachineInfo.qml")
        waitForRendering(screen)
        var value = child(child(screen, "list").itemAtIndex(1), "value")
        compare(value.text, deviceInfoCollector.packageSwVersion)
        verify(value.contentWidth <= value.width + 1, "value overflows its row: " + value.contentWidth + " > " + value.width + " at " + value.font.pixelSize)
        compare(value.horizontalAlignment, Text.AlignRight)
    }

    // ---- colour test ------------------------------------------------------------------------
    function test_colourTestPatterns() {
        var screen = createScreen("ColorTestScreen.qml")
        var horizontal = child(screen, "horizontalPattern")
        var vertical = child(screen, "verticalPattern")
        verify(horizontal.visible && !vertical.visible)
        compare(screen.colours, ["#ffffff", "red", "#00fd00", "blue"])
        mouseClick(screen)
        verify(!horizontal.visible && vertical.visible)
        mouseClick(screen)
        verify(horizontal.visible && !vertical.visible)
        screen.save()
        compare(settingsSerializer.saveCount, 0)
    }

    // ---- Wi-Fi password ---------------------------------------------------------------------
    function createPasswordInput() {
        var loader = createTemporaryObject(idScreenComponent, idMain)
        loader.setSource("qrc:/QmlComponents/Modes/SettingsMode/PasswordInput.qml",
                         { oldPassword: settingsSerializer.wifiApPassword })
        verify(loader.status === Loader.Ready, "PasswordInput.qml failed to load")
        return loader.item
    }

    function test_passwordNeverShownWhole() {
        var screen = createPasswordInput()
        var wheel = child(screen, "wheel")
        compare(wheel.currentText, "coffee123")
        var line = child(wheel, "lineText").text
        verify(line.indexOf("coffee") < 0, line)
        compare(line.replace(/ +$/, "").length, 9)
    }

    function test_passwordUnchanged() {
        var screen = createPasswordInput()
        mouseClick(child(screen, "buttonOk"))
        compare(settingsStateMachine.backCount, 1)
        verify(!child(screen, "confirm").visible)
        compare(fakeContext.calls, [])
    }

    function test_passwordTooShort() {
        settingsSerializer.wifiApPassword = "coffee12"
        var screen = createPasswordInput()
        mouseClick(child(screen, "buttonBackspace"))
        mouseClick(child(screen, "buttonOk"))
        var wrong = child(screen, "wrong")
        verify(wrong.visible)
        compare(wrong.infoText, "Password wrong\n coffee1")
        verify(!child(screen, "wheel").visible)
        verify(!settingsMenuContentFactory.navAvailable)
        mouseClick(child(wrong, "okArea"))
        verify(child(screen, "wheel").visible)
        compare(child(screen, "wheel").currentText, "coffee1")
        verify(settingsMenuContentFactory.navAvailable)
        compare(settingsSerializer.wifiApPassword, "coffee12")
        compare(settingsSerializer.saveCount, 0)
        compare(settingsStateMachine.backCount, 0)
    }

    function test_passwordCancelKeepsOld() {
        var screen = createPasswordInput()
        child(screen, "wheel").init("espresso")
        mouseClick(child(screen, "buttonOk"))
        mouseClick(child(child(screen, "confirm"), "cancelArea"))
        verify(child(screen, "wheel").visible)
        verify(settingsMenuContentFactory.navAvailable)
        compare(settingsSerializer.wifiApPassword, "coffee123")
        compare(fakeContext.calls, [])
        // Asked again, the question shows again.
        mouseClick(child(screen, "buttonOk"))
        verify(child(screen, "confirm").visible)
    }

    // Eight characters are enough, after a completed long press; the event records no
    // password.
    function test_passwordChanged() {
        var screen = createPasswordInput()
        child(screen, "wheel").init("espresso")
        mouseClick(child(screen, "buttonOk"))
        var confirm = child(screen, "confirm")
        verify(confirm.visible)
        compare(confirm.infoText, "New Password \n espresso")
        verify(!settingsMenuContentFactory.navAvailable)
        mouseClick(child(confirm, "confirmArea"))
        compare(settingsSerializer.wifiApPassword, "coffee123")
        compare(fakeContext.calls, [])
        longPress(confirm)
        compare(settingsSerializer.wifiApPassword, "espresso")
        compare(fakeContext.calls, ["saveSettings", "addEvent " + ZyrSqliteTypes.SqliteEventType_CHANGE_WIFI_PASSWORD + " \"\""])
        compare(settingsStateMachine.backCount, 1)
    }
}
