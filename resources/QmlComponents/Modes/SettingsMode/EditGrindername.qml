import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// The grinder's name on a character wheel. The name is also the Wi-Fi network's name, hence
// letters, digits, blanks and the hyphen only. An empty name cannot be confirmed.
Item {
    id: idRoot

    property string oldGrindername: ""
    // Blanks at the end are no part of the name.
    readonly property string newName: idWheel.currentText.replace(/\s+$/, "")
    readonly property alias characterWheel: idWheel
    readonly property alias confirmScreen: idConfirm

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}

    function _setEditing(editing) {
        idWheel.visible = editing
        idBackspace.visible = editing
        idOk.visible = editing
    }

    function askConfirmation() {
        if (newName.length === 0)
            return
        _setEditing(false)
        idConfirm.infoText = "Set Grindername to: \n " + newName
        idConfirm.visible = true
    }

    function confirmed() {
        if (newName.length === 0)
            return
        settingsSerializer.grinderName = newName
        sqliteInterface.addEvent(ZyrSqliteTypes.SqliteEventType_CHANGE_GRINDER_NAME, newName)
        settingsSerializer.saveSettings()
        settingsStateMachine.back()
    }

    onOldGrindernameChanged: idWheel.init(oldGrindername)
    Component.onCompleted: idWheel.init(oldGrindername)

    Common.MultiCharacterWheel {
        id: idWheel
        objectName: "characterWheel"
        anchors.fill: parent
        additionalCharacters: ["-"]
    }

    Common.ZyrButton {
        id: idBackspace
        objectName: "backspaceButton"
        anchors.top: parent.top
        anchors.right: parent.right
        buttonType: Common.ZyrButton.ButtonType.BACKSP
        onClicked: idWheel.deleteText()
    }

    Common.ZyrButton {
        id: idOk
        objectName: "okButton"
        buttonType: Common.ZyrButton.ButtonType.OK
        enabled: idRoot.newName.length > 0
        opacity: enabled ? 1.0 : 0.5
        onClicked: idRoot.askConfirmation()
    }

    ConfirmScreen {
        id: idConfirm
        objectName: "confirmScreen"
        anchors.fill: parent
        visible: false
        onUserCanceled: {
            idRoot._setEditing(true)
            settingsMenuContentFactory.navAvailable = true
        }
        onUserConfirmed: idRoot.confirmed()
    }
}
