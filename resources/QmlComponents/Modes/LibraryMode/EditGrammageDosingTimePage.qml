import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// Second page of the note editor, only where dosing times are shown: the time it takes to
// grind the note, below the longest grind. A note goes on only with a time above 0.
OverlayPage {
    id: idPage

    readonly property bool timeGiven: workflow !== null && workflow.dosingTimeMs > 0

    objectName: "Library_EditGrammageDosingTimePage"
    title: "Dosing Time"
    rightAction: timeGiven ? ZyrButton.ButtonType.NEXT : ZyrButton.ButtonType.NONE
    rightActionLongPressEnabled: timeGiven && workflow.isNewItem !== true
    rightActionLongPressColor: Style.colorZyrConfirmGreen

    onActivating: idTime.setStartValue(workflow.dosingTimeMs)
    onRightActionLongPressed: finish()

    Image {
        anchors.left: parent.left
        anchors.leftMargin: 40
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/Icons/ICON_Timer-56px_white 50%.png"
    }

    DecimalWheels {
        id: idTime
        objectName: "dosingTimeWheels"
        x: 150
        anchors.verticalCenter: parent.verticalCenter
        wholeCount: Math.max(1, Math.floor(grindController.maxGrindDuration / 1000))
        unit: "s"
        onEdited: if (idPage.workflow) idPage.workflow.dosingTimeMs = value
    }

    // As on the settings wheels: black all through the title band, so that no row of the
    // wheels shows under the title.
    ShadowGroup {
        target: idTime
        shadowTopSize: 135
        shadowTopThirdGradientStopEnable: true
        shadowTopThirdGradientStopPosition: 72 / 135
        shadowTopThirdGradientStopOpacity: 1.0
        shadowBottomSize: 135
        shadowLeftEnabled: false
        shadowRightEnabled: false
    }
}
