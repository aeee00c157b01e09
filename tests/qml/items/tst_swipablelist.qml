import QtQuick 2.15
import QtTest 1.2
import "qrc:/QmlComponents/CommonItems"
import "../helpers"

ZyrTestCase {
    id: idMain
    name: "SwipableList"
    width: 480
    height: 360

    ListView {
        id: idList
        width: 480
        height: 360
        model: 8
        delegate: SwipableListItem {
            id: idRow
            objectName: "row" + index
            property int clickCount: 0
            property int longCount: 0
            onClicked: ++clickCount
            onLongPressed: ++longCount
            controls: [
                Rectangle { width: 72; height: 72; color: "red" },
                Rectangle { width: 72; height: 72; color: "blue" }
            ]
            Text {
                text: "Row " + index
                color: "white"
                font.pixelSize: 40
            }
        }
    }

    ListView {
        id: idPlainList
        width: 480
        height: 100
        y: 400
        model: 2
        delegate: Rectangle { width: 480; height: 50; color: "grey" }
    }

    function row(i) {
        return idList.itemAtIndex(i)
    }

    function initTest() {
        idList.positionViewAtBeginning()
        for (var i = 0; i < idList.count; ++i) {
            if (row(i))
                row(i).reset()
        }
    }

    function dragRow(item, dx) {
        var y = item.height / 2
        var x = dx < 0 ? 400 : 80
        mousePress(item, x, y)
        for (var i = 1; i <= 8; ++i)
            mouseMove(item, x + dx * i / 8, y, 10)
        mouseRelease(item, x + dx, y, Qt.LeftButton, Qt.NoModifier, 10)
    }

    function test_scrollWidth() {
        var item = row(0)
        // content + left padding + margin + controls + spacing + tail
        compare(item.contentWidth, 480 + 0 + 64 + (72 + 64 + 72) + 36)
        verify(item.atXBeginning)
    }

    function test_swipeOpensAndTapsAct() {
        var item = row(1)
        dragRow(item, -200)
        tryCompare(item, "contentX", item.contentWidth - item.width)
        verify(item.atXEnd)
        dragRow(item, 150)
        tryCompare(item, "contentX", 0)
        mouseClick(item, 200, 48)
        compare(item.clickCount, 1)
        mousePress(item, 200, 48)
        tryCompare(item, "longCount", 1, 2000)
        mouseRelease(item, 200, 48)
        compare(item.clickCount, 1)
    }

    function test_openingOneClosesTheNeighbour() {
        row(2).open()
        tryCompare(row(2), "contentX", row(2).contentWidth - row(2).width)
        dragRow(row(3), -200)
        tryCompare(row(3), "contentX", row(3).contentWidth - row(3).width)
        tryCompare(row(2), "contentX", 0)
    }

    function test_scrollingTheListClosesAll() {
        row(0).open()
        row(1).open()
        tryCompare(row(1), "contentX", row(1).contentWidth - row(1).width)
        mousePress(idList, 240, 300)
        for (var i = 1; i <= 8; ++i)
            mouseMove(idList, 240, 300 - 15 * i, 10)
        mouseRelease(idList, 240, 180, Qt.LeftButton, Qt.NoModifier, 10)
        tryCompare(row(0), "contentX", 0)
        tryCompare(row(1), "contentX", 0)
    }

    function test_disablingCloses() {
        var item = row(4)
        item.open()
        tryCompare(item, "contentX", item.contentWidth - item.width)
        item.enabled = false
        tryCompare(item, "contentX", 0)
        item.enabled = true
        item.open()
        tryCompare(item, "contentX", item.contentWidth - item.width)
        item.interactive = false
        tryCompare(item, "contentX", 0)
        item.interactive = true
    }

    function test_controlsRenderOnlyWhenSwipedIn() {
        var item = row(2)
        var controls = item.controls[0].parent
        verify(!controls.visible)
        item.open()
        tryVerify(function() { return controls.visible })
    }

    Component {
        id: idOwnAnimationRow
        SwipableListItem {
            property int clickCount: 0
            property int longCount: 0
            longPressAnimation: idOwn
            onClicked: ++clickCount
            onLongPressed: ++longCount
            Rectangle {
                anchors.fill: parent
                color: "grey"
                LongPressAnimation { id: idOwn; fillColor: "red" }
            }
        }
    }

    function test_ownLongPressAnimation() {
        var item = createTemporaryObject(idOwnAnimationRow, idMain, { y: 400 })
        verify(!item.defaultLongPressAnimation.enabled)
        mouseClick(item, 100, 48)
        compare(item.clickCount, 1)
        mousePress(item, 100, 48)
        tryCompare(item, "longCount", 1, 2000)
        mouseRelease(item, 100, 48)
        compare(item.clickCount, 1)
    }

    Component {
        id: idJigglerComponent
        ListItemJiggler {}
    }

    function test_jiggle() {
        var first = row(0)
        var moved = 0
        var watcher = function() { moved = Math.max(moved, first.contentX) }
        first.contentXChanged.connect(watcher)
        createTemporaryObject(idJigglerComponent, idMain, { listView: idList })
        tryVerify(function() { return moved >= 29.9 }, 2000)
        tryCompare(first, "contentX", 0)
        first.contentXChanged.disconnect(watcher)
    }

    function test_jiggleSkipsOtherRows() {
        for (var i = 0; i < idPlainList.count; ++i)
            qmlWarnings.expectIn("zyr.items", "Can only jiggle instances of SwipableListItem")
        createTemporaryObject(idJigglerComponent, idMain, { listView: idPlainList })
    }

    function test_jiggleWithoutList() {
        qmlWarnings.expectIn("zyr.items", "Cannot jiggle without ListView")
        createTemporaryObject(idJigglerComponent, idMain, {})
    }
}
