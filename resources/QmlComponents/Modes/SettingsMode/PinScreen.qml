import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems"

// Four digit wheels and an accept button: checks a PIN (logging in or not) or hands a new
// one on. Only the digit being entered is shown; the others are covered.
Item {
    id: idRoot

    property string currentPin: "0000"
    property bool checkPinScreen: true
    property bool loginNeeded: true
    property bool storeOwnerLogin: true
    // How long a right or wrong PIN is shown, and the notice after it.
    property int rightShownMs: 1000
    property int wrongShownMs: 2000
    property int infoShownMs: 1000
    // The wheel being turned; -1: none, all digits covered.
    property int activeDigit: -1
    readonly property bool checking: idCheckTimer.running

    signal checkedPinResult(bool success)
    signal savedPinResult(bool success)
    signal infoTimeOut()

    width: 480
    height: 360

    function wheel(i) {
        return idWheels.itemAt(i)
    }

    function setStartPin() {
        activeDigit = -1
        if (currentPin.length !== 4) {
            console.warn("A terrible Mistake has happened!")
            return
        }
        for (var i = 0; i < 4; ++i)
            wheel(i).setStartValues(parseInt(currentPin.charAt(i), 10))
    }

    function _colour(wrong, right) {
        for (var i = 0; i < 4; ++i) {
            wheel(i).pinWrong = wrong
            wheel(i).pinRight = right
        }
    }

    function setPinWrong() {
        _colour(true, false)
        idAcceptBox.color = idMain.colorZyrConfirmRed
    }

    function setPinRight() {
        _colour(false, true)
        idAcceptBox.color = idMain.colorZyrConfirmGreen
    }

    function setPinNeutral() {
        _colour(false, false)
        idAcceptBox.color = idMain.colorZyrTextWhite
    }

    function _setDigit(i, digit) {
        currentPin = currentPin.substring(0, i) + digit + currentPin.substring(i + 1)
    }

    function checkOrSavePin() {
        // A result is still on show: the same PIN needs no second check.
        if (idCheckTimer.running)
            return
        activeDigit = -1
        var role = storeOwnerLogin ? SettingsSerializer.StoreOwner : SettingsSerializer.Technician
        if (!checkPinScreen) {
            savedPinResult(true)
            return
        }
        if (settingsStateMachine.checkPinCode(currentPin, role, loginNeeded)) {
            setPinRight()
            idCheckTimer.interval = rightShownMs
        } else {
            setPinWrong()
            idCheckTimer.interval = wrongShownMs
        }
        idCheckTimer.restart()
    }

    Component.onCompleted: setStartPin()

    Timer {
        id: idCheckTimer
        onTriggered: {
            idRoot.setPinNeutral()
            idRoot.checkedPinResult(interval === idRoot.rightShownMs)
            idInfoTimer.restart()
        }
    }

    Timer {
        id: idInfoTimer
        interval: idRoot.infoShownMs
        onTriggered: idRoot.infoTimeOut()
    }

    Row {
        x: 96
        Repeater {
            id: idWheels
            model: 4
            SettingsNumberWheel {
                id: idWheel
                required property int index
                objectName: "pinWheel" + index
                itemWidth: 72
                pixelSize: 82
                textAlignment: Text.AlignHCenter
                onCurrentIndexChanged: if (moving || dragging) idRoot.activeDigit = index
                onMovementStarted: idRoot.activeDigit = index
                onCurrentValue: {
                    idRoot.activeDigit = index
                    idRoot._setDigit(index, value)
                }

                // Covers the digit while another wheel is being turned.
                Rectangle {
                    objectName: "cover"
                    anchors.fill: parent
                    z: 1
                    color: "black"
                    visible: idRoot.activeDigit !== idWheel.index
                    Text {
                        anchors.centerIn: parent
                        text: "•"
                        textFormat: Text.PlainText
                        color: idWheel.pinWrong ? idMain.colorZyrConfirmRed
                             : idWheel.pinRight ? idMain.colorZyrConfirmGreen
                             : idMain.colorZyrTextWhite
                        font.family: "D-DIN Condensed DORVA"
                        font.pixelSize: 82
                    }
                }
            }
        }
    }

    ShadowGroup {
        shadowTopSize: 135
        shadowBottomSize: 145
        shadowLeftEnabled: false
        shadowRightEnabled: false
    }

    Rectangle {
        id: idAcceptBox
        objectName: "acceptButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: 72
        height: 72
        color: idMain.colorZyrTextWhite
        Image {
            anchors.fill: parent
            source: "qrc:/Icons/ICON_Confirm-72px_white_transparent.png"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: idRoot.checkOrSavePin()
        }
    }
}
