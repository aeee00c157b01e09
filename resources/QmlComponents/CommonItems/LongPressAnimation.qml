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
    readonly property bool running: _holding

    signal started()
    signal simplePressed()
    signal longPressed()

    property bool _longPressFired: false
    property bool _holding: false
    property bool _hinting: false
    // Wall-clock times of the press and of the hint's start. Timers and animations run on the
    // animation clock, which steps a frame interval per frame and runs ahead where frames come
    // faster than the display refreshes: the hold and its fill are measured here.
    property real _startedAt: 0
    property real _hintStartedAt: 0
    // Set when the finger left the item or a list or swipe took the gesture: its release
    // reports nothing.
    property bool _cancelled: false

    anchors.fill: parent

    // Starts the fill as if a finger had just been put down.
    function start() {
        _hinting = false
        _longPressFired = false
        progress = 0
        _startedAt = Date.now()
        _holding = true
        _waitForHold(duration)
        started()
    }

    // Ends everything and empties the fill at once.
    function stop() {
        _holding = false
        _hinting = false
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
        if (!longPressOnly) {
            stop()
            return
        }
        _holding = false
        idLongPressTimer.stop()
        _hintStartedAt = Date.now()
        _hinting = true
        progress = 1
    }

    function _waitForHold(ms) {
        idLongPressTimer.interval = ms
        idLongPressTimer.restart()
    }

    // Whether the running hold has lasted its duration.
    function _held() {
        return _holding && Date.now() - _startedAt >= duration
    }

    // The timer only wakes the check; an early wake waits for the rest of the hold.
    function _checkHold() {
        if (!_holding)
            return
        var left = duration - (Date.now() - _startedAt)
        if (left > 0) {
            _waitForHold(left)
            return
        }
        _fireLongPress()
    }

    function _fireLongPress() {
        idLongPressTimer.stop()
        _holding = false
        _longPressFired = true
        progress = 1
        longPressed()
    }

    // The fill of a frame, from the wall clock: empty for the delay, then rising so that it
    // is full when the hold has lasted its duration. Full is left to the long press itself,
    // which this frame only wakes.
    function _drawFrame() {
        var now = Date.now()
        if (_holding) {
            var elapsed = now - _startedAt
            if (elapsed >= duration) {
                Qt.callLater(_checkHold)
                return
            }
            var rise = duration - delay
            progress = rise > 0 ? Math.max(0, (elapsed - delay) / rise) : 0
        } else if (_hinting) {
            var drained = interruptedHintDuration > 0 ? (now - _hintStartedAt) / interruptedHintDuration : 1
            if (drained >= 1)
                _hinting = false
            progress = Math.max(0, 1 - drained)
        }
    }

    // Wakes the fill once a frame while a hold or a hint runs.
    NumberAnimation {
        target: idFrameClock
        property: "tick"
        from: 0
        to: 1
        duration: 1000
        loops: Animation.Infinite
        running: idRoot._holding || idRoot._hinting
    }

    QtObject {
        id: idFrameClock
        property real tick: 0
        onTickChanged: idRoot._drawFrame()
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
