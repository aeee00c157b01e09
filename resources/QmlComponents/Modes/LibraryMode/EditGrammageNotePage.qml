import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// First page of the note editor: the vessel and the amount, 0.0 to 98.9 g. A long press on
// the right action saves, also a new note; the top action deletes a note that is stored.
OverlayPage {
    id: idPage

    readonly property bool isNewItem: workflow === null || workflow.isNewItem === true

    objectName: "Library_EditGrammageNotePage"
    title: "Grammage Note"
    topAction: isNewItem ? ZyrButton.ButtonType.NONE : ZyrButton.ButtonType.DELETE
    topActionLongPressEnabled: true
    topActionLongPressOnly: true
    topActionLongPressColor: Style.colorZyrConfirmRed
    rightActionLongPressEnabled: true
    rightActionLongPressColor: Style.colorZyrConfirmGreen

    onActivating: {
        idIcons.setStartValues(workflow.icon)
        idAmount.setStartValue(workflow.grammageMg)
    }
    onRightActionLongPressed: finish()
    onTopActionLongPressed: {
        workflow.deleteNote()
        finish()
    }

    IconWheel {
        id: idIcons
        objectName: "iconWheel"
        x: 40
        anchors.verticalCenter: parent.verticalCenter
        onCurrentValue: if (idPage.workflow) idPage.workflow.icon = value
    }

    DecimalWheels {
        id: idAmount
        objectName: "grammageWheels"
        x: 170
        anchors.verticalCenter: parent.verticalCenter
        wholeCount: 99
        unit: "g"
        onEdited: if (idPage.workflow) idPage.workflow.grammageMg = value
    }

    // As on the settings wheels: black all through the title band, so that no row of the
    // wheels shows under the title.
    ShadowGroup {
        target: idAmount
        shadowTopSize: 135
        shadowTopThirdGradientStopEnable: true
        shadowTopThirdGradientStopPosition: 72 / 135
        shadowTopThirdGradientStopOpacity: 1.0
        shadowBottomSize: 135
        shadowLeftEnabled: false
        shadowRightEnabled: false
    }
}
