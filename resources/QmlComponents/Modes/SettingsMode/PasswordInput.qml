import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems"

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

    width: 480
    height: 360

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
    }

    function closeDialog() {
        dialog = ""
        newPassword = ""
        settingsMenuContentFactory.navAvailable = true
    }

    MultiCharacterWheel {
        id: idWheel
        objectName: "wheel"
        visible: idRoot.dialog === ""
        masked: true
        maximumLength: 15
    }

    ZyrButton {
        objectName: "buttonBackspace"
        visible: idRoot.dialog === ""
        buttonType: ZyrButton.ButtonType.BACKSP
        onClicked: idWheel.deleteText()
    }

    ZyrButton {
        objectName: "buttonOk"
        visible: idRoot.dialog === ""
        buttonType: ZyrButton.ButtonType.OK
        onClicked: idRoot.accept()
    }

    ConfirmScreen {
        objectName: "confirm"
        visible: idRoot.dialog === "confirm"
        text: "New Password \n " + idRoot.newPassword
        onCancelled: idRoot.closeDialog()
        onConfirmed: {
            settingsSerializer.wifiApPassword = idRoot.newPassword
            settingsSerializer.saveSettings()
            sqliteInterface.addEvent(ZyrSqliteTypes.SqliteEventType_CHANGE_WIFI_PASSWORD, "")
            settingsStateMachine.back()
        }
    }

    MessageScreen {
        objectName: "wrong"
        visible: idRoot.dialog === "wrong"
        text: "Password wrong\n " + idRoot.newPassword
        okColor: idMain.colorZyrConfirmRed
        onAcknowledged: idRoot.closeDialog()
    }
}
