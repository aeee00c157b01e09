import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtTest 1.2
import "../helpers"

// The wait before a screen is judged (SceneSettle.h): what moves or waits keeps it from
// having settled, what loops forever or only waits does not; a judged screen has come to
// rest and is laid out.
ZyrTestCase {
    id: idMain
    name: "SceneSettle"
    width: 480
    height: 360

    Item {
        id: idScreen
        width: 480
        height: 360
    }

    Component {
        id: idAtRest
        Rectangle { width: 100; height: 100; color: "white" }
    }
    Component {
        id: idFinite
        Rectangle {
            width: 100; height: 100; color: "white"
            NumberAnimation on x { from: 0; to: 300; duration: 60000 }
        }
    }
    Component {
        id: idEndless
        Rectangle {
            width: 100; height: 100; color: "white"
            SequentialAnimation on opacity {
                loops: Animation.Infinite
                NumberAnimation { to: 0.5; duration: 200 }
                NumberAnimation { to: 1; duration: 200 }
            }
        }
    }
    // A demonstration: a start, then a round that repeats forever.
    Component {
        id: idEndlessPart
        Rectangle {
            width: 100; height: 100; color: "white"
            SequentialAnimation {
                running: true
                PauseAnimation { duration: 10 }
                SequentialAnimation {
                    loops: Animation.Infinite
                    NumberAnimation { target: parent; property: "x"; to: 300; duration: 200 }
                    NumberAnimation { target: parent; property: "x"; to: 0; duration: 200 }
                }
            }
        }
    }
    Component {
        id: idAnimatedPicture
        AnimatedImage { source: "qrc:/Icons/ZYR_Loading.gif" }
    }
    Component {
        id: idPaused
        Rectangle {
            width: 100; height: 100; color: "white"
            NumberAnimation on x { id: idMove; from: 0; to: 300; duration: 60000 }
            function start() { idMove.paused = true }
        }
    }
    Component {
        id: idBehaviour
        Rectangle {
            width: 100; height: 100; color: "white"
            Behavior on x { NumberAnimation { duration: 60000 } }
            function start() { x = 300 }
        }
    }
    Component {
        id: idTransition
        Rectangle {
            id: idBox
            width: 100; height: 100; color: "white"
            states: State { name: "right"; PropertyChanges { target: idBox; x: 300 } }
            transitions: Transition { NumberAnimation { property: "x"; duration: 60000 } }
            function start() { state = "right" }
        }
    }
    Component {
        id: idTimer
        Item {
            Timer { running: true; repeat: true; interval: 20 }
        }
    }
    Component {
        id: idFlicked
        Flickable {
            width: 480; height: 360
            contentHeight: 100000
            Rectangle { width: 480; height: 100000; color: "grey" }
            function start() { flick(0, -4000) }
        }
    }
    // Still for a second, then it moves.
    Component {
        id: idMovesAfterPause
        Item {
            property alias moved: idMoved
            Rectangle { id: idMoved; width: 100; height: 100; color: "white" }
            SequentialAnimation {
                running: true
                PauseAnimation { duration: 1000 }
                NumberAnimation { target: idMoved; property: "x"; to: 300; duration: 100 }
            }
        }
    }
    Component {
        id: idRow
        RowLayout {
            property alias label: idLabel
            x: 16
            y: 100
            width: 448
            Text { id: idLabel; font.pixelSize: 40 }
            Text { objectName: "value"; text: "3s"; font.pixelSize: 40 }
        }
    }

    function cleanupTest() {
        for (var i = idScreen.children.length - 1; i >= 0; --i)
            idScreen.children[i].destroy()
        wait(0)
    }

    function test_unsettled_data() {
        return [
            { tag: "at rest", component: idAtRest, shows: "" },
            { tag: "an animation running", component: idFinite, shows: "animation running" },
            { tag: "an animation looping forever", component: idEndless, shows: "moves forever" },
            { tag: "a round that repeats forever", component: idEndlessPart, shows: "moves forever" },
            { tag: "an animated picture", component: idAnimatedPicture, shows: "moves forever" },
            { tag: "a paused animation", component: idPaused, shows: "" },
            { tag: "a behaviour running", component: idBehaviour, shows: "animation running" },
            { tag: "a transition running", component: idTransition, shows: "transition running" },
            { tag: "a timer waiting", component: idTimer, shows: "" },
            { tag: "a view flicked", component: idFlicked, shows: "moving" }
        ]
    }

    function test_unsettled(data) {
        var item = data.component.createObject(idScreen)
        verify(item)
        if (item.start)
            item.start()
        // Animations started in one turn join the animation timer in the next.
        wait(50)
        var parts = layoutCheck.unsettled(idScreen)
        if (data.shows === "") {
            compare(parts, [])
        } else {
            verify(parts.some(function(line) { return line.indexOf(data.shows) === 0 }), parts.join("\n"))
        }
    }

    // What moves forever is judged as it is: the wait ends.
    function test_judgedMovingForever() {
        var item = idEndless.createObject(idScreen)
        checkLayoutOf(idScreen, "moves-forever")
        verify(layoutCheck.unsettled(idScreen)[0].indexOf("moves forever") === 0)
    }

    // Two grabs agree while the scene waits out a pause; it is judged after the movement.
    function test_judgedAtRest() {
        var item = idMovesAfterPause.createObject(idScreen)
        checkLayoutOf(idScreen, "moves-after-pause")
        compare(item.moved.x, 300)
    }

    // A text that changed since the last frame: its row is laid out again before the look.
    function test_judgedLaidOut() {
        var row = idRow.createObject(idScreen)
        wait(50)
        row.label.text = "AGSA Start Delay"
        checkLayoutOf(idScreen, "row-laid-out")
        verify(Math.abs(row.label.width - row.label.implicitWidth) < 1, row.label.width)
    }
}
