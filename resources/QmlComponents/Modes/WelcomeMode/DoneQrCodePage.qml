import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import "../../CommonItems"
import "../../Style"

// Last page of the tutorials: a farewell and the way to the maker's video channel.
OverlayPage {
    id: idPage

    // Product configuration: the address shown and the QR code that leads there.
    property string webAddress: "www.dorvaline.example/videos"
    property url qrCodeSource: "qrc:/Icons/QrCode-VideoChannel-132px.png"

    closeButtonVisible: false

    Flickable {
        id: idFlick
        objectName: "doneFlickable"
        // The column scrolls above the bottom buttons, never under them.
        anchors.fill: parent
        anchors.bottomMargin: 72
        topMargin: 60
        contentWidth: width
        contentHeight: idColumn.height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // The address and its code lie below the first view: the bar tells that more follows.
        Controls.ScrollBar.vertical: Controls.ScrollBar {
            // The handle runs below the screen's rounded top-right corner.
            topPadding: Sizes.buttonBand
            policy: idFlick.contentHeight > idFlick.height ? Controls.ScrollBar.AlwaysOn : Controls.ScrollBar.AsNeeded
        }

        Column {
            id: idColumn
            x: 16
            width: idFlick.width - 2 * x
            spacing: 20

            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Great!\nDiscover and play around!"
                // Wider than the screen at its size: it takes the size of the line below.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Style.fontSizeSmall
                pixelSize: Style.fontSizeText
                font.letterSpacing: 1.48
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "For inspiration visit our video\nchannel:"
                textColor: Label.TextColor.Grey
                pixelSize: Style.fontSizeSmall
                font.letterSpacing: 1.24
            }
            Rectangle {
                objectName: "qrCard"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width - 20, Math.max(idAddress.implicitWidth, idQrCode.width) + 60)
                height: idCardColumn.height + 60
                radius: 50
                color: "white"

                Column {
                    id: idCardColumn
                    anchors.centerIn: parent
                    spacing: 10
                    Label {
                        id: idAddress
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(implicitWidth, idColumn.width - 80)
                        horizontalAlignment: Text.AlignHCenter
                        // Too long for one line, the address breaks after a slash, not inside a word.
                        wrapMode: Text.WordWrap
                        text: idPage.webAddress.replace(/\//g, "/\u200b")
                        color: "black"
                        pixelSize: Style.fontSizeSmall
                    }
                    Image {
                        id: idQrCode
                        objectName: "qrCode"
                        anchors.horizontalCenter: parent.horizontalCenter
                        // 132 px drawn at twice the size: whole pixels, no smoothing.
                        width: 264
                        height: 264
                        sourceSize.width: 132
                        sourceSize.height: 132
                        smooth: false
                        asynchronous: true
                        source: idPage.qrCodeSource
                    }
                }
            }
        }
    }

    ShadowGroup {
        target: idFlick
        // The bottom shadow's dark end lies over the buttons' band below the column, not
        // over the last line shown.
        anchors.bottomMargin: -72
        shadowBottomSize: ShadowGroup.ShadowBottomSizes.StandardSize
        shadowTopSize: ShadowGroup.ShadowTopSizes.StandardSize
        shadowBottomEnabled: opacityBottom > 0
        shadowTopEnabled: opacityTop > 0
        property real opacityBottom: idFlick.atYEnd ? 0 : 1
        property real opacityTop: !idFlick.atYBeginning && !idFlick.atYEnd ? 1 : 0
        Behavior on opacityBottom { NumberAnimation { duration: 200 } }
        Behavior on opacityTop { NumberAnimation { duration: 200 } }
        shadowBottomOuterOpacity: opacityBottom
        shadowTopOuterOpacity: opacityTop
    }
}
