import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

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
    // A wrong or a right PIN is on show.
    property bool wrongPinShown: false
    property bool rightPinShown: false

    signal checkedPinResult(bool success)
    signal savedPinResult(bool success)
    signal infoTimeOut()

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    LoggingCategory {
        id: idLog
        name: "zyr.settingsmenu"
    }

    function wheel(i) {
        return idWheels.itemAt(i)
    }

    function setStartPin() {
        activeDigit = -1
        if (currentPin.length !== 4) {
            console.warn(idLog, "A terrible Mistake has happened!")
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
        wrongPinShown = true
        rightPinShown = false
        _colour(true, false)
        idAcceptBox.color = Style.colorZyrConfirmRed
    }

    function setPinRight() {
        wrongPinShown = false
        rightPinShown = true
        _colour(false, true)
        idAcceptBox.color = Style.colorZyrConfirmGreen
    }

    function setPinNeutral() {
        wrongPinShown = false
        rightPinShown = false
        _colour(false, false)
        idAcceptBox.color = Style.colorZyrTextWhite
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
            Common.SettingsNumberWheel {
                id: idWheel
                required property int index
                objectName: "pinWheel" + index
                itemWidth: 72
                pixelSize: Style.fontSizeWheel
                textAlignment: Text.AlignHCenter
                onCurrentIndexChanged: if (moving || dragging) idRoot.activeDigit = index
                onMovementStarted: idRoot.activeDigit = index
                onCurrentValue: {
                    idRoot.activeDigit = index
                    idRoot._setDigit(index, value)
                }
            }
        }
    }

    // Covers each wheel while another one is being turned: one dot stands for its digit, and
    // no neighbour gives it away. Above the wheels, not in them: the path view stacks its
    // digits over its other children. Touches pass through to the wheels.
    // Placed by hand: a row would close up the gap of the hidden cover.
    Item {
        Repeater {
            model: 4
            Rectangle {
                required property int index
                objectName: "cover" + index
                x: 96 + index * 72
                width: 72
                height: Sizes.screenHeight
                color: "black"
                visible: idRoot.activeDigit !== index
                Rectangle {
                    objectName: "dot"
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    radius: 12
                    color: idRoot.wrongPinShown ? Style.colorZyrConfirmRed
                         : idRoot.rightPinShown ? Style.colorZyrConfirmGreen
                         : Style.colorZyrTextWhite
                }
            }
        }
    }

    Common.ShadowGroup {
        shadowTopSize: 135
        // Black all through the title band: no row of the wheels shows under the title.
        shadowTopThirdGradientStopEnable: true
        shadowTopThirdGradientStopPosition: 72 / 135
        shadowTopThirdGradientStopOpacity: 1.0
        shadowBottomSize: 145
        shadowLeftEnabled: false
        shadowRightEnabled: false
    }

    // The check alone says nothing about a wrong PIN.
    Common.Label {
        objectName: "wrongText"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        height: 72
        verticalAlignment: Text.AlignVCenter
        visible: idRoot.wrongPinShown
        text: "Wrong PIN"
        textColor: Common.Label.TextColor.ConfirmRed
        pixelSize: Style.fontSizeText
        bold: true
        font.letterSpacing: 1.48
    }

    Rectangle {
        id: idAcceptBox
        objectName: "acceptButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: 72
        height: 72
        color: Style.colorZyrTextWhite
        // The icon is dark where the check is, so the box's colour shows around it.
        Image {
            objectName: "acceptIcon"
            anchors.fill: parent
            source: "qrc:/Icons/ICON_Confirm-72px_white_transparent.png"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: idRoot.checkOrSavePin()
        }
    }
}
