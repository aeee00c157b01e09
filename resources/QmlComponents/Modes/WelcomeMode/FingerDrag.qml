import QtQuick 2.15

// The finger presses, moves its centre along one axis and lets go.
SequentialAnimation {
    id: idRoot

    property Item finger: null
    property bool horizontal: false
    property real from: 0
    property real to: 0
    property real timeScale: 1.0

    ScriptAction { script: idRoot.finger.pressed = true }
    NumberAnimation {
        target: idRoot.finger
        property: idRoot.horizontal ? "x" : "y"
        from: idRoot.from - (idRoot.finger ? (idRoot.horizontal ? idRoot.finger.width : idRoot.finger.height) / 2 : 0)
        to: idRoot.to - (idRoot.finger ? (idRoot.horizontal ? idRoot.finger.width : idRoot.finger.height) / 2 : 0)
        duration: 250 * idRoot.timeScale
        easing.type: Easing.InOutQuad
    }
    ScriptAction { script: idRoot.finger.pressed = false }
}
