import QtQuick 2.15

// A short tap of the finger; the click itself is the action.
SequentialAnimation {
    id: idRoot

    property Item finger: null
    property real timeScale: 1.0

    signal action()

    ScriptAction { script: idRoot.finger.pressed = true }
    PauseAnimation { duration: 50 * idRoot.timeScale }
    ScriptAction { script: idRoot.action() }
    PauseAnimation { duration: 50 * idRoot.timeScale }
    ScriptAction { script: idRoot.finger.pressed = false }
}
