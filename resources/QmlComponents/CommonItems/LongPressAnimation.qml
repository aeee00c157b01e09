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
            idRoot.mouseX = mouse.x
            idRoot.mouseY = mouse.y
            idRoot.start()
        }
        onReleased: {
            if (idRoot._longPressFired) {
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
