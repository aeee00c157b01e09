import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// One grammage note: its vessel, the amount in grams and, when dosing times are shown, the
// time it takes to grind it.
Row {
    id: idRoot

    property var note: null
    property bool showDosingTime: false
    property real pixelSize: showDosingTime ? 58 : 82
    property color textColor: Style.colorZyrTextWhite

    readonly property var vesselIcons: [
        "qrc:/Icons/ICON_Single-80px_Cup_transparent_nopadding.png",
        "qrc:/Icons/ICON-Strokes_Single-80px_Filter_white_transparent_nopadding.png",
        "qrc:/Icons/ICON-Strokes_Double-V2-80px_Filter_white_transparent_nopadding.png"
    ]

    // Tenths are cut, not rounded: the amount shown was reached.
    function oneDecimal(thousandths) {
        var value = Math.max(0, Math.floor(thousandths / 100))
        return Math.floor(value / 10) + "." + value % 10
    }

    spacing: 16

    // The vessel pictures are cut out of black: the white behind them draws the strokes.
    Item {
        anchors.verticalCenter: parent.verticalCenter
        width: idVessel.implicitWidth
        height: idVessel.implicitHeight
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            color: Style.colorZyrTextWhite
        }
        Image {
            id: idVessel
            objectName: "vessel"
            source: idRoot.note ? idRoot.vesselIcons[idRoot.note.icon] || "" : ""
        }
    }
    Label {
        objectName: "grammage"
        anchors.verticalCenter: parent.verticalCenter
        text: idRoot.note ? idRoot.oneDecimal(idRoot.note.grammageMg) + " g" : ""
        renderType: Text.NativeRendering
        color: idRoot.textColor
        pixelSize: idRoot.pixelSize
    }
    Label {
        objectName: "dosingTime"
        anchors.verticalCenter: parent.verticalCenter
        visible: idRoot.showDosingTime
        text: idRoot.note ? idRoot.oneDecimal(idRoot.note.dosingTimeMs) + " s" : ""
        renderType: Text.NativeRendering
        textColor: Label.TextColor.Grey
        pixelSize: idRoot.pixelSize
    }
}
