import QtQuick 2.15
import QtQuick.Controls 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// Notification centre page of the settings menu: every listed notification with its
// acknowledge box, and a detail view with the long text and the service contact.
Rectangle {
    id: idRoot

    // -1: the list is shown; else the index of the entry in the detail view.
    property int selectedItem: -1
    // The entry opened in the detail view; null once it has left the list.
    property var selectedNotification: null
    readonly property bool detailVisible: selectedItem !== -1

    // Service contact of the product.
    property string serviceEmail: "service@dorvaline.example"
    property string servicePhone1: "+00 000 000 000"
    property string servicePhone2: "+00 000 000 001"
    property url serviceQrCode: "qrc:/Icons/QrCode-Service-132px.png"

    width: Sizes.screenWidth
    height: Sizes.screenHeight
    color: "black"

    function save() {
    }

    function previousClicked() {
        selectedItem = -1
    }

    function classColor(classId) {
        switch (classId) {
        case ZyrSqliteTypes.Warning: return Style.colorZyrWarning
        case ZyrSqliteTypes.Error: return Style.colorZyrError
        default: return Style.colorZyrTextWhite
        }
    }

    function openDetail(index) {
        var list = notificationCenter.notificationList
        selectedNotification = index >= 0 && index < list.length ? list[index] : null
        selectedItem = index
    }

    function _listContains(entry) {
        var list = notificationCenter.notificationList
        for (var i = 0; i < list.length; ++i) {
            if (list[i] === entry)
                return true
        }
        return false
    }

    function _serviceText(entry) {
        return "\nID: " + entry.typeId + "\n\nPlease contact Service:\n\n" + serviceEmail + "\n\n"
                + servicePhone1 + "\nor " + servicePhone2 + "\n"
    }

    // The settings page's previous button leads back from the detail view to the list.
    function _redirectPrevious(redirect) {
        if (typeof idButtonPrevious === "undefined" || idButtonPrevious === null)
            return
        idButtonPrevious.clickFunc = redirect ? previousClicked : null
    }

    onDetailVisibleChanged: _redirectPrevious(detailVisible)
    Component.onDestruction: if (detailVisible) _redirectPrevious(false)

    // Every entry's text whole: the entries take one size, the largest at which the widest
    // of them fits its column (each shrinking on its own, one would stand smaller than the
    // next). Eliding is left for what even the smallest size cannot hold.
    readonly property int entryTextWidth: 320
    readonly property int entryPixelSize: {
        var widest = 1
        for (var i = 0; i < idEntryProbes.count; ++i) {
            var probe = idEntryProbes.itemAt(i)
            if (probe)
                widest = Math.max(widest, probe.implicitWidth)
        }
        return Math.max(30, Math.min(Style.fontSizeText, Math.floor(Style.fontSizeText * entryTextWidth / widest)))
    }
    Repeater {
        id: idEntryProbes
        model: notificationCenter.notificationList
        Common.Label {
            visible: false
            text: modelData.shortText
            pixelSize: Style.fontSizeText
        }
    }

    Connections {
        target: notificationCenter
        function onNotificationListChanged() {
            if (idRoot.selectedNotification !== null && !idRoot._listContains(idRoot.selectedNotification))
                idRoot.selectedNotification = null
        }
    }

    ListView {
        id: idList
        objectName: "notificationList"
        // The entries scroll under the title band, not through the title; the first still
        // rests 84 from the top.
        anchors.fill: parent
        anchors.topMargin: 72
        topMargin: 84 - 72
        visible: !idRoot.detailVisible
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        snapMode: ListView.SnapToItem
        model: notificationCenter.notificationList
        footer: Item {
            width: Sizes.screenWidth
            height: 75
        }
        ScrollBar.vertical: ScrollBar { }

        delegate: Item {
            id: idEntry
            required property int index
            required property var modelData
            readonly property bool acknowledged: modelData.acknowledged

            width: Sizes.screenWidth
            height: 96

            MouseArea {
                objectName: "entryArea"
                anchors.fill: parent
                onClicked: idRoot.openDetail(idEntry.index)
            }

            Item {
                id: idIconBox
                width: 80
                height: parent.height
                Image {
                    anchors.centerIn: parent
                    source: idEntry.modelData.listEntryImage
                    visible: source != ""
                    opacity: idEntry.acknowledged ? 0.5 : 1.0
                }
            }

            Column {
                anchors.left: idIconBox.right
                anchors.verticalCenter: parent.verticalCenter
                Common.Label {
                    id: idEntryText
                    objectName: "entryText"
                    width: idRoot.entryTextWidth
                    text: idEntry.modelData.shortText
                    // A pixel the shared size rounds over is taken here.
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 30
                    elide: Text.ElideRight
                    opacity: idEntry.acknowledged ? 0.25 : 1.0
                    pixelSize: idRoot.entryPixelSize
                }
                Common.Label {
                    width: idRoot.entryTextWidth
                    text: idEntry.modelData.timestamp
                    opacity: idEntry.acknowledged ? 0.25 : 0.5
                    pixelSize: Style.fontSizeSmall
                }
            }

            MouseArea {
                objectName: "checkboxArea"
                anchors.right: parent.right
                width: 80
                height: parent.height
                onClicked: {
                    if (!idEntry.acknowledged)
                        idEntry.modelData.activateAcknowledge()
                    else
                        idRoot.openDetail(idEntry.index)
                }
                Image {
                    anchors.centerIn: parent
                    source: idEntry.acknowledged ? "qrc:/Icons/Checkmark-34px_white.png"
                                                 : "qrc:/Icons/Checkbox-34px_white.png"
                }
            }
        }
    }

    // Fades where more entries or more text lie beyond the view.
    Common.ShadowGroup {
        target: idList
        visible: idList.visible
        shadowTopSize: Common.ShadowGroup.ShadowTopSizes.StandardSize
        shadowTopEnabled: !idList.atYBeginning
        shadowBottomSize: 75
        shadowBottomEnabled: !idList.atYEnd
    }

    Flickable {
        id: idDetail
        objectName: "detailView"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 72
        // At rest the view ends on a whole line of the description; its scroll bar, shown
        // while more lies beyond, tells that more follows. A fade at its end would lie over
        // the headline's last line, which is all the first view holds.
        height: topMargin + idDetailDescription.y
                + Math.floor((parent.height - 72 - topMargin - idDetailDescription.y) / lineStep) * lineStep
        topMargin: 84 - 72
        visible: idRoot.detailVisible
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        contentWidth: width
        contentHeight: idDetailColumn.height
        ScrollBar.vertical: ScrollBar {
            objectName: "detailScrollBar"
            policy: idDetail.contentHeight > idDetail.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }

        readonly property var entry: idRoot.selectedNotification
        readonly property color entryColor: entry ? idRoot.classColor(entry.classId) : Style.colorZyrTextWhite

        readonly property real lineStep: idDetailDescription.implicitHeight / Math.max(1, idDetailDescription.lineCount)

        onVisibleChanged: if (visible) contentY = -topMargin
        onMovementEnded: {
            var top = idDetailDescription.y - topMargin
            var rest = contentY < top ? contentY : top + Math.round((contentY - top) / lineStep) * lineStep
            contentY = Math.min(rest, contentHeight - height)
        }

        Column {
            id: idDetailColumn
            width: idDetail.width

            Item {
                width: parent.width
                height: 72
                Image {
                    anchors.centerIn: parent
                    source: idDetail.entry ? idDetail.entry.image : ""
                    visible: source != ""
                }
            }
            Common.Label {
                objectName: "detailLongText"
                width: parent.width
                height: 147
                text: idDetail.entry ? idDetail.entry.longText : ""
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                color: idDetail.entryColor
                pixelSize: Style.fontSizeHeadline
                font.letterSpacing: 2
                bold: true
            }
            Item {
                width: parent.width
                height: 20
            }
            Common.Label {
                id: idDetailDescription
                objectName: "detailDescription"
                width: parent.width
                text: idDetail.entry ? idDetail.entry.description : ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                pixelSize: Style.fontSizeText
            }
            Common.Label {
                objectName: "detailService"
                width: parent.width
                text: idDetail.entry ? idRoot._serviceText(idDetail.entry) : ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                opacity: 0.75
                pixelSize: Style.fontSizeSmall
            }
            Rectangle {
                width: parent.width
                height: 240
                color: idDetail.entryColor
                visible: idDetail.entry !== null
                Column {
                    anchors.centerIn: parent
                    spacing: 16
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        source: idRoot.serviceQrCode
                        smooth: false
                    }
                    Common.Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Get additional information"
                        color: "black"
                        pixelSize: Style.fontSizeSmall
                    }
                }
            }
            // Scrolled to its end, the card rests above the corner buttons' band, clear of
            // the back button, however far down the view reaches.
            Item {
                width: parent.width
                height: Math.max(20, idDetail.y + idDetail.height - (idRoot.height - Sizes.buttonBand))
            }
        }
    }
}
