import QtQuick 2.15

// Press-and-hold interaction: fills its parent from the bottom up while the finger stays
// down; a complete fill is a long press, an earlier release a simple press.
Item {
    id: idRoot

    property real progress: 0.0
    property color fillColor: "cyan"
    property int delay: 200
    property int duration: 700
    property int interruptedHintDuration: 350
    property bool longPressOnly: false
    property bool blending: false
    readonly property bool layerEnabled: progress > 0
    property real mouseX: 0
    property real mouseY: 0
    readonly property alias pressed: idMouseArea.pressed
    readonly property bool running: idFill.running || idLongPressTimer.running

    signal started()
    signal simplePressed()
    signal longPressed()

    property bool _longPressFired: false
    // Set when the finger left the item or a list or swipe took the gesture: its release
    // reports nothing.
    property bool _cancelled: false

    anchors.fill: parent

    // Starts the fill as if a finger had just been put down.
    function start() {
        idHint.stop()
        _longPressFired = false
        progress = 0
        idFill.restart()
        idLongPressTimer.restart()
        started()
    }

    // Ends everything and empties the fill at once.
    function stop() {
        idFill.stop()
        idHint.stop()
        idLongPressTimer.stop()
        progress = 0
    }

    // A cancelled press: nothing is reported.
    function abort() {
        stop()
        _longPressFired = false
    }

    // Whether a list or swipe around the item can take a moving finger: a drag there is that
    // gesture, even where the list cannot move any further and so never takes the press.
    function _insideSwipe() {
        for (var p = parent; p; p = p.parent) {
            if (p.interactive === true && (p.flickableDirection !== undefined || p.pathItemCount !== undefined))
                return true
        }
        return false
    }

    function _leavesPress(x, y) {
        if (x < 0 || y < 0 || x > width || y > height)
            return true
        var threshold = Qt.styleHints.startDragDistance
        return (Math.abs(x - mouseX) > threshold || Math.abs(y - mouseY) > threshold) && _insideSwipe()
    }

    // A press that ended before the long press: the fill is emptied, or drained as a
    // hint when only a long press acts here.
    function interrupt() {
        stop()
        if (longPressOnly) {
            idHint.restart()
        }
    }

    SequentialAnimation {
        id: idFill
        PauseAnimation { duration: Math.max(0, idRoot.delay) }
        NumberAnimation {
            target: idRoot
            property: "progress"
            from: 0
            to: 1
            duration: Math.max(0, idRoot.duration - idRoot.delay)
        }
    }

    NumberAnimation {
        id: idHint
        target: idRoot
        property: "progress"
        from: 1
        to: 0
        duration: idRoot.interruptedHintDuration
    }

    Timer {
        id: idLongPressTimer
        interval: idRoot.duration
        onTriggered: {
            idRoot._longPressFired = true
            idRoot.longPressed()
        }
    }

    MouseArea {
        id: idMouseArea
        anchors.fill: parent
        onPressed: {
            idRoot._cancelled = false
            idRoot.mouseX = mouse.x
            idRoot.mouseY = mouse.y
            idRoot.start()
        }
        onPositionChanged: {
            if (!idRoot._cancelled && !idRoot._longPressFired && idRoot._leavesPress(mouse.x, mouse.y)) {
                idRoot._cancelled = true
                idRoot.abort()
            }
        }
        onReleased: {
            if (idRoot._cancelled) {
                idRoot._cancelled = false
            } else if (idRoot._longPressFired) {
                idRoot.stop()
                idRoot._longPressFired = false
            } else {
                idRoot.interrupt()
                idRoot.simplePressed()
            }
        }
        onCanceled: idRoot.abort()
    }

    onEnabledChanged: if (!enabled) abort()
    onVisibleChanged: if (!visible) abort()
}
