import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import ZyrQmlApi 1.0
import "../Style"

// Notification pop-up: banner icon, headline, description and two answers at the bottom.
Rectangle {
    id: idRoot

    property int classId: ZyrSqliteTypes.None
    property alias icon: idBanner.source
    property alias headline: idHeadline.text
    property alias description: idDescription.text
    property alias font: idHeadline.font
    property alias cancelLabel: idCancel.text
    property alias confirmLabel: idConfirm.text

    signal cancelClicked()
    signal confirmClicked()

    readonly property color headlineColor: classId === ZyrSqliteTypes.Warning ? Style.colorZyrWarning
                                         : classId === ZyrSqliteTypes.Error ? Style.colorZyrError
                                         : classId === ZyrSqliteTypes.Info ? Style.colorZyrTextWhite
                                         : Style.colorZyrTextGrey
    readonly property color confirmColor: classId === ZyrSqliteTypes.Warning ? Style.colorZyrWarning
                                        : classId === ZyrSqliteTypes.Error ? Style.colorZyrError
                                        : Style.colorZyrConfirmGreen

    width: Sizes.screenWidth
    height: Sizes.screenHeight
    color: "black"

    // The texts scroll in the space above the answers, never under them. At rest the view
    // ends on a whole line of the description, and a fade at its top tells that it was
    // scrolled.
    readonly property real textArea: height - idCancelArea.height
    readonly property real descriptionTop: idBannerBox.height + idHeadline.height
    readonly property real lineStep: idLineProbe.implicitHeight
    readonly property int linesShown: Math.floor((textArea - descriptionTop) / lineStep)

    Flickable {
        id: idFlick
        objectName: "popupFlickable"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: idDescription.fits ? idRoot.textArea : idRoot.descriptionTop + idRoot.linesShown * idRoot.lineStep
        contentWidth: width
        contentHeight: idColumn.height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // A text longer than the space above the answers shows its bar at rest: a line
        // dimmed at the bottom alone does not tell that the sentence goes on.
        Controls.ScrollBar.vertical: Controls.ScrollBar {
            objectName: "popupScrollBar"
            // The handle runs below the screen's rounded top-right corner.
            topPadding: Sizes.buttonBand
            policy: idFlick.contentHeight > idFlick.height ? Controls.ScrollBar.AlwaysOn : Controls.ScrollBar.AsNeeded
        }
        // Rest on the line nearest to where the finger left the text.
        onMovementEnded: {
            if (idDescription.fits)
                return
            var top = idRoot.descriptionTop
            var rest = contentY < top / 2 ? 0 : top + Math.round((contentY - top) / idRoot.lineStep) * idRoot.lineStep
            contentY = Math.min(rest, contentHeight - height)
        }

        Column {
            id: idColumn
            x: idRoot.sideMargin
            width: idFlick.width - 2 * idRoot.sideMargin

            Item {
                id: idBannerBox
                width: parent.width
                height: 72
                Image {
                    id: idBanner
                    anchors.centerIn: parent
                    visible: source != ""
                }
            }
            // A headline that would leave less than two lines of the description beside it
            // takes the description's size.
            Label {
                id: idHeadline
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: idRoot.headlineColor
                pixelSize: idRoot.textArea - idBannerBox.height - idHeadlineProbe.implicitHeight
                           >= Math.min(idSmallProbe.implicitHeight, 2 * idRoot.lineStep)
                           ? Style.fontSizeHeadline : Style.fontSizeText
                font.letterSpacing: 2.9
                bold: true
                onTextChanged: idFlick.contentY = 0
            }
            // The description takes the smaller of its sizes where that makes it fit
            // above the answers, else it scrolls at its own size.
            Label {
                id: idDescription
                readonly property real room: idRoot.textArea - idRoot.descriptionTop
                readonly property bool fits: implicitHeight <= room
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                pixelSize: idSmallProbe.implicitHeight <= room && idTextProbe.implicitHeight > room
                           ? Style.fontSizeSmall : Style.fontSizeText
                font.letterSpacing: 1.48
            }
            // Scrolled to its end, the last line stands above the bottom shadow and the
            // first line shown is whole.
            Item {
                readonly property int endLines: Math.min(idDescription.lineCount,
                                                         Math.floor((idFlick.height - 55) / idRoot.lineStep))
                width: parent.width
                height: idDescription.fits ? 0 : idFlick.height - endLines * idRoot.lineStep
            }
        }
    }

    readonly property int sideMargin: 16

    // An answer keeps clear of the screen's edge: a long one takes the smaller size.
    component Answer: Label {
        anchors.centerIn: parent
        width: parent.width - 24
        horizontalAlignment: Text.AlignHCenter
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: Style.fontSizeSmall
        pixelSize: Style.fontSizeText
    }

    // The texts laid out at the sizes they may take, and one line of the description.
    component Probe: Label {
        visible: false
        width: idColumn.width
        wrapMode: Text.WordWrap
        text: idDescription.text
        font.letterSpacing: idDescription.font.letterSpacing
    }
    Probe {
        id: idHeadlineProbe
        text: idHeadline.text
        pixelSize: Style.fontSizeHeadline
        font.letterSpacing: idHeadline.font.letterSpacing
        bold: true
    }
    Probe {
        id: idTextProbe
        pixelSize: Style.fontSizeText
    }
    Probe {
        id: idSmallProbe
        pixelSize: Style.fontSizeSmall
    }
    Probe {
        id: idLineProbe
        text: "X"
        pixelSize: Style.fontSizeText
    }

    ShadowGroup {
        shadowBottomSize: 135
        // Less than half a line: it tells that the text goes on above, without dimming the
        // first line shown.
        shadowTopSize: idFlick.atYBeginning ? 0 : 16
    }

    MouseArea {
        id: idCancelArea
        objectName: "cancelArea"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: parent.width / 2
        height: 80
        onClicked: idRoot.cancelClicked()
        Answer {
            id: idCancel
        }
    }
    MouseArea {
        objectName: "confirmArea"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: parent.width / 2
        height: 80
        onClicked: idRoot.confirmClicked()
        Answer {
            id: idConfirm
            color: idRoot.confirmColor
        }
    }
}
