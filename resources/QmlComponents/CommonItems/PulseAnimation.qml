import QtQuick 2.15
import "../Style"

// Endless attention pulse of a colour property.
SequentialAnimation {
    id: idRoot

    required property var target
    required property string property
    property color color: "white"
    property color highlightColor: Style.colorZyrConfirmGreen

    loops: Animation.Infinite
    running: true

    ColorAnimation {
        target: idRoot.target
        property: idRoot.property
        to: idRoot.highlightColor
        duration: 500
    }
    PauseAnimation { duration: 1000 }
    ColorAnimation {
        target: idRoot.target
        property: idRoot.property
        to: idRoot.color
        duration: 500
    }
}
