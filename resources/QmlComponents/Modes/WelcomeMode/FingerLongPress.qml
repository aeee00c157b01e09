import QtQuick 2.15

// The finger holds a control until its long-press fill is complete, lets go, and the
// long-press action follows.
SequentialAnimation {
    id: idRoot

    property Item finger: null
    property var longPressAnimation: null
    property real timeScale: 1.0

    signal action()

    ScriptAction {
        script: {
            idRoot.finger.pressed = true
            if (idRoot.longPressAnimation)
                idRoot.longPressAnimation.start()
        }
    }
    PauseAnimation {
        duration: ((idRoot.longPressAnimation ? idRoot.longPressAnimation.delay + idRoot.longPressAnimation.duration
                                              : 900) + 500) * idRoot.timeScale
    }
    ScriptAction { script: idRoot.finger.pressed = false }
    PauseAnimation { duration: 100 * idRoot.timeScale }
    ScriptAction { script: idRoot.action() }
    ScriptAction {
        script: {
            if (idRoot.longPressAnimation)
                idRoot.longPressAnimation.stop()
        }
    }
}
