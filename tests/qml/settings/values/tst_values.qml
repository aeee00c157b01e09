import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../../helpers"

// The value screens: the slider, the minute and second wheels and the one-of-n choice, on
// the real store and database; what they store is read back from the settings file.
SettingsCase {
    id: idMain
    name: "SettingsValues"


    function tapPlus(slider) {
        mouseClick(part(slider, "bar"), 460, 100)
    }

    function tapMinus(slider) {
        mouseClick(part(slider, "bar"), 20, 100)
    }

    // Holds the bar until it follows the finger, then moves to x.
    function dragTo(slider, x) {
        var bar = part(slider, "bar")
        mousePress(bar, 240, 100)
        tryCompare(slider, "dragging", true)
        mouseMove(bar, x, 100)
        mouseRelease(bar, x, 100)
    }

    // Brightness 7: "+" three times stops at 10, the display follows at once, close takes the
    // stored level back to the display.
    function test_brightnessPreviewAndClose() {
        settingsSerializer.displayBrightness = 7
        var stored = settingsFixture.backlight()
        var inFile = settingsFixture.fileValue("displayBrightness")
        open("CUSTOMIZE", ["Brightness"])
        var slider = screen()
        compare(slider.currentValueX100, 700)
        compare(slider.minValue, displayController.minBrightness)
        compare(slider.maxValue, displayController.maxBrightness)
        for (var i = 0; i < 3; ++i)
            tapPlus(slider)
        compare(slider.currentValueX100, 1000)
        compare(part(slider, "valueText").text, "10")
        compare(displayController.brightness, 10)
        verify(settingsFixture.backlight() !== stored)
        tapPlus(slider)
        compare(slider.currentValueX100, 1000)
        tapClose()
        compare(displayController.brightness, 7)
        compare(settingsFixture.backlight(), stored)
        compare(settingsFixture.fileValue("displayBrightness"), inFile)
    }

    // OK stores the level, saves it and records the change.
    function test_brightnessOk() {
        settingsSerializer.displayBrightness = 7
        var events = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_CHANGE_BRIGHTNESS).length
        open("CUSTOMIZE", ["Brightness"])
        tapMinus(screen())
        tapMinus(screen())
        tapOk()
        compare(state(), SettingsStatemachine.SETTING_CUSTOMIZE)
        compare(settingsSerializer.displayBrightness, 5)
        compare(settingsFixture.fileValue("displayBrightness"), 5)
        compare(displayController.brightness, 5)
        var list = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_CHANGE_BRIGHTNESS)
        compare(list.length, events + 1)
        compare(list[list.length - 1], "7->5")
    }

    // Standby takes the screen away: the preview ends with it.
    function test_brightnessPreviewEndsWithTheScreen() {
        settingsSerializer.displayBrightness = 4
        open("CUSTOMIZE", ["Brightness"])
        tapPlus(screen())
        compare(displayController.brightness, 5)
        mainStatemachine.zyrMainstate = ZyrMainstateEnum.ZYR_STANDBY
        compare(state(), SettingsStatemachine.SETTING_MAIN)
        tryCompare(displayController, "brightness", 4)
    }

    function test_dragClamps_data() {
        return [
            { tag: "far left", x: -40, value: 50 },
            { tag: "far right", x: 520, value: 200 },
            { tag: "middle", x: 240, value: 120 }
        ]
    }

    // The blockage threshold moves in steps of 10 µm between 50 and 200.
    function test_dragClamps(data) {
        loginAs(SettingsSerializer.StoreOwner)
        open("CUSTOMIZE", ["AGSA Possible Block.", "Warning Thold."])
        var slider = screen()
        compare(slider.minValue, 50)
        compare(slider.maxValue, 200)
        compare(slider.step, 10)
        dragTo(slider, data.x)
        compare(slider.currentValueX100, data.value * 100)
        compare(part(slider, "valueText").text, data.value + " µm")
        tapOk()
        compare(settingsFixture.fileValue("agsaPossibleBlockageWarningThreshold"), data.value)
    }

    // A dragged value lands on the step grid counted from 0: 100, 150, 200 ...
    function test_dragGridFromZero() {
        loginAs(SettingsSerializer.Technician)
        tapTile("SERVICE")
        verify(settingsStateMachine.navigateToMenu(SettingsStatemachine.SETTING_SERVICE_MCU_CONFIG))
        verify(settingsStateMachine.navigateToMenu(SettingsStatemachine.SETTING_SERVICE_MCU_CONFIG_ACCELERATION_TIME))
        var slider = screen()
        compare(slider.minValue, settingsSerializer.minMcuAccelerationTime)
        compare(slider.step, 50)
        var x = Math.floor(480 * (175 - slider.minValue) / (slider.maxValue - slider.minValue))
        dragTo(slider, x)
        compare(slider.currentValueX100 % 5000, 0)
        verify(slider.currentValueX100 <= 17500)
        verify(slider.currentValueX100 >= 12500)
        var old = settingsSerializer.mcuAccelerationTime
        idMcuConfigSpy.clear()
        tapOk()
        compare(idMcuConfigSpy.count, 1)
        compare(settingsFixture.fileValue("mcuAccelerationTime"), slider.currentValueX100 / 100)
        var list = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_CHANGE_MCU_ACCELERATION_TIME)
        compare(list[list.length - 1], old + "->" + slider.currentValueX100 / 100)
    }

    SignalSpy {
        id: idMcuConfigSpy
        target: settingsSerializer
        signalName: "mcuConfigChanged"
    }

    // The previous button leaves the setting as it was.
    function test_previousDiscards() {
        loginAs(SettingsSerializer.StoreOwner)
        var before = settingsSerializer.tempThresValue
        open("CUSTOMIZE", ["Temperature", "Warning Thold."])
        verify(part(screen(), "valueText").text.indexOf("°C") > 0)
        tapPlus(screen())
        tapPrevious()
        compare(state(), SettingsStatemachine.SETTING_CUSTOMIZE_TEMP)
        compare(settingsSerializer.tempThresValue, before)
    }

    function test_wheels_data() {
        return [
            { tag: "standby untouched", row: "Standby Time", steps: 0, prop: "stdbyTimeIndex", key: "standbyTimeIndex",
              event: ZyrSqliteTypes.SqliteEventType_CHANGE_STANDBY_TIME },
            // An index outside the wheel is shown at its end and kept while the wheel is untouched.
            { tag: "standby outside the table untouched", row: "Standby Time", steps: 0, stored: 9,
              prop: "stdbyTimeIndex", key: "standbyTimeIndex", event: ZyrSqliteTypes.SqliteEventType_CHANGE_STANDBY_TIME },
            { tag: "agsa delay untouched", row: "AGSA Delay", steps: 0, prop: "agsaStartDelaySec", key: "agsaStartDelaySec",
              event: ZyrSqliteTypes.SqliteEventType_CHANGE_AGSA_DELAY },
            { tag: "standby one up", row: "Standby Time", steps: 1, prop: "stdbyTimeIndex", key: "standbyTimeIndex",
              event: ZyrSqliteTypes.SqliteEventType_CHANGE_STANDBY_TIME },
            { tag: "exit time wraps", row: "Settings Exit Time", steps: 7, prop: "settingsModeExitTimeIndex", key: "settingsModeExitTimeIndex",
              event: ZyrSqliteTypes.SqliteEventType_CHANGE_SETTINGS_MODE_EXIT_TIME },
            { tag: "agsa delay", row: "AGSA Delay", steps: 3, prop: "agsaStartDelaySec", key: "agsaStartDelaySec",
              event: ZyrSqliteTypes.SqliteEventType_CHANGE_AGSA_DELAY }
        ]
    }

    // OK stores the wheel's index, saves, records the value turned to and returns to the
    // list; an untouched wheel stores its start index again and records an empty context.
    function test_wheels(data) {
        loginAs(SettingsSerializer.StoreOwner)
        if (data.stored !== undefined)
            settingsSerializer[data.prop] = data.stored
        open("CUSTOMIZE", [data.row])
        var wheel = screen().wheel
        var start = wheel.currentIndex
        compare(start, settingsSerializer[data.prop])
        for (var i = 0; i < data.steps; ++i)
            stepWheel(part(wheel, "valueWheel"), true)
        var index = data.steps === 0 ? start : (start + data.steps) % wheel.values.length
        compare(wheel.currentIndex, index)
        var text = wheel.currentText
        compare(text, data.steps === 0 ? "" : String(wheel.values[index]) + part(wheel, "unit").text)
        mouseClick(part(screen(), "okButton"))
        compare(state(), SettingsStatemachine.SETTING_CUSTOMIZE)
        compare(settingsFixture.fileValue(data.key), index)
        var list = settingsFixture.events(data.event)
        compare(list[list.length - 1], text)
    }

    // Half a minute is the first index of the exit time.
    function test_exitTimeHalfMinute() {
        loginAs(SettingsSerializer.StoreOwner)
        open("CUSTOMIZE", ["Settings Exit Time"])
        var wheel = screen().wheel
        while (wheel.currentIndex !== 0)
            stepWheel(part(wheel, "valueWheel"), false)
        compare(wheel.currentText, "0.5min")
        mouseClick(part(screen(), "okButton"))
        compare(settingsFixture.fileValue("settingsModeExitTimeIndex"), 0)
        var list = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_CHANGE_SETTINGS_MODE_EXIT_TIME)
        compare(list[list.length - 1], "0.5min")
    }

    function test_minuteChoices_data() {
        return [
            { tag: "standby", row: "Standby Time", minutes: [3, 5, 10, 20, 30] },
            { tag: "exit time", row: "Settings Exit Time", minutes: [0.5, 1, 3, 5, 10, 20, 30] }
        ]
    }

    // The wheels offer the minutes of the store's time tables, index by index.
    function test_minuteChoices(data) {
        loginAs(SettingsSerializer.StoreOwner)
        open("CUSTOMIZE", [data.row])
        var wheel = screen().wheel
        compare(wheel.values.length, data.minutes.length)
        for (var i = 0; i < data.minutes.length; ++i)
            compare(wheel.values[i], data.minutes[i], "index " + i)
    }

    // Choosing is not storing: previous keeps Celsius, OK stores and records every time.
    function test_tempUnitChoice() {
        loginAs(SettingsSerializer.Technician)
        open("SYSTEM", ["Temp. Unit"])
        compare(screen().valueList, ["Celsius", "Fahrenheit"])
        compare(screen().indexOfChoosenValue, 0)
        mouseClick(screen(), 240, 80 + 96 + 48)
        compare(screen().indexOfChoosenValue, 1)
        tapPrevious()
        compare(settingsSerializer.tempUnit, SettingsSerializer.TEMPUNIT_CELSIUS)

        var events = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_CHANGE_TEMP_UNIT).length
        for (var round = 0; round < 2; ++round) {
            tapRow("Temp. Unit")
            mouseClick(screen(), 240, 80 + 96 + 48)
            tapOk()
            compare(settingsSerializer.tempUnit, SettingsSerializer.TEMPUNIT_FAHRENHEIT)
            compare(settingsFixture.fileValue("tempUnit"), 1)
            compare(rowItem("Temp. Unit").row.stringValue, "°F")
        }
        var list = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_CHANGE_TEMP_UNIT)
        compare(list.slice(events), ["Fahrenheit", "Fahrenheit"])
    }

    function test_startOfWeekChoice() {
        loginAs(SettingsSerializer.StoreOwner)
        open("SYSTEM", ["Start of Week"])
        compare(screen().valueList, ["Monday", "Sunday"])
        mouseClick(screen(), 240, 80 + 96 + 48)
        tapOk()
        verify(settingsSerializer.startOfWeekSun)
        compare(rowItem("Start of Week").row.stringValue, "SUN")
        var list = settingsFixture.events(ZyrSqliteTypes.SqliteEventType_CHANGE_START_OF_WEEK)
        compare(list[list.length - 1], "Sunday")
    }
}
