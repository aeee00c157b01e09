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
    // Wall-clock time of the press. Timers and animations run on the animation clock, which
    // steps a frame interval per frame and runs ahead where frames come faster than the
    // display refreshes: a hold is measured here.
    property real _startedAt: 0
    // Set when the finger left the item or a list or swipe took the gesture: its release
    // reports nothing.
    property bool _cancelled: false

    anchors.fill: parent

    // Starts the fill as if a finger had just been put down.
    function start() {
        idHint.stop()
        _longPressFired = false
        progress = 0
        _startedAt = Date.now()
        idFill.restart()
        _waitForHold(duration)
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

    function _waitForHold(ms) {
        idLongPressTimer.interval = ms
        idLongPressTimer.restart()
    }

    // Whether the running hold has lasted its duration.
    function _held() {
        return idLongPressTimer.running && Date.now() - _startedAt >= duration
    }

    // The timer only wakes the check; an early wake waits for the rest of the hold.
    function _checkHold() {
        var left = duration - (Date.now() - _startedAt)
        if (left > 0) {
            _waitForHold(left)
            return
        }
        _fireLongPress()
    }

    function _fireLongPress() {
        idLongPressTimer.stop()
        idFill.stop()
        progress = 1
        _longPressFired = true
        longPressed()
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
        onTriggered: idRoot._checkHold()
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
            // A finger lifted after the whole hold is a long press, even where the timer
            // has not woken yet.
            if (!idRoot._cancelled && idRoot._held())
                idRoot._fireLongPress()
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
