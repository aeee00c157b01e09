import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"
import "qrc:/QmlComponents/Style"

ZyrTestCase {
    id: idMain
    name: "DiskUsageScreen"
    width: 480
    height: 360
    when: windowShown

    Component {
        id: idScreenComponent
        Loader {
            width: 480
            height: 360
            source: "qrc:/QmlComponents/Modes/SettingsMode/DiskUsageScreen.qml"
        }
    }

    function createScreen() {
        var loader = createTemporaryObject(idScreenComponent, idMain)
        verify(loader.status === Loader.Ready, "screen failed to load")
        return loader.item
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no child " + name)
        return found
    }

    // Counter in 1/100 s; hours begun count as used.
    function test_hours_data() {
        return [
            { tag: "13 h of 120", counter: 4680000, max: 120, used: "13 h", rest: "-107 h", bar: 13 / 120 },
            { tag: "begun hour counts", counter: 4320001, max: 120, used: "13 h", rest: "-107 h", bar: 13 / 120 },
            { tag: "exactly the lifetime", counter: 43200000, max: 120, used: "120 h", rest: "0 h", bar: 1.0 },
            { tag: "lifetime exceeded", counter: 45000000, max: 120, used: "125 h", rest: "+5 h", bar: 125 / 120 },
            { tag: "nothing ground", counter: 0, max: 120, used: "0 h", rest: "-120 h", bar: 0 },
            { tag: "failed read", counter: -1, max: 120, used: "0 h", rest: "-120 h", bar: 0 },
            { tag: "other lifetime", counter: 360000, max: 50, used: "1 h", rest: "-49 h", bar: 1 / 50 }
        ]
    }

    function test_hours(data) {
        diskUsageTime.counter = data.counter
        diskUsageTime.maxDiscUsageTimeHours = data.max
        var screen = createScreen()
        compare(child(screen, "usedText").text, data.used)
        compare(child(screen, "remainderText").text, data.rest)
        var bar = child(screen, "bar")
        fuzzyCompare(bar.currentPercentage, data.bar, 1e-9)
        compare(bar.criticalLowPercentage, 0.0)
        compare(bar.criticalHighPercentage, 0.8)
        compare(bar.width, 350)
    }

    function test_resetRefusedWithoutRole() {
        diskUsageTime.counter = 4680000
        settingsSerializer.currentLoggedInUserRole = SettingsSerializer.NoRole
        var screen = createScreen()
        var text = child(screen, "resetText")
        compare(text.text, "Reset")
        compare(String(text.color), String(Style.colorZyrTextGrey))
        mouseClick(child(screen, "resetButton"))
        verify(!screen.confirmVisible)
        // Even a direct request does nothing.
        screen.requestReset()
        verify(!screen.confirmVisible)
        compare(diskUsageTime.resetCount, 0)
        compare(child(screen, "usedText").text, "13 h")
    }

    function test_resetByRole_data() {
        return [
            { tag: "store owner", role: SettingsSerializer.StoreOwner },
            { tag: "technician", role: SettingsSerializer.Technician }
        ]
    }

    function test_resetByRole(data) {
        diskUsageTime.counter = 4680000
        settingsSerializer.currentLoggedInUserRole = data.role
        var screen = createScreen()
        compare(String(child(screen, "resetText").color), String(Style.colorZyrTextWhite))
        mouseClick(child(screen, "resetButton"))
        verify(screen.confirmVisible)
        var confirm = child(screen, "confirmReset")
        compare(confirm.text, "Do you want\nto reset the\ndisc usage time?")
        compare(confirm.confirmText, "Reset")
        mouseClick(child(confirm, "confirmArea"))
        verify(!screen.confirmVisible)
        compare(diskUsageTime.resetCount, 1)
        compare(child(screen, "usedText").text, "0 h")
        compare(child(screen, "remainderText").text, "-120 h")
    }

    function test_resetCancelled() {
        diskUsageTime.counter = 4680000
        settingsSerializer.currentLoggedInUserRole = SettingsSerializer.Technician
        var screen = createScreen()
        mouseClick(child(screen, "resetButton"))
        mouseClick(child(child(screen, "confirmReset"), "cancelArea"))
        verify(!screen.confirmVisible)
        compare(diskUsageTime.resetCount, 0)
        compare(child(screen, "usedText").text, "13 h")
    }

    // An automatic logout while the question is open: the confirmation does nothing.
    function test_roleLostWhileAsking() {
        diskUsageTime.counter = 4680000
        settingsSerializer.currentLoggedInUserRole = SettingsSerializer.StoreOwner
        var screen = createScreen()
        mouseClick(child(screen, "resetButton"))
        verify(screen.confirmVisible)
        settingsSerializer.currentLoggedInUserRole = SettingsSerializer.NoRole
        mouseClick(child(child(screen, "confirmReset"), "confirmArea"))
        compare(diskUsageTime.resetCount, 0)
        compare(String(child(screen, "resetText").color), String(Style.colorZyrTextGrey))
    }
}
