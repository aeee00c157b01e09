import QtQuick 2.15
import QtTest 1.2
import "qrc:/QmlComponents/CommonItems"
import "../helpers"

ZyrTestCase {
    id: idMain
    name: "LongPress"
    width: 480
    height: 360

    Component {
        id: idAreaComponent
        Rectangle {
            width: 200
            height: 100
            color: "grey"
            property alias animation: idAnimation
            LongPressAnimation { id: idAnimation }
        }
    }

    SignalSpy { id: idStarted; signalName: "started" }
    SignalSpy { id: idSimple; signalName: "simplePressed" }
    SignalSpy { id: idLong; signalName: "longPressed" }

    function makeArea(properties) {
        var area = createTemporaryObject(idAreaComponent, idMain, properties || {})
        idStarted.clear()
        idSimple.clear()
        idLong.clear()
        idStarted.target = area.animation
        idSimple.target = area.animation
        idLong.target = area.animation
        return area
    }

    function test_shortTapIsSimplePress() {
        var area = makeArea()
        mousePress(area, 50, 40)
        compare(idStarted.count, 1)
        compare(area.animation.mouseX, 50)
        compare(area.animation.mouseY, 40)
        mouseRelease(area, 50, 40)
        compare(idSimple.count, 1)
        compare(idLong.count, 0)
        compare(area.animation.progress, 0)
        verify(!area.animation.layerEnabled)
    }

    function test_holdingIsLongPress() {
        var area = makeArea()
        var pressedAt = Date.now()
        mousePress(area, 100, 50)
        // The fill stays empty for its delay, then rises.
        tryVerify(function() { return area.animation.progress > 0 }, 1000)
        verify(Date.now() - pressedAt >= 190, "fill before its delay")
        verify(area.animation.layerEnabled)
        tryCompare(idLong, "count", 1, 2000)
        verify(Date.now() - pressedAt >= 690, "long press before 700 ms")
        compare(idSimple.count, 0)
        mouseRelease(area, 100, 50)
        compare(idSimple.count, 0)
        compare(idLong.count, 1)
        compare(area.animation.progress, 0)
    }

    function test_longPressOnlyDrainsAsHint() {
        var area = makeArea()
        area.animation.longPressOnly = true
        mousePress(area, 100, 50)
        tryVerify(function() { return area.animation.progress > 0.2 }, 1000)
        mouseRelease(area, 100, 50)
        compare(idSimple.count, 1)
        compare(idLong.count, 0)
        // The hint starts full and drains to empty.
        verify(area.animation.progress > 0.9)
        tryCompare(area.animation, "progress", 0, 1000)
    }

    function test_disablingResetsTheFill_data() {
        return [ { tag: "disabled", property: "enabled" }, { tag: "hidden", property: "visible" } ]
    }

    function test_disablingResetsTheFill(data) {
        var area = makeArea()
        mousePress(area, 100, 50)
        tryVerify(function() { return area.animation.progress > 0 }, 1000)
        area.animation[data.property] = false
        compare(area.animation.progress, 0)
        verify(!area.animation.running)
        compare(idLong.count, 0)
        mouseRelease(area, 100, 50)
        compare(idSimple.count, 0)
    }

    function test_startAndStopFromCode() {
        var area = makeArea()
        area.animation.start()
        compare(idStarted.count, 1)
        tryCompare(idLong, "count", 1, 2000)
        area.animation.stop()
        compare(area.animation.progress, 0)
    }
}
