import QtQuick 2.15
import QtGraphicalEffects 1.15
import ".."
import "../../CommonItems"
import "CarouselSetup.js" as CarouselSetup
import "../../Style"

// Explains a mode or a gesture over the blurred carousel.
OverlayPage {
    id: idPage

    required property Item modeSelector
    property int mode: 0
    property bool modeIndicatorVisible: mode > 0
    property string titleText: ""
    property string text: ""
    property bool skipButton: false
    property bool showMeButton: false
    property int textVerticalCenterOffset: 0

    signal skipClicked()

    backdrop: false
    leftAction: skipButton ? ZyrButton.ButtonType.NONE : ZyrButton.ButtonType.PREVIOUS
    rightAction: showMeButton ? ZyrButton.ButtonType.NONE : ZyrButton.ButtonType.NEXT

    onActivating: CarouselSetup.describe(modeSelector, mainStatemachine, mode)
    onModeChanged: if (active) CarouselSetup.describe(modeSelector, mainStatemachine, mode)

    // The carousel itself is transparent meanwhile; its pages are drawn here, blurred.
    FastBlur {
        anchors.fill: parent
        source: idPage.active && idPage.modeSelector ? (idPage.modeSelector.swipeView || idPage.modeSelector) : null
        radius: 64
        visible: source !== null
    }
    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.6
    }

    ModeIndicator {
        objectName: "descriptionModeIndicator"
        visible: idPage.modeIndicatorVisible
        currentMode: idPage.mode
        timeModeEnabled: true
        libraryModeEnabled: true
        enabled: false
    }

    // The texts keep between the title band and the buttons at the bottom.
    Item {
        id: idTextArea
        anchors.fill: parent
        anchors.topMargin: 72
        anchors.bottomMargin: 72
    }

    Column {
        anchors.centerIn: idTextArea
        anchors.verticalCenterOffset: idPage.textVerticalCenterOffset
        // Clear of the mode marks at the left edge when they are shown.
        width: parent.width - (idPage.modeIndicatorVisible ? 2 * 85 : 40)
        spacing: 12

        // Lines too wide for the page shrink rather than break: the breaks are the text's.
        Label {
            id: idTitle
            objectName: "descriptionTitle"
            width: parent.width
            visible: text !== ""
            horizontalAlignment: Text.AlignHCenter
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 24
            text: idPage.titleText
            pixelSize: Style.fontSizeHeadline
            bold: true
        }
        Label {
            objectName: "descriptionText"
            width: parent.width
            // What the title leaves of the area; a text too tall for it shrinks as well.
            height: Math.min(implicitHeight, idTextArea.height - (idTitle.visible ? idTitle.height + parent.spacing : 0))
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            fontSizeMode: Text.Fit
            minimumPixelSize: 24
            text: idPage.text
            pixelSize: Style.fontSizeText
            font.letterSpacing: 1.48
        }
    }

    MouseArea {
        objectName: "skipButton"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: 160
        height: 72
        visible: idPage.skipButton
        onClicked: idPage.skipClicked()
        Label {
            anchors.centerIn: parent
            text: "Skip"
            pixelSize: Style.fontSizeText
        }
    }

    MouseArea {
        objectName: "previewButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: 160
        height: 72
        visible: idPage.showMeButton
        onClicked: idPage.goNext()
        Label {
            anchors.centerIn: parent
            text: "Preview"
            textColor: Label.TextColor.ConfirmGreen
            pixelSize: Style.fontSizeText
        }
    }
}
