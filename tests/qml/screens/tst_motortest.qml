import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"

ZyrTestCase {
    id: idMain
    name: "MotorTestScreen"
    width: 480
    height: 360

    Component {
        id: idScreenComponent
        Loader {
            width: 480
            height: 360
            source: "qrc:/QmlComponents/Modes/SettingsMode/MotorTestScreen.qml"
        }
    }

    function initTest() {
        settingsMenuContentFactory.menuTitle = "SERVICE"
    }

    function createScreen() {
        var loader = createTemporaryObject(idScreenComponent, idMain)
        verify(loader.status === Loader.Ready, "screen failed to load")
        return loader.item
    }

    // The list makes the rows it shows.
    function row(screen, name) {
        var list = findChild(screen, "list")
        var index = screen.pageRows[screen.page].indexOf(name)
        verify(index >= 0, "no row " + name)
        list.positionViewAtIndex(index, ListView.Contain)
        var item = list.itemAtIndex(index)
        verify(item !== null)
        return item
    }

    function click(screen, name) {
        mouseClick(row(screen, name))
    }

    function test_testModeWhileTheScreenExists() {
        var screen = createScreen()
        verify(agsaControl.testMode)
        screen.parent.active = false
        verify(!agsaControl.testMode)
    }

    function test_longTestRunningLocksStepperAndStart() {
        agsaLongDurationTest.running = true
        var screen = createScreen()
        verify(!row(screen, "AGSA Stepper").rowEnabled)
        click(screen, "AGSA Stepper")
        compare(screen.page, "")
        var pages = ["AGSA Long Test", "AGSA Stress Test", "AGSA Steps Test"]
        for (var i = 0; i < pages.length; ++i) {
            click(screen, pages[i])
            verify(!row(screen, "Start").rowEnabled, pages[i])
            verify(row(screen, "Stop").rowEnabled, pages[i])
            mouseClick(findChild(screen, "buttonPrevious"))
        }
    }

    function test_stepperRows_data() {
        return [
            { tag: "idle", valid: true, running: false, move: true, stop: false },
            { tag: "running", valid: true, running: true, move: false, stop: true },
            { tag: "not valid", valid: false, running: false, move: false, stop: false }
        ]
    }

    function test_stepperRows(data) {
        agsaStepperMotorDriver.valid = data.valid
        agsaStepperMotorDriver.running = data.running
        var screen = createScreen()
        click(screen, "AGSA Stepper")
        compare(row(screen, "Move Steps").rowEnabled, data.move)
        compare(row(screen, "Stop").rowEnabled, data.stop)
        compare(row(screen, "Frequency").rowEnabled, !data.running)
    }

    function test_moveSteps() {
        var screen = createScreen()
        click(screen, "AGSA Stepper")
        compare(row(screen, "Frequency").valueText, "10kHz")
        click(screen, "Move Steps")
        compare(agsaControl.startFrequency, 10000)
        compare(fakeContext.calls, ["moveSteps 1000 10000 10000 true false"])
    }

    function test_progress_data() {
        return [
            { tag: "no cycles", cycles: 0, done: 0, text: "0%" },
            { tag: "rounded up", cycles: 3, done: 1, text: "34%" },
            { tag: "done", cycles: 100, done: 100, text: "100%" }
        ]
    }

    function test_progress(data) {
        agsaLongDurationTest.manualCyclesNum = data.cycles
        agsaLongDurationTest.stepCycle = data.done
        var screen = createScreen()
        click(screen, "AGSA Long Test")
        compare(row(screen, "Progress").valueText, data.text)
    }

    function test_startLongTestLogs() {
        agsaLongDurationTest.loggingEnabled = false
        var screen = createScreen()
        click(screen, "AGSA Long Test")
        click(screen, "Start")
        verify(agsaLongDurationTest.loggingEnabled)
        compare(fakeContext.calls, ["startManualTest"])
    }

    // A slider on a page keeps the title saved when the page opened.
    function test_cyclesSliderAndNavigation() {
        var screen = createScreen()
        click(screen, "AGSA Long Test")
        verify(!settingsMenuContentFactory.navAvailable)
        verify(!settingsMenuContentFactory.buttonPreviousVisible)
        compare(settingsMenuContentFactory.menuTitle, "")
        click(screen, "Cycles Number")
        verify(findChild(screen, "sliderPage").visible)
        mouseClick(findChild(screen, "sliderPrevious"))
        verify(!findChild(screen, "sliderPage").visible)
        compare(agsaLongDurationTest.manualCyclesNum, 100)
        click(screen, "Cycles Number")
        compare(screen.slider, "Cycles Number")
        // The slider moves two steps up, then OK stores, writes and saves.
        var sliderItem = findChild(screen, "slider")
        compare(sliderItem.currentValueX100, 10000)
        sliderItem.stepUp()
        sliderItem.stepUp()
        mouseClick(findChild(screen, "sliderOk"))
        compare(agsaLongDurationTest.manualCyclesNum, 300)
        compare(row(screen, "Cycles Number").valueText, "300")
        compare(settingsSerializer.saveCount, 1)
        mouseClick(findChild(screen, "buttonPrevious"))
        compare(settingsMenuContentFactory.menuTitle, "SERVICE")
        verify(settingsMenuContentFactory.navAvailable)
        verify(settingsMenuContentFactory.buttonPreviousVisible)
    }

    function test_moveToDddLive_data() {
        return [
            { tag: "live", live: true, calls: ["moveToDddValue 313"] },
            { tag: "not live", live: false, calls: ["moveStepsToDddValue 313"] }
        ]
    }

    // Live: releasing the slider moves, OK does not move again.
    function test_moveToDddLive(data) {
        agsaControl.testLiveMode = data.live
        var screen = createScreen()
        click(screen, "AGSA Stepper")
        click(screen, "Move to DDD")
        var sliderItem = findChild(screen, "slider")
        compare(sliderItem.currentValueX100, 31200)
        sliderItem.stepUp()
        sliderItem.released()
        mouseClick(findChild(screen, "sliderOk"))
        compare(fakeContext.calls, data.calls)
        compare(screen.targetDdd, 313)
        compare(settingsSerializer.saveCount, 0)
    }

    // Standby, a mode change or leaving: nothing keeps running.
    function test_leavingStopsTheTests() {
        var screen = createScreen()
        click(screen, "AGSA Long Test")
        click(screen, "Start")
        agsaControl.running = true
        fakeContext.calls = []
        screen.visible = false
        compare(fakeContext.calls, ["userStopTest", "stopAgsaControl"])
        screen.visible = true
        screen.parent.active = false
        compare(settingsMenuContentFactory.menuTitle, "SERVICE")
        verify(settingsMenuContentFactory.navAvailable)
    }
}
