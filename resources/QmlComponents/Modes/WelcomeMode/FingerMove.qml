import QtQuick 2.15

// The finger glides to a new place (top-left corner) without pressing.
ParallelAnimation {
    id: idRoot

    property Item finger: null
    property real toX: 0
    property real toY: 0
    property real timeScale: 1.0

    NumberAnimation {
        target: idRoot.finger
        property: "x"
        to: idRoot.toX
        duration: 250 * idRoot.timeScale
        easing.type: Easing.InOutQuad
    }
    NumberAnimation {
        target: idRoot.finger
        property: "y"
        to: idRoot.toY
        duration: 250 * idRoot.timeScale
        easing.type: Easing.InOutQuad
    }
}
