import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../Style"

// Login of the store owner or the technician with the role's PIN.
Item {
    id: idRoot

    property int entryType: 0
    readonly property alias pinScreen: idPin

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}

    PinScreen {
        id: idPin
        objectName: "pinScreen"
        anchors.fill: parent
        currentPin: "0000"
        checkPinScreen: true
        loginNeeded: true
        storeOwnerLogin: idRoot.entryType === SettingsStatemachine.SETTING_USER_STORE
        onCheckedPinResult: {
            if (success)
                settingsStateMachine.back()
        }
    }
}
