import QtQuick 2.15
import QtTest 1.2
import ZyrQmlApi 1.0
import "../helpers"

ZyrTestCase {
    id: idMain
    name: "PurgeMode"
    width: 480
    height: 360
    when: windowShown

    property int fineAdjustmentRequests: 0
    function showAgsaFineAdjustment() { ++fineAdjustmentRequests }

    Component {
        id: idScreenComponent
        Item {
            width: 480
            height: 360
            property alias screen: idLoader.item
            Loader {
                id: idLoader
                anchors.fill: parent
                source: "qrc:/QmlComponents/Modes/PurgeMode.qml"
            }
        }
    }

    function createScreen() {
        var holder = createTemporaryObject(idScreenComponent, idMain)
        verify(holder.screen !== null, "screen failed to load")
        return holder.screen
    }

    function child(item, name) {
        var found = findChild(item, name)
        verify(found !== null, "no child " + name)
        return found
    }

    function test_state_data() {
        return [
            { tag: "Required", state: 1, title: "Possible AGSA Blockage", cancel: true, confirm: "Purge Before",
              strip: false, confirmCall: "", stateAfter: 2 },
            { tag: "Confirmed", state: 2, title: "Purge", cancel: true, confirm: "Start",
              strip: true, confirmCall: "startGrind", stateAfter: 2 },
            { tag: "Running", state: 3, title: "Purge Running", cancel: false, confirm: "Stop",
              strip: true, confirmCall: "finishPurgeMode", stateAfter: 3 }
        ]
    }

    // Titles, actions and the strip per purge state; the confirm action moves the purge on.
    function test_state(data) {
        var screen = createScreen()
        agsaMotionScheduler.agsaPurgeState = data.state
        compare(child(screen, "purgeTitle").text, data.title)
        compare(child(screen, "purgeCancel").visible, data.cancel)
        compare(child(screen, "purgeConfirm").text, data.confirm)
        compare(child(screen, "purgeStrip").visible, data.strip)
        mouseClick(child(screen, "purgeConfirm"))
        compare(fakeContext.calls, data.confirmCall === "" ? [] : [data.confirmCall])
        compare(agsaMotionScheduler.agsaPurgeState, data.stateAfter)
    }

    // Cancelling ends the purge without a burr move.
    function test_cancel() {
        var screen = createScreen()
        agsaMotionScheduler.agsaPurgeState = 1
        mouseClick(child(screen, "purgeCancel"))
        compare(fakeContext.calls, ["finishPurgeMode"])
    }

    // The purge target is the strip's target; Idle leaves the last texts.
    function test_stripTargetAndIdle() {
        var screen = createScreen()
        agsaMotionScheduler.agsaPurgeState = 3
        var strip = child(screen, "purgeStrip")
        compare(strip.currentGrindingSize, 150)
        verify(strip.showCurrentDdd)
        agsaMotionScheduler.agsaPurgeState = 0
        compare(child(screen, "purgeTitle").text, "Purge Running")
    }

    function test_stripTakesNoTaps_data() {
        return [
            { tag: "target, confirmed", state: 2, x: 100 },
            { tag: "measured value, confirmed", state: 2, x: 380 },
            { tag: "target, running", state: 3, x: 100 },
            { tag: "measured value, running", state: 3, x: 380 }
        ]
    }

    // The purge keeps its target: a tap on the strip neither re-targets the AGSA nor opens
    // the fine adjustment under the purge screen.
    function test_stripTakesNoTaps(data) {
        var screen = createScreen()
        fineAdjustmentRequests = 0
        settingsSerializer.agsaEnabled = true
        dddCouple.dddValue = 400
        agsaMotionScheduler.agsaPurgeState = data.state
        var strip = child(screen, "purgeStrip")
        compare(strip.currentGrindingSize, 150)
        mouseClick(strip, data.x, 36)
        compare(fakeContext.calls, [])
        compare(fineAdjustmentRequests, 0)
        compare(agsaMotionScheduler.agsaPurgeState, data.state)
    }
}
