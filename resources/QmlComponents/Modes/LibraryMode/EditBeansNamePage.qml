import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// Name page of the bean editor: the character wheels edit workflow.beanName. A bean
// without a name goes no further.
OverlayPage {
    id: idPage

    readonly property bool nameGiven: workflow !== null && workflow.beanName !== ""

    objectName: "Library_EditBeansNamePage"
    topAction: ZyrButton.ButtonType.BACKSP
    rightAction: nameGiven ? ZyrButton.ButtonType.NEXT : ZyrButton.ButtonType.NONE
    rightActionLongPressEnabled: nameGiven && workflow.isNewItem !== true
    rightActionLongPressColor: Style.colorZyrConfirmGreen

    onActivating: idWheel.init(workflow ? workflow.beanName : "")
    onTopActionClicked: idWheel.deleteText()

    MultiCharacterWheel {
        id: idWheel
        objectName: "nameWheel"
        anchors.fill: parent
        maximumLength: 15
        onCurrentTextChanged: if (idPage.workflow) idPage.workflow.beanName = currentText
    }
}
