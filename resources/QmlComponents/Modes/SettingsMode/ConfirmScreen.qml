import QtQuick 2.15
import "../../CommonItems" as Common

// A question with cancel and a long-press confirm, or a notice with OK. While shown, the
// page's own navigation is hidden, so the answer is the only way on.
Item {
    id: idRoot

    property int entryType: 0
    property string infoText: "Confirm\nUpload SW"
    property string confirmText: "Confirm"
    property string cancelText: "Cancel"
    property string okText: "Ok"
    property bool enableConfirm: true
    property bool enableCancel: true
    property bool enableOk: false
    property bool colorRedNotGreen: false
    property bool hasBackground: true
    property bool navAvailable_backup: false
    property bool initDone: false
    property var confirmFunction: null
    property var cancelFunction: null
    property var okFunction: null

    readonly property color confirmColor: colorRedNotGreen ? idMain.colorZyrConfirmRed : idMain.colorZyrConfirmGreen
    readonly property alias confirmAnimation: idConfirmAnimation

    signal userConfirmed()
    signal userCanceled()
    signal userNoticed()

    width: 480
    height: 360

    function save() {}

    // A page may keep its previous button without the rest of its navigation: both go.
    property bool _previousVisibleBackup: false

    function _hideNavigation() {
        navAvailable_backup = settingsMenuContentFactory.navAvailable
        _previousVisibleBackup = settingsMenuContentFactory.buttonPreviousVisible
        settingsMenuContentFactory.navAvailable = false
        settingsMenuContentFactory.buttonPreviousVisible = false
    }

    onVisibleChanged: {
        if (!initDone)
            return
        if (visible) {
            _hideNavigation()
        } else {
            settingsMenuContentFactory.buttonPreviousVisible = _previousVisibleBackup
            settingsMenuContentFactory.navAvailable = navAvailable_backup
        }
    }

    Component.onCompleted: {
        if (visible)
            _hideNavigation()
        initDone = true
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
        visible: idRoot.hasBackground
    }

    // Taps must not reach the screen below.
    MouseArea {
        anchors.fill: parent
    }

    Common.Label {
        id: idInfo
        objectName: "infoText"
        y: 72 + (208 - height) / 2
        width: parent.width
        // A line that fills the width wraps rather than touch the screen's edges.
        leftPadding: 16
        rightPadding: 16
        text: idRoot.infoText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        pixelSize: idMain.fontSizeHeadline
        bold: true
        font.letterSpacing: 2
        layer.enabled: idConfirmAnimation.layerEnabled
        layer.effect: Common.LongPressShaderEffect { longPressAnimation: idConfirmAnimation }
    }

    MouseArea {
        objectName: "cancelArea"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: parent.width / 2
        height: 80
        visible: idRoot.enableCancel
        onClicked: {
            idRoot.visible = false
            idRoot.userCanceled()
            if (typeof idRoot.cancelFunction === "function")
                idRoot.cancelFunction()
        }
        Common.Label {
            anchors.centerIn: parent
            text: idRoot.cancelText
            pixelSize: idMain.fontSizeText
            font.letterSpacing: 1.48
        }
    }

    Item {
        objectName: "confirmArea"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: parent.width / 2
        height: 80
        visible: idRoot.enableConfirm
        Common.Label {
            anchors.centerIn: parent
            text: idRoot.confirmText
            color: idRoot.confirmColor
            pixelSize: idMain.fontSizeText
            font.letterSpacing: 1.48
            layer.enabled: idConfirmAnimation.layerEnabled
            layer.effect: Common.LongPressShaderEffect { longPressAnimation: idConfirmAnimation }
        }
        // Only a completed long press confirms.
        Common.LongPressAnimation {
            id: idConfirmAnimation
            duration: 1500
            longPressOnly: true
            fillColor: idRoot.confirmColor
            onLongPressed: {
                idRoot.visible = false
                idRoot.userConfirmed()
                if (typeof idRoot.confirmFunction === "function")
                    idRoot.confirmFunction()
            }
        }
    }

    MouseArea {
        objectName: "okArea"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        width: parent.width / 2
        height: 80
        visible: idRoot.enableOk
        onClicked: {
            idRoot.visible = false
            idRoot.userNoticed()
            if (typeof idRoot.okFunction === "function")
                idRoot.okFunction()
        }
        Common.Label {
            anchors.centerIn: parent
            text: idRoot.okText
            color: idRoot.confirmColor
            pixelSize: idMain.fontSizeText
            font.letterSpacing: 1.48
        }
    }
}
