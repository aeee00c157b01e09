import QtQuick 2.15
import QtTest 1.2
import "qrc:/QmlComponents/CommonItems"
import "../helpers"

// Holds timed under a real window, where the animation clock steps a frame interval per frame
// and runs ahead of the wall clock while frames come faster than the display refreshes. A hold
// counts by the wall clock: no long press before its duration, one after it. The bounds come
// from the wall-clock times around the synthetic press and release, so a stalled machine can
// only make a hold longer than planned; such a hold proves nothing and is tried again.
ZyrTestCase {
    id: idMain
    name: "HoldTiming"
    width: 480
    height: 360

    Component {
        id: idAreaComponent
        Rectangle {
            width: 200
            height: 100
            color: "grey"
            readonly property alias animation: idAnimation
            property Item pressArea: null
            LongPressAnimation { id: idAnimation }
        }
    }

    Component {
        id: idConfirmComponent
        Loader {
            width: 480
            height: 360
            source: "qrc:/QmlComponents/Modes/SettingsMode/ConfirmScreen.qml"
            readonly property var animation: item ? item.confirmAnimation : null
            property Item pressArea: null
        }
    }

    SignalSpy { id: idSimple; signalName: "simplePressed" }
    SignalSpy { id: idLong; signalName: "longPressed" }

    // Wall-clock times of the long presses of the item under test.
    property var longPressedAt: []

    function holdData() {
        return [
            { tag: "long press", component: idAreaComponent, area: "", duration: 700, early: 560, late: 850 },
            { tag: "confirm screen", component: idConfirmComponent, area: "confirmArea", duration: 1500,
              early: 1200, late: 1800 }
        ]
    }

    // The item under test, with the animation that times its hold and the area to press.
    function makeItem(data) {
        var item = createTemporaryObject(data.component, idMain)
        verify(item.animation !== null, "no long press")
        item.pressArea = data.area === "" ? item : findChild(item, data.area)
        verify(item.pressArea !== null, "nothing to press")
        compare(item.animation.duration, data.duration)
        idSimple.clear()
        idLong.clear()
        idSimple.target = item.animation
        idLong.target = item.animation
        var times = []
        longPressedAt = times
        item.animation.longPressed.connect(function() { times.push(Date.now()) })
        return item
    }

    // Presses the item, keeps the finger down for at least ms by the wall clock and lifts it.
    // The hold the item saw lasted at least "shortest" and at most "longest" ms.
    function hold(item, ms) {
        var area = item.pressArea
        var x = area.width / 2
        var y = area.height / 2
        var beforePress = Date.now()
        mousePress(area, x, y)
        var afterPress = Date.now()
        while (Date.now() - afterPress < ms)
            wait(ms - (Date.now() - afterPress))
        var beforeRelease = Date.now()
        mouseRelease(area, x, y)
        return { pressedAt: beforePress, shortest: beforeRelease - afterPress, longest: Date.now() - beforePress }
    }

    function test_releasedEarlyIsNoLongPress_data() {
        return holdData()
    }

    function test_releasedEarlyIsNoLongPress(data) {
        for (var attempt = 0; attempt < 5; ++attempt) {
            var item = makeItem(data)
            var held = hold(item, data.early)
            if (held.longest >= data.duration) {
                console.info("the machine stalled: a hold of", data.early, "ms lasted up to", held.longest, "ms")
                continue
            }
            compare(idLong.count, 0, "long press after a hold of at most " + held.longest + " ms")
            compare(idSimple.count, 1)
            // Nor does one come late.
            while (Date.now() - held.pressedAt < data.duration + 300)
                wait(50)
            compare(idLong.count, 0, "long press after the release")
            return
        }
        fail("every hold overran " + data.duration + " ms")
    }

    function test_releasedLateIsLongPress_data() {
        return holdData()
    }

    function test_releasedLateIsLongPress(data) {
        var item = makeItem(data)
        var held = hold(item, data.late)
        verify(held.shortest >= data.late)
        compare(idLong.count, 1)
        compare(idSimple.count, 0)
        verify(longPressedAt[0] - held.pressedAt >= data.duration,
               "long press after " + (longPressedAt[0] - held.pressedAt) + " ms")
    }

    function test_holdingFiresAfterItsDuration_data() {
        return holdData()
    }

    function test_holdingFiresAfterItsDuration(data) {
        var item = makeItem(data)
        var area = item.pressArea
        var pressedAt = Date.now()
        mousePress(area, area.width / 2, area.height / 2)
        tryCompare(idLong, "count", 1, data.duration + 5000)
        var firedAfter = longPressedAt[0] - pressedAt
        verify(firedAfter >= data.duration, "long press after " + firedAfter + " ms")
        mouseRelease(area, area.width / 2, area.height / 2)
        compare(idLong.count, 1)
        compare(idSimple.count, 0)
    }
}
