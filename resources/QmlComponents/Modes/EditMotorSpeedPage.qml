import QtQuick 2.15
import "../CommonItems"
import "../Style"

// Motor-speed page of a recipe editor: 500 to 1500 rpm in steps of 100, edits
// workflow.motorSpeed.
OverlayPage {
    id: idPage

    readonly property int motorSpeed: workflow ? workflow.motorSpeed : 500

    objectName: "Mode_EditMotorSpeedPage"
    rightActionLongPressEnabled: workflow !== null && workflow.isNewItem !== true
    rightActionLongPressColor: Style.colorZyrConfirmGreen

    onActivating: idSpeed.setStartValues(Math.max(0, Math.min(10, Math.round((motorSpeed - 500) / 100))))

    Image {
        id: idMotorIcon
        anchors.left: parent.left
        anchors.leftMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/Icons/MotorRPM-72px_white_50%.png"
    }

    // The wheel takes the room right of the picture; four digits at their size need it all.
    Row {
        anchors.left: idMotorIcon.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        NumberWheel {
            id: idSpeed
            objectName: "speedWheel"
            itemWidth: idPage.width - idMotorIcon.x - idMotorIcon.width - 8 - idUnit.width - 16
            useIndexData: true
            dataList: ["500", "600", "700", "800", "900", "1000", "1100", "1200", "1300", "1400", "1500"]
            onCurrentValue: if (idPage.workflow) idPage.workflow.motorSpeed = 500 + 100 * value
        }
        Label {
            id: idUnit
            anchors.verticalCenter: parent.verticalCenter
            text: "rpm"
            textColor: Label.TextColor.Grey
            pixelSize: Style.fontSizeHeadline
        }
    }
}
