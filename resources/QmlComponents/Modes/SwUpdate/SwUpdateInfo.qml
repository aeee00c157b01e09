import QtQuick 2.15

// The software update layer: black over everything while the main mode is the update. It
// takes every touch, so nothing underneath can move the mode out of the update; only the
// screen's own acknowledge control answers.
Rectangle {
    id: idRoot

    color: "black"
    anchors.fill: parent

    MouseArea {
        objectName: "touchBlocker"
        anchors.fill: parent
        preventStealing: true
        hoverEnabled: true
        onWheel: wheel.accepted = true
    }

    SwUpdateScreen {
        objectName: "swUpdateScreen"
    }
}
