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

    // Rows of a list, each a long-press item; the list stops at its ends.
    Component {
        id: idListComponent
        ListView {
            width: 480
            height: 360
            boundsBehavior: Flickable.StopAtBounds
            model: 8
            delegate: Rectangle {
                objectName: "row" + index
                width: 480
                height: 96
                color: "grey"
                property alias animation: idRowAnimation
                LongPressAnimation { id: idRowAnimation }
            }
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
        // The fill stays empty for its delay, then rises; fill and long press count by the wall
        // clock.
        tryVerify(function() { return area.animation.progress > 0 }, 1000)
        verify(Date.now() - pressedAt >= 200, "fill before its delay")
        verify(area.animation.layerEnabled)
        tryCompare(idLong, "count", 1, 2000)
        verify(Date.now() - pressedAt >= 700, "long press before 700 ms")
        // The fill shows it complete.
        compare(area.animation.progress, 1)
        compare(idSimple.count, 0)
        mouseRelease(area, 100, 50)
        compare(idSimple.count, 0)
        compare(idLong.count, 1)
        compare(area.animation.progress, 0)
    }

    // A hold long enough that a stalled machine cannot end it while the test looks at its fill.
    function makeSlowArea() {
        var area = makeArea()
        area.animation.duration = 60000
        return area
    }

    function test_longPressOnlyDrainsAsHint() {
        var area = makeSlowArea()
        area.animation.longPressOnly = true
        mousePress(area, 100, 50)
        tryVerify(function() { return area.animation.progress > 0 }, 5000)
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
        var area = makeSlowArea()
        mousePress(area, 100, 50)
        tryVerify(function() { return area.animation.progress > 0 }, 5000)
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

    function watch(animation) {
        idStarted.clear()
        idSimple.clear()
        idLong.clear()
        idStarted.target = animation
        idSimple.target = animation
        idLong.target = animation
    }

    // Moves the pressed finger by (dx, dy) in steps over about a second, then holds it past
    // the long press: a long press would have fired by then.
    function dragSlowly(item, x, y, dx, dy) {
        for (var i = 1; i <= 10; ++i)
            mouseMove(item, x + dx * i / 10, y + dy * i / 10, 100)
        wait(800)
    }

    // A press that leaves its item, or that becomes the drag of a list, is cancelled: the fill
    // empties at once and neither the long press nor the tap is reported. Where the list can
    // move it takes the press itself; at its end it cannot, and the drag still is no press.
    function test_draggedPressIsCancelled_data() {
        return [
            { tag: "out of a lone item", list: false, atEnd: false, dx: 0, dy: -170 },
            { tag: "list row, list at its end", list: true, atEnd: true, dx: 0, dy: -40 },
            { tag: "list row, list at its start", list: true, atEnd: false, dx: 0, dy: 40 },
            { tag: "list row, list scrolls", list: true, atEnd: false, dx: 0, dy: -170 }
        ]
    }

    function test_draggedPressIsCancelled(data) {
        var item
        if (data.list) {
            var list = createTemporaryObject(idListComponent, idMain)
            if (data.atEnd)
                list.positionViewAtEnd()
            // A row wholly on the screen: the last at the end, the first at the start.
            item = list.itemAtIndex(data.atEnd ? list.count - 1 : 0)
            verify(item !== null)
            tryVerify(function() { return item.mapToItem(idMain, 0, 0).y + item.height <= idMain.height })
        } else {
            item = makeArea()
        }
        var animation = item.animation
        watch(animation)
        var x = item.width / 2
        var y = item.height / 2
        mousePress(item, x, y)
        compare(idStarted.count, 1)
        dragSlowly(item, x, y, data.dx, data.dy)
        compare(animation.progress, 0)
        verify(!animation.running)
        compare(idLong.count, 0)
        mouseRelease(item, x + data.dx, y + data.dy)
        compare(idLong.count, 0)
        compare(idSimple.count, 0)
        compare(animation.progress, 0)
    }

    // A finger that stays put, in a list row as alone, still gives the long press.
    function test_steadyPressInListRow() {
        var list = createTemporaryObject(idListComponent, idMain)
        var item = list.itemAtIndex(1)
        watch(item.animation)
        mousePress(item, 240, 48)
        mouseMove(item, 242, 49)
        tryCompare(idLong, "count", 1, 2000)
        mouseRelease(item, 242, 49)
        compare(idSimple.count, 0)
    }
}
