import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// Change of a role's PIN: the current PIN first, then the new one, then a long-press
// confirmation before it is stored.
Item {
    id: idRoot

    property int entryType: 0
    readonly property bool storeOwner: entryType === SettingsStatemachine.SETTING_USER_CPC_STORE
    readonly property alias pinScreen: idPin
    readonly property alias confirmScreen: idConfirm
    readonly property alias notSavedNotice: idNotSaved
    readonly property alias header: idHeader

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}

    function _headerNeutral() {
        idHeader.color = Style.colorZyrTextWhite
        idHeader.opacity = 0.7
    }

    Common.Label {
        id: idHeader
        objectName: "header"
        width: parent.width
        height: 72
        z: 1
        text: "Enter current PIN"
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: 0.7
        pixelSize: Style.fontSizeLabel
        bold: true
    }

    PinScreen {
        id: idPin
        objectName: "pinScreen"
        anchors.fill: parent
        currentPin: "0000"
        checkPinScreen: true
        loginNeeded: false
        storeOwnerLogin: idRoot.storeOwner
        onCheckedPinResult: {
            if (success) {
                currentPin = "0000"
                checkPinScreen = false
                idHeader.text = "Enter new PIN"
                idHeader.color = Style.colorZyrConfirmGreen
                idHeader.opacity = 1.0
                setStartPin()
            } else {
                idHeader.color = Style.colorZyrConfirmRed
                idHeader.opacity = 1.0
            }
        }
        onInfoTimeOut: idRoot._headerNeutral()
        onSavedPinResult: {
            idPin.visible = false
            idHeader.visible = false
            idConfirm.infoText = "Change PIN Code to:  \n " + idPin.currentPin
            idConfirm.visible = true
        }
    }

    ConfirmScreen {
        id: idConfirm
        objectName: "confirmScreen"
        anchors.fill: parent
        visible: false
        entryType: idRoot.entryType
        onUserConfirmed: {
            if (settingsStateMachine.savePinCode(idPin.currentPin,
                                                 idRoot.storeOwner ? SettingsSerializer.StoreOwner
                                                                   : SettingsSerializer.Technician))
                settingsStateMachine.back()
            else
                idNotSaved.visible = true
        }
        onUserCanceled: {
            idPin.visible = true
            idHeader.visible = true
        }
    }

    // A refused change or a settings file that could not be written.
    ConfirmScreen {
        id: idNotSaved
        objectName: "notSavedNotice"
        anchors.fill: parent
        visible: false
        infoText: "PIN Code\nnot saved"
        colorRedNotGreen: true
        enableConfirm: false
        enableCancel: false
        enableOk: true
        onUserNoticed: settingsStateMachine.back()
    }
}
