import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"
import "qrc:/QmlComponents/Style"

ZyrTestCase {
    id: idMain
    name: "SystemSetupScreen"
    width: 480
    height: 360

    Component {
        id: idScreenComponent
        Loader {
            width: 480
            height: 360
            source: "qrc:/QmlComponents/Modes/SettingsMode/SystemSetupScreen.qml"
        }
    }

    function createScreen() {
        var loader = createTemporaryObject(idScreenComponent, idMain)
        verify(loader.status === Loader.Ready, "screen failed to load")
        var list = findChild(loader.item, "list")
        // The rows are laid out at the first frame.
        tryVerify(function() { return list.contentHeight > list.height })
        return loader.item
    }

    function row(screen, label) {
        var found = findChild(screen, label)
        verify(found !== null, "no row " + label)
        return found
    }

    function value(screen, label) {
        return findChild(row(screen, label), "value").text
    }

    function buttonText(screen, label) {
        return row(screen, label).buttonText
    }

    function press(screen, label) {
        var list = findChild(screen, "list")
        var target = row(screen, label)
        list.contentY = Math.min(target.y - list.topMargin, list.contentHeight - list.height)
        mouseClick(findChild(target, "button"))
    }

    function setMcuValid() {
        mcuDriver.mcuStatusValid = true
        mcuDriver.motorInfoValid = true
        mcuDriver.motorSpeed = 1400
        mcuDriver.motorCurrent = 850
        mcuDriver.motorTempValid = true
        mcuDriver.motorTemp = 42
        mcuDriver.motorDcBusVoltageValid = true
        mcuDriver.motorDcBusVoltage = 325
        mcuDriver.mcuBoardTempValid = true
        mcuDriver.mcuBoardTemp = 38
    }

    readonly property var mcuRows: ["Hopper", "Grinding Chamber", "Motor Running", "Motor Timeout",
        "Motor RPM", "Motor Current", "Motor Temperature", "DC Bus Voltage", "Board Temperature",
        "Board Overtemp.", "DC Overcurrent", "AC Overvoltage", "AC Undervoltage", "DC Overvoltage",
        "DC Undervoltage", "Hall Sensor", "Current Sensor", "Rotor Locked", "Motor Overtemp.",
        "Temp. Plausible"]

    function test_mcuLinkDown() {
        var screen = createScreen()
        for (var i = 0; i < mcuRows.length; ++i)
            compare(value(screen, mcuRows[i]), "N/A", mcuRows[i])
        verify(!row(screen, "Motor Test").enabled)
        press(screen, "Motor Test")
        verify(fakeContext.calls.indexOf("startGrind") < 0)
    }

    function test_mcuLinkUp_data() {
        return [
            { tag: "hopper mounted", label: "Hopper", prop: "", text: "Mounted" },
            { tag: "hopper dismounted", label: "Hopper", prop: "systemStatusHopperDismounted", text: "Dismounted" },
            { tag: "chamber closed", label: "Grinding Chamber", prop: "", text: "Closed" },
            { tag: "chamber open", label: "Grinding Chamber", prop: "systemStatusGrinderChamberOpen", text: "Open" },
            { tag: "motor stopped", label: "Motor Running", prop: "", text: "Not Running" },
            { tag: "motor running", label: "Motor Running", prop: "systemStatusMotorRunning", text: "Running" },
            { tag: "timeout", label: "Motor Timeout", prop: "systemStatusMotorTimeout", text: "True" },
            { tag: "rpm", label: "Motor RPM", prop: "", text: "1400 rpm" },
            { tag: "current", label: "Motor Current", prop: "", text: "850 mA" },
            { tag: "motor temperature", label: "Motor Temperature", prop: "", text: "42 °C" },
            { tag: "bus voltage", label: "DC Bus Voltage", prop: "", text: "325 V" },
            { tag: "board temperature", label: "Board Temperature", prop: "", text: "38 °C" },
            { tag: "no fault", label: "Hall Sensor", prop: "", text: "OK" },
            { tag: "hall fault", label: "Hall Sensor", prop: "faultStatusHallSensor", text: "Fault" },
            { tag: "rotor locked", label: "Rotor Locked", prop: "faultStatusRotorLocked", text: "Fault" },
            { tag: "motor overtemperature", label: "Motor Overtemp.", prop: "faultStatusMotorOverTemp", text: "Fault" }
        ]
    }

    function test_mcuLinkUp(data) {
        var screen = createScreen()
        setMcuValid()
        if (data.prop !== "")
            mcuDriver[data.prop] = true
        compare(value(screen, data.label), data.text)
        verify(row(screen, "Motor Test").enabled)
    }

    function test_valueColours() {
        var screen = createScreen()
        setMcuValid()
        mcuDriver.faultStatusHallSensor = true
        verify(Qt.colorEqual(findChild(row(screen, "Hall Sensor"), "value").color, Style.colorZyrConfirmRed))
        verify(Qt.colorEqual(findChild(row(screen, "Current Sensor"), "value").color, Style.colorZyrConfirmGreen))
        verify(Qt.colorEqual(findChild(row(screen, "Hopper"), "value").color, Style.colorZyrTextWhite))
    }

    function test_temperatures_data() {
        return [
            { tag: "plausible at 10", ntc: 31, motor: 41, unit: 0, ntcText: "31 °C", plausible: "OK" },
            { tag: "implausible at 11", ntc: 31, motor: 42, unit: 0, ntcText: "31 °C", plausible: "Fault" },
            { tag: "motor cooler", ntc: 42, motor: 31, unit: 0, ntcText: "42 °C", plausible: "Fault" },
            { tag: "fahrenheit", ntc: 25, motor: 25, unit: 1, ntcText: "77 °F", plausible: "OK" },
            { tag: "fahrenheit rounds", ntc: 31, motor: 31, unit: 1, ntcText: "88 °F", plausible: "OK" }
        ]
    }

    function test_temperatures(data) {
        var screen = createScreen()
        settingsSerializer.tempUnit = data.unit
        ntcTempDriver.currentTemp = data.ntc
        mcuDriver.motorTempValid = true
        mcuDriver.motorTemp = data.motor
        compare(value(screen, "NTC Temperature"), data.ntcText)
        compare(value(screen, "Temp. Plausible"), data.plausible)
        ntcTempDriver.currentTempValid = false
        compare(value(screen, "NTC Temperature"), "N/A")
        compare(value(screen, "Temp. Plausible"), "N/A")
    }

    function test_ddd() {
        var screen = createScreen()
        compare(value(screen, "Current Value"), "312 µm")
        dddCouple.failed = true
        compare(value(screen, "Current Value"), "Fault")
        verify(Qt.colorEqual(findChild(row(screen, "Current Value"), "value").color, Style.colorZyrConfirmRed))
        press(screen, "DDD Calibration")
        compare(buttonText(screen, "DDD Calibration"), "Calibrate")
        fakeContext.calls = []
        dddCouple.failed = false
        press(screen, "DDD Calibration")
        compare(fakeContext.calls, ["calibrateDdd"])
        compare(buttonText(screen, "DDD Calibration"), "Calibrated")
        tryCompare(row(screen, "DDD Calibration"), "buttonText", "Calibrate", 3000)
    }

    function test_buttons() {
        var screen = createScreen()
        setMcuValid()
        press(screen, "Motor Test")
        compare(buttonText(screen, "Motor Test"), "Stop")
        press(screen, "Motor Test")
        compare(buttonText(screen, "Motor Test"), "Start")
        press(screen, "AGSA")
        compare(agsaLongDurationTest.loggingEnabled, false)
        compare(agsaLongDurationTest.manualStartDddValue, 0)
        compare(agsaLongDurationTest.manualStopDddValue, 800)
        compare(agsaLongDurationTest.manualCyclesNum, 1)
        compare(buttonText(screen, "AGSA"), "Stop Test")
        press(screen, "AGSA")
        compare(fakeContext.calls, ["startGrind", "stopGrind true", "startManualTest", "userStopTest"])

    }

    // The rows tell the light as the board was told, whatever duty is asked for: a duty of
    // 200 that was never sent reads "Off", and the first press lights it.
    function test_lights_data() {
        return [
            { tag: "start/stop LED", row: "Start/Stop LED", driver: "startStopLightDriver", duty: "startStopDutyCycle",
              startsOn: true, onDuty: 100 },
            { tag: "nozzle light", row: "Nozzle Light", driver: "spotLightDriver", duty: "spotLightDutyCycle",
              startsOn: false, onDuty: 200 }
        ]
    }

    function test_lights(data) {
        var screen = createScreen()
        var driver = fakeContext[data.driver]
        var button = "Test " + data.row
        var text = function(on) { return on ? "On" : "Off" }
        var action = function(on) { return on ? "Turn Off" : "Turn On" }
        compare(value(screen, data.row), text(data.startsOn))
        compare(buttonText(screen, button), action(data.startsOn))
        for (var i = 1; i <= 2; ++i) {
            var on = i % 2 ? !data.startsOn : data.startsOn
            press(screen, button)
            compare(driver.lightOn, on)
            compare(driver[data.duty], on ? data.onDuty : 0)
            compare(value(screen, data.row), text(on))
            compare(buttonText(screen, button), action(on))
        }
        // A duty asked for elsewhere that the board has not taken leaves the row as it is.
        driver.lightOn = false
        compare(value(screen, data.row), "Off")
        compare(buttonText(screen, button), "Turn On")
    }

    // Whatever was started here stops when the screen goes, in this order.
    function test_leavingStopsEverything() {
        var screen = createScreen()
        verify(mainStatemachine.systemSetupOpen)
        setMcuValid()
        press(screen, "Motor Test")
        press(screen, "AGSA")
        press(screen, "Test Start/Stop LED")
        press(screen, "Test Nozzle Light")
        pduDcHallMotorDriver.running = true
        startStopLightDriver.controlledDutyCycle = 200
        fakeContext.calls = []
        screen.visible = false
        verify(!mainStatemachine.systemSetupOpen)
        compare(fakeContext.calls, ["userStopTest", "stopGrind true", "stopMotor"])
        compare(startStopLightDriver.startStopDutyCycle, 200)
        compare(spotLightDriver.spotLightDutyCycle, 0)
        screen.visible = true
        verify(mainStatemachine.systemSetupOpen)
    }

    function test_destroyedWhileOpenStops() {
        var screen = createScreen()
        fakeContext.calls = []
        screen.parent.active = false
        verify(!mainStatemachine.systemSetupOpen)
        compare(fakeContext.calls, ["stopGrind true"])
    }

    function test_confirmation() {
        settingsSerializer.systemSetupDone = false
        var screen = createScreen()
        var finished = createTemporaryQmlObject("import QtTest 1.2; SignalSpy { signalName: \"finished\" }", idMain)
        finished.target = screen
        var list = findChild(screen, "list")
        tryVerify(function() { return findChild(screen, "confirmSetup") !== null })
        var confirm = findChild(screen, "confirmSetup")
        tryVerify(function() { return list.contentHeight > confirm.mapToItem(list.contentItem, 0, 0).y })
        list.contentY = list.contentHeight - list.height
        // A short press does nothing.
        mouseClick(confirm)
        verify(!settingsSerializer.systemSetupDone)
        compare(finished.count, 0)
        confirmSystemSetup(screen)
        compare(finished.count, 1)
        compare(fakeContext.calls, ["confirmSystemSetup"])
        // Stays while it is shown; gone when opened again.
        verify(findChild(screen, "confirmSetup") !== null)
        var again = createScreen()
        compare(findChild(again, "confirmSetup"), null)
    }

    // At the list's end a finger put on Confirm and dragged up over about a second is a swipe
    // of the list, not a hold: nothing is confirmed, and the fill empties as the finger goes.
    function test_confirmDraggedByTheListDoesNotConfirm() {
        settingsSerializer.systemSetupDone = false
        var screen = createScreen()
        var finished = createTemporaryQmlObject("import QtTest 1.2; SignalSpy { signalName: \"finished\" }", idMain)
        finished.target = screen
        var list = findChild(screen, "list")
        tryVerify(function() { return findChild(screen, "confirmSetup") !== null })
        var confirm = findChild(screen, "confirmSetup")
        tryVerify(function() { return list.contentHeight > confirm.mapToItem(list.contentItem, 0, 0).y })
        list.contentY = list.contentHeight - list.height
        var fill = findChild(screen, "confirmLongPress")
        var start = confirm.mapToItem(idMain, confirm.width / 2, confirm.height / 2)
        mousePress(idMain, start.x, start.y)
        for (var i = 1; i <= 10; ++i)
            mouseMove(idMain, start.x, start.y - 17 * i, 100)
        compare(fill.progress, 0)
        wait(800)
        compare(finished.count, 0)
        mouseRelease(idMain, start.x, start.y - 170)
        compare(finished.count, 0)
        verify(!settingsSerializer.systemSetupDone)
        compare(fakeContext.calls.indexOf("confirmSystemSetup"), -1)
        compare(fill.progress, 0)
    }
}
