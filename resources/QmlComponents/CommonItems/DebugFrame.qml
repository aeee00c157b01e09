import QtQuick 2.15

// Development aid: a coloured frame around its target while the target's visualDebug is true.
Rectangle {
    id: idRoot

    property color visualDebugColor: Qt.rgba(Math.random(), Math.random(), Math.random(), 1.0)
    property int visualDebugStroke: 5
    property Item target: parent

    anchors.fill: target
    color: "transparent"
    border.color: visualDebugColor
    border.width: visualDebugStroke
    visible: target !== null && target.visualDebug === true
}
