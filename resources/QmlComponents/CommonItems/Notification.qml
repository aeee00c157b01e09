import QtQuick 2.15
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

    // The texts scroll in the space above the answers, never under them.
    Flickable {
        id: idFlick
        objectName: "popupFlickable"
        anchors.fill: parent
        anchors.bottomMargin: idCancelArea.height
        contentWidth: width
        contentHeight: idColumn.height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: idColumn
            width: idFlick.width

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
            Label {
                id: idHeadline
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: idRoot.headlineColor
                pixelSize: Style.fontSizeHeadline
                font.letterSpacing: 2.9
                bold: true
                onTextChanged: idFlick.contentY = 0
            }
            // The description takes the room above the answers: it shrinks into it while
            // it fits there at the smallest size, else it scrolls at its own size.
            Label {
                id: idDescription
                readonly property real room: idFlick.height - idBannerBox.height - idHeadline.height
                readonly property bool fits: idDescriptionProbe.implicitHeight <= room
                width: parent.width
                height: fits ? room : implicitHeight
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                fontSizeMode: fits ? Text.VerticalFit : Text.FixedSize
                minimumPixelSize: idDescriptionProbe.font.pixelSize
                pixelSize: Style.fontSizeText
                font.letterSpacing: 1.48
            }
            // Scrolled to its end, the last line stands above the bottom shadow.
            Item {
                width: parent.width
                height: idDescription.fits ? 0 : 135 - idCancelArea.height
            }
        }
    }

    // The description at the smallest size it may shrink to.
    Label {
        id: idDescriptionProbe
        visible: false
        width: idFlick.width
        wrapMode: Text.WordWrap
        text: idDescription.text
        font.family: idDescription.font.family
        pixelSize: 26
        font.letterSpacing: idDescription.font.letterSpacing
    }

    ShadowGroup {
        shadowBottomSize: 135
    }

    MouseArea {
        id: idCancelArea
        objectName: "cancelArea"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        width: parent.width / 2
        height: 80
        onClicked: idRoot.cancelClicked()
        Label {
            id: idCancel
            anchors.centerIn: parent
            pixelSize: Style.fontSizeText
        }
    }
    MouseArea {
        objectName: "confirmArea"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: parent.width / 2
        height: 80
        onClicked: idRoot.confirmClicked()
        Label {
            id: idConfirm
            anchors.centerIn: parent
            color: idRoot.confirmColor
            pixelSize: Style.fontSizeText
        }
    }
}
