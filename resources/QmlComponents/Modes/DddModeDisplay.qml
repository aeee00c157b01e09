import QtQuick 2.15
import "../CommonItems"

// Grind-size strip at the top of a mode page (stand-in until the grinding screens exist):
// the target in red when it differs from the measured disc distance.
Item {
    id: idRoot

    property int currentDddValue: dddCouple.dddValue
    property int currentGrindingSize: recipeControl.currentGrindingSize === -1 ? currentDddValue
                                                                               : recipeControl.currentGrindingSize
    property bool showCurrentDdd: true
    property alias longPressAnimationInt: idLongPress
    readonly property bool recipeValueIsEqual: currentDddValue === currentGrindingSize
    readonly property bool recipeValueIsGreater: currentDddValue < currentGrindingSize
    readonly property bool recipeValueIsSmaller: currentDddValue > currentGrindingSize

    signal saveCurrentDdd(int dddValue)

    width: 480
    height: 72

    Row {
        anchors.centerIn: parent
        spacing: 16
        Text {
            visible: idRoot.showCurrentDdd || !idRoot.recipeValueIsEqual
            text: idRoot.recipeValueIsEqual ? String(idRoot.currentDddValue) : String(idRoot.currentGrindingSize)
            textFormat: Text.PlainText
            color: idRoot.recipeValueIsEqual ? idMain.colorZyrTextGrey : idMain.colorZyrConfirmRed
            font.family: "D-DIN Condensed DORVA _Mono_Numbers"
            font.pixelSize: 58
        }
        Image {
            visible: !idRoot.recipeValueIsEqual
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/Icons/redArrowlo.png"
            mirror: idRoot.recipeValueIsSmaller
        }
        Text {
            visible: idRoot.showCurrentDdd && !idRoot.recipeValueIsEqual
            text: String(idRoot.currentDddValue)
            textFormat: Text.PlainText
            color: idMain.colorZyrTextGrey
            font.family: "D-DIN Condensed DORVA _Mono_Numbers"
            font.pixelSize: 58
        }
    }

    LongPressAnimation {
        id: idLongPress
        enabled: !idRoot.recipeValueIsEqual
        fillColor: idMain.colorZyrConfirmGreen
        onLongPressed: {
            stop()
            idRoot.saveCurrentDdd(idRoot.currentDddValue)
        }
    }
}
