import QtQuick 2.15
import "../../CommonItems" as Common
import "../../Style"

// Where the owner's manual is found online, with a QR code. At the end of the scroll the
// menu title and the shadow fade out so the code stands free.
Item {
    id: idRoot

    // The menu page's title item; the menu page hands it in.
    property Item titleItem: null
    readonly property bool atEnd: idFlickable.contentHeight > idFlickable.height && idFlickable.atYEnd
    property real decorationOpacity: atEnd ? 0.0 : 1.0

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}

    Behavior on decorationOpacity {
        NumberAnimation { duration: 200 }
    }
    onDecorationOpacityChanged: {
        if (titleItem)
            titleItem.opacity = decorationOpacity
    }
    // The screen goes a moment after its page: the next page's title must not wait for it.
    onVisibleChanged: {
        if (!visible && titleItem)
            titleItem.opacity = 1
    }
    Component.onDestruction: {
        if (titleItem)
            titleItem.opacity = 1
    }

    Flickable {
        id: idFlickable
        objectName: "flickable"
        anchors.fill: parent
        topMargin: 95
        contentHeight: idContent.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Item {
            id: idContent
            width: idFlickable.width
            // Scrolled to its end, the card rests above the corner buttons' band, clear of
            // the back button.
            height: idCardFrame.y + idCardFrame.height + Sizes.buttonBand

            Common.Label {
                id: idHint
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "For further information go to:"
                textColor: Common.Label.TextColor.Grey
                pixelSize: 38
                font.letterSpacing: 0.43
            }

            Rectangle {
                id: idCardFrame
                anchors.top: idHint.bottom
                anchors.topMargin: 20
                anchors.horizontalCenter: parent.horizontalCenter
                width: idCard.width + 60
                height: idCard.height + 60
                radius: 50
                color: "white"

                Column {
                    id: idCard
                    anchors.centerIn: parent
                    spacing: 10
                    Common.Label {
                        objectName: "address"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "www.zyr.example/manual"
                        color: "black"
                        pixelSize: Style.fontSizeSmall
                        font.letterSpacing: 1.24
                    }
                    Image {
                        objectName: "qrCode"
                        anchors.horizontalCenter: parent.horizontalCenter
                        source: "qrc:/Icons/OwnersManual_QR.png"
                        width: 264
                        height: 264
                        smooth: false
                    }
                }
            }
        }
    }

    Common.ShadowGroup {
        objectName: "shadow"
        opacity: idRoot.decorationOpacity
        shadowTopSize: Common.ShadowGroup.ShadowTopSizes.StandardSize
        shadowBottomSize: Common.ShadowGroup.ShadowBottomSizes.StandardSize
    }
}
