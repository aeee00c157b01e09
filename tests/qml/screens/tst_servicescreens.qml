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

    // ---- factory reset --------------------------------------------------------------------
    function test_resetCancel() {
        var screen = createScreen("ResetScreen.qml")
        compare(child(screen, "question").text, "All your recipes \n and notes will be \n deleted. Reset?")
        mouseClick(child(child(screen, "question"), "cancelArea"))
        compare(settingsStateMachine.backCount, 1)
        compare(mainStatemachine.factoryResetCount, 0)
    }

    function test_resetResult_data() {
        return [
            { tag: "succeeded", ok: true, text: "Factory reset\nsuccessful!" },
            { tag: "failed", ok: false, text: "Factory reset\nfailed!" }
        ]
    }

    function test_resetResult(data) {
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_SETTINGS_MODE
        mainStatemachine.factoryResetResult = data.ok
        var screen = createScreen("ResetScreen.qml")
        mouseClick(child(child(screen, "question"), "confirmArea"))
        compare(mainStatemachine.factoryResetCount, 1)
        var result = child(screen, "result")
        verify(result.visible)
        compare(result.text, data.text)
        // The mode stays until the user has read the result.
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_SETTINGS_MODE)
        mouseClick(child(result, "okArea"))
        compare(mainStatemachine.zyrMainstate, ZyrMainstateEnum.ZYR_CLASSIC_MODE)
        compare(idWelcomeHandler.autostartCount, 1)
    }

    // ---- disc calibration -------------------------------------------------------------------
    function test_calibrationCancel() {
        var screen = createScreen("DddCalibration.qml")
        compare(child(screen, "question").text, "Zero the scale &\nconfirm calibration")
        mouseClick(child(child(screen, "question"), "cancelArea"))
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
        mouseClick(child(child(screen, "question"), "confirmArea"))
        compare(fakeContext.calls, ["calibrateDdd"])
        var result = child(screen, "result")
        verify(result.visible)
        compare(result.text, data.text)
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
        compare(dddValue(screen, "DDD 1 Filt."), "123.4°")
        compare(dddValue(screen, "DDD 1 Raw"), "123.6°")
        compare(dddValue(screen, "DDD 2 Filt."), "0.5°")
        compare(dddValue(screen, "DDD 2 Raw"), "0.7°")
        ddd1Driver.filterAngle10thDeg = 3599
        dddCouple.dddValue = 0
        compare(dddValue(screen, "DDD 1 Filt."), "359.9°")
        compare(dddValue(screen, "DDD Hybrid Filt."), "0")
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
        settingsMenuContentFactory.navAvailable = false
        mouseClick(child(screen, "buttonBackspace"))
        mouseClick(child(screen, "buttonOk"))
        var wrong = child(screen, "wrong")
        verify(wrong.visible)
        compare(wrong.text, "Password wrong\n coffee1")
        verify(!child(screen, "wheel").visible)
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
        compare(settingsSerializer.wifiApPassword, "coffee123")
        compare(fakeContext.calls, [])
    }

    // Eight characters are enough; the event records no password.
    function test_passwordChanged() {
        var screen = createPasswordInput()
        child(screen, "wheel").init("espresso")
        mouseClick(child(screen, "buttonOk"))
        var confirm = child(screen, "confirm")
        verify(confirm.visible)
        compare(confirm.text, "New Password \n espresso")
        mouseClick(child(confirm, "confirmArea"))
        compare(settingsSerializer.wifiApPassword, "espresso")
        compare(fakeContext.calls, ["saveSettings", "addEvent " + ZyrSqliteTypes.SqliteEventType_CHANGE_WIFI_PASSWORD + " \"\""])
        compare(settingsStateMachine.backCount, 1)
    }

    // ---- owner's manual ---------------------------------------------------------------------
    Item {
        id: idMenuTitle
        objectName: "menuTitle"
    }

    function test_ownersManual() {
        idMenuTitle.opacity = 1
        var loader = createTemporaryObject(idScreenComponent, idMain)
        loader.setSource("qrc:/QmlComponents/Modes/SettingsMode/OwnersManual.qml", { titleItem: idMenuTitle })
        var screen = loader.item
        var code = child(screen, "qrCode")
        compare(code.status, Image.Ready)
        compare(code.sourceSize, Qt.size(132, 132))
        compare(code.width, 264)
        verify(!code.smooth)
        var flickable = child(screen, "flickable")
        // Scrolled once the card is laid out.
        waitForRendering(screen)
        flickable.contentY = flickable.contentHeight - flickable.height
        tryCompare(idMenuTitle, "opacity", 0)
        tryCompare(child(screen, "shadow"), "opacity", 0)
        flickable.contentY = -flickable.topMargin
        tryCompare(idMenuTitle, "opacity", 1)
        flickable.contentY = flickable.contentHeight - flickable.height
        tryCompare(idMenuTitle, "opacity", 0)
        // Leaving the page gives the next page its title back.
        loader.active = false
        compare(idMenuTitle.opacity, 1)
    }
}
