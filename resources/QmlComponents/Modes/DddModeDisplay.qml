import QtQuick 2.15
import "../CommonItems"
import "../Style"

// Grind-size strip at the top of a page: the measured disc distance (grey, with the DDD
// picture) against the target grind size (red), the arrow pointing from the one to the
// other. A short press on the target moves the discs there, on the measured value opens the
// fine adjustment; a long press saves the measured value as the target.
Item {
    id: idRoot

    property int currentDddValue: dddCouple.dddValue
    property int currentGrindingSize: recipeControl.currentGrindingSize === -1 ? currentDddValue
                                                                               : recipeControl.currentGrindingSize
    property bool showCurrentDdd: true
    // False shows the values only: no tap moves the discs or opens the fine adjustment.
    property bool interactive: true
    property alias longPressAnimationInt: idLongPress
    readonly property bool recipeValueIsEqual: currentDddValue === currentGrindingSize
    readonly property bool recipeValueIsGreater: currentDddValue < currentGrindingSize
    readonly property bool recipeValueIsSmaller: currentDddValue > currentGrindingSize

    signal saveCurrentDdd(int dddValue)

    width: Sizes.screenWidth
    height: 72

    component StripValue: Row {
        property int value: 0
        property bool measured: true
        readonly property color textColor: measured ? Style.colorZyrTextGrey : Style.colorZyrConfirmRed
        height: 72
        spacing: 6
        Image {
            visible: parent.measured
            anchors.verticalCenter: parent.verticalCenter
            height: 48
            fillMode: Image.PreserveAspectFit
            source: "qrc:/Icons/ICON-Strokes_DDD-112px_white.png"
        }
        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: String(parent.value)
            color: parent.textColor
            fontFamily: Label.FontFamily.MonoNumbers
            pixelSize: Style.fontSizeHeadline
        }
        Image {
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: 8
            height: 28
            fillMode: Image.PreserveAspectFit
            source: "qrc:/Icons/um.png"
        }
    }

    // The measured value is shown by itself while the two agree.
    Item {
        anchors.fill: parent
        layer.enabled: idLongPress.layerEnabled
        layer.effect: LongPressShaderEffect { longPressAnimation: idLongPress }

        StripValue {
            objectName: "equalValue"
            anchors.centerIn: parent
            visible: idRoot.recipeValueIsEqual && idRoot.showCurrentDdd
            value: idRoot.currentDddValue
        }
        StripValue {
            objectName: "leftValue"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: idArrow.left
            anchors.rightMargin: 16
            visible: !idRoot.recipeValueIsEqual && (idRoot.recipeValueIsGreater || idRoot.showCurrentDdd)
            measured: idRoot.recipeValueIsSmaller
            value: idRoot.recipeValueIsGreater ? idRoot.currentGrindingSize : idRoot.currentDddValue
        }
        Image {
            id: idArrow
            objectName: "arrow"
            anchors.centerIn: parent
            visible: !idRoot.recipeValueIsEqual
            source: "qrc:/Icons/redArrowlo.png"
            mirror: idRoot.recipeValueIsSmaller
        }
        StripValue {
            objectName: "rightValue"
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: idArrow.right
            anchors.leftMargin: 16
            visible: !idRoot.recipeValueIsEqual && (idRoot.recipeValueIsSmaller || idRoot.showCurrentDdd)
            measured: idRoot.recipeValueIsGreater
            value: idRoot.recipeValueIsGreater ? idRoot.currentDddValue : idRoot.currentGrindingSize
        }
    }

    // While the values agree the measured one only opens the fine adjustment.
    MouseArea {
        objectName: "equalArea"
        anchors.fill: parent
        enabled: idRoot.interactive && idRoot.recipeValueIsEqual && idRoot.showCurrentDdd
        onClicked: idMain.showAgsaFineAdjustment()
    }

    LongPressAnimation {
        id: idLongPress
        objectName: "stripLongPress"
        enabled: idRoot.interactive && !idRoot.recipeValueIsEqual
        fillColor: Style.colorZyrConfirmGreen
        onSimplePressed: {
            if (!settingsSerializer.agsaEnabled)
                return
            // The target sits left of the arrow when it is the greater value.
            var targetSide = idRoot.recipeValueIsGreater ? mouseX < idRoot.width / 2 : mouseX >= idRoot.width / 2
            if (targetSide)
                agsaMotionScheduler.moveDirectToDddValue(idRoot.currentGrindingSize)
            else if (idRoot.showCurrentDdd)
                idMain.showAgsaFineAdjustment()
        }
        onLongPressed: {
            stop()
            idRoot.saveCurrentDdd(idRoot.currentDddValue)
        }
    }
}
