import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// Password of the grinder's Wi-Fi access point. The password is a secret: the wheel shows
// only the characters being edited and the event records no text.
Item {
    id: idRoot

    property string oldPassword: ""
    readonly property int minimumLength: 8
    readonly property int maximumLength: 63
    // "", "confirm" or "wrong"
    property string dialog: ""
    property string newPassword: ""

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}

    onOldPasswordChanged: idWheel.init(oldPassword)
    Component.onCompleted: idWheel.init(oldPassword)

    function accept() {
        var text = idWheel.getBeanName()
        if (text === settingsSerializer.wifiApPassword) {
            settingsStateMachine.back()
            return
        }
        newPassword = text
        dialog = text.length >= minimumLength && text.length <= maximumLength ? "confirm" : "wrong"
        // A confirm screen hides itself when answered, so it is shown here each time.
        if (dialog === "confirm")
            idConfirm.visible = true
        else
            idWrong.visible = true
    }

    function closeDialog() {
        dialog = ""
        newPassword = ""
        settingsMenuContentFactory.navAvailable = true
    }

    Common.MultiCharacterWheel {
        id: idWheel
        objectName: "wheel"
        visible: idRoot.dialog === ""
        masked: true
        maximumLength: 15
    }

    // Top right: the menu page's close button holds the top left corner.
    Common.ZyrButton {
        objectName: "buttonBackspace"
        anchors.top: parent.top
        anchors.right: parent.right
        visible: idRoot.dialog === ""
        buttonType: Common.ZyrButton.ButtonType.BACKSP
        onClicked: idWheel.deleteText()
    }

    Common.ZyrButton {
        objectName: "buttonOk"
        visible: idRoot.dialog === ""
        buttonType: Common.ZyrButton.ButtonType.OK
        onClicked: idRoot.accept()
    }

    ConfirmScreen {
        id: idConfirm
        objectName: "confirm"
        anchors.fill: parent
        visible: false
        infoText: "New Password \n " + idRoot.newPassword
        onUserCanceled: idRoot.closeDialog()
        onUserConfirmed: {
            settingsSerializer.wifiApPassword = idRoot.newPassword
            settingsSerializer.saveSettings()
            sqliteInterface.addEvent(ZyrSqliteTypes.SqliteEventType_CHANGE_WIFI_PASSWORD, "")
            settingsStateMachine.back()
        }
    }

    ConfirmScreen {
        id: idWrong
        objectName: "wrong"
        anchors.fill: parent
        visible: false
        infoText: "Password wrong\n " + idRoot.newPassword
        colorRedNotGreen: true
        enableConfirm: false
        enableCancel: false
        enableOk: true
        onUserNoticed: idRoot.closeDialog()
    }
}
