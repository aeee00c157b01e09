import QtQuick 2.15
import "../../CommonItems" as Common
import "../../Style"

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

    readonly property color confirmColor: colorRedNotGreen ? Style.colorZyrConfirmRed : Style.colorZyrConfirmGreen
    readonly property alias confirmAnimation: idConfirmAnimation

    signal userConfirmed()
    signal userCanceled()
    signal userNoticed()

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}

    // A page may keep its previous or OK button without the rest of its navigation: all go,
    // so the answer is the only button on the screen.
    property bool _previousVisibleBackup: false
    property bool _okVisibleBackup: false
    // The page whose buttons were hidden. Once it is left they are the next page's business:
    // nothing is written back over them.
    property int _hiddenOnState: -1

    function _hideNavigation() {
        var factory = settingsMenuContentFactory
        navAvailable_backup = factory.navAvailable
        _previousVisibleBackup = factory.buttonPreviousVisible
        _okVisibleBackup = factory.buttonOkVisible
        _hiddenOnState = settingsStateMachine.settingsState
        factory.navAvailable = false
        factory.buttonPreviousVisible = false
        factory.buttonOkVisible = false
    }

    function _restoreNavigation() {
        if (settingsStateMachine.settingsState !== _hiddenOnState)
            return
        var factory = settingsMenuContentFactory
        factory.buttonOkVisible = _okVisibleBackup
        factory.buttonPreviousVisible = _previousVisibleBackup
        factory.navAvailable = navAvailable_backup
    }

    onVisibleChanged: {
        if (!initDone)
            return
        if (visible)
            _hideNavigation()
        else
            _restoreNavigation()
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

    readonly property int infoBoxHeight: 208

    // The question laid out at the sizes it may take.
    component InfoProbe: Common.Label {
        visible: false
        width: idInfo.width
        leftPadding: idInfo.leftPadding
        rightPadding: idInfo.rightPadding
        text: idInfo.text
        wrapMode: Text.WordWrap
        bold: true
        font.letterSpacing: idInfo.font.letterSpacing
    }
    InfoProbe {
        id: idHeadlineProbe
        pixelSize: Style.fontSizeHeadline
    }
    InfoProbe {
        id: idTextProbe
        pixelSize: Style.fontSizeText
    }

    Common.Label {
        id: idInfo
        objectName: "infoText"
        y: 72 + (idRoot.infoBoxHeight - height) / 2
        width: parent.width
        // A line that fills the width wraps rather than touch the screen's edges.
        leftPadding: 16
        rightPadding: 16
        text: idRoot.infoText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        // A question too long for the box at the headline size takes the text size, then the
        // small one: it never climbs over the title or into the answers.
        pixelSize: idHeadlineProbe.implicitHeight <= idRoot.infoBoxHeight ? Style.fontSizeHeadline
                 : idTextProbe.implicitHeight <= idRoot.infoBoxHeight ? Style.fontSizeText
                 : Style.fontSizeSmall
        bold: true
        font.letterSpacing: 2
        layer.enabled: idConfirmAnimation.layerEnabled
        layer.effect: Common.LongPressShaderEffect { longPressAnimation: idConfirmAnimation }
        // A word too long for a line (a grinder name has no blanks) cannot wrap: the question
        // takes a smaller size instead of running off the screen.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Style.fontSizeSmall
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
            pixelSize: Style.fontSizeText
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
            pixelSize: Style.fontSizeText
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
            pixelSize: Style.fontSizeText
            font.letterSpacing: 1.48
        }
    }
}
