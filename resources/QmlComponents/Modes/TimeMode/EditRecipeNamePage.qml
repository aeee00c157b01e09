import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// Name page of the time-recipe editor: the name on character wheels (15 characters at most),
// a backspace for the last one; the toggle says whether the page shows the name.
OverlayPage {
    id: idPage

    objectName: "Mode_EditRecipeNamePage"
    rightAction: ZyrButton.ButtonType.OK
    rightActionLongPressEnabled: workflow !== null && workflow.isNewItem === false
    rightActionLongPressColor: Style.colorZyrConfirmGreen

    onActivating: {
        idToggle.active = workflow.showRecipeName === true
        idWheel.init(workflow.recipeName)
    }

    MultiCharacterWheel {
        id: idWheel
        objectName: "characterWheel"
        anchors.fill: parent
        maximumLength: 15
        // Blanks at the end are no part of the name.
        onCurrentTextChanged: if (idPage.workflow) idPage.workflow.recipeName = currentText.replace(/\s+$/, "")
    }

    // The backspace stands on black: the wheel after the four that turn lies there, and its
    // letters would show through the button.
    Rectangle {
        x: parent.width - width
        width: 72
        height: parent.height
        color: "black"
    }

    ZyrButton {
        objectName: "backspaceButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        buttonType: ZyrButton.ButtonType.BACKSP
        onClicked: idWheel.deleteText()
    }

    ActivateToggle {
        id: idToggle
        objectName: "nameToggle"
        anchors.top: parent.top
        anchors.right: parent.right
        onToggleChanged: if (idPage.workflow) idPage.workflow.showRecipeName = active
    }
}
