import QtQuick 2.15
import "../CommonItems"

// Grind size as a large number with the µm unit; a long-press animation, when given, fills
// through the digits. A failed sensor has no reading: the fault stands in place of a number.
Item {
    id: idRoot

    property int decimalValue: 0
    property bool showUnit: true
    property bool centerWithUnits: true
    property real pixelSize: 200
    property string unitString: "µm"
    property var dddAnimation: null
    property bool failed: false

    width: idRow.width
    height: idRow.height

    Row {
        id: idRow
        layer.enabled: idRoot.dddAnimation !== null && idRoot.dddAnimation.layerEnabled
        layer.effect: LongPressShaderEffect { longPressAnimation: idRoot.dddAnimation }

        // Keeps the number itself centred when the unit is not counted.
        Item {
            objectName: "unitSpacer"
            visible: idRoot.showUnit && !idRoot.centerWithUnits && !idRoot.failed
            width: idUnit.width * idUnit.scale
            height: 1
        }
        Label {
            id: idNumber
            objectName: "dddNumber"
            text: idRoot.failed ? "Fault" : String(idRoot.decimalValue)
            renderType: Text.NativeRendering
            horizontalAlignment: Text.AlignRight
            fontFamily: idRoot.failed ? Label.FontFamily.Condensed : Label.FontFamily.MonoNumbers
            textColor: idRoot.failed ? Label.TextColor.ConfirmRed : Label.TextColor.White
            pixelSize: idRoot.failed ? idRoot.pixelSize / 2 : idRoot.pixelSize
            font.letterSpacing: idRoot.failed ? 0 : -10
        }
        Item {
            visible: idRoot.showUnit && !idRoot.failed
            width: idUnit.width * idUnit.scale
            height: idNumber.height
            Image {
                id: idUnit
                objectName: "dddUnit"
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.bottomMargin: idRoot.pixelSize * 0.15
                transformOrigin: Item.BottomLeft
                scale: idRoot.pixelSize / 200
                source: "qrc:/Icons/um.png"
            }
        }
    }
}
