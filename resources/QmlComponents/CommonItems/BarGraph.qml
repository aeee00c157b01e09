import QtQuick 2.15
import "../Style"

// Horizontal level bar with critical zones at both ends.
Rectangle {
    id: idRoot

    property real currentPercentage: 0.4
    property real criticalLowPercentage: 0.0
    property real criticalHighPercentage: 1.0
    readonly property bool critical: currentPercentage < criticalLowPercentage
                                     || currentPercentage > criticalHighPercentage
    readonly property color levelColor: critical ? Style.colorZyrConfirmRed : Style.colorZyrConfirmGreen

    width: 200
    height: 14
    radius: height / 2
    color: "black"

    function clamp01(value) {
        return Math.max(0, Math.min(1, value))
    }

    Rectangle {
        id: idNormalZone
        anchors.fill: parent
        radius: parent.radius
        color: Style.colorZyrConfirmGreen
        opacity: 0.25
    }
    Rectangle {
        id: idLowZone
        height: parent.height
        width: idRoot.width * idRoot.clamp01(idRoot.criticalLowPercentage)
        radius: parent.radius
        color: Style.colorZyrConfirmRed
        opacity: 0.25
        visible: width > 0
    }
    Rectangle {
        id: idHighZone
        height: parent.height
        x: idRoot.width * idRoot.clamp01(idRoot.criticalHighPercentage)
        width: idRoot.width - x
        radius: parent.radius
        color: Style.colorZyrConfirmRed
        opacity: 0.25
        visible: width > 0
    }
    Rectangle {
        id: idLevel
        objectName: "level"
        height: parent.height
        width: idRoot.width * idRoot.clamp01(idRoot.currentPercentage)
        radius: parent.radius
        color: idRoot.levelColor
        visible: width > 0
    }
}
