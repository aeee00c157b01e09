import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// Disc usage page of the settings menu: hours ground on the current discs, the hours left
// to their lifetime and a wear bar. Only a store owner or technician may reset the counter.
Rectangle {
    id: idRoot

    property int usedHours: 0
    property int lifetimeHours: 1
    readonly property int remainingHours: lifetimeHours - usedHours
    readonly property bool resetAllowed: settingsSerializer.currentLoggedInUserRole === SettingsSerializer.StoreOwner
                                         || settingsSerializer.currentLoggedInUserRole === SettingsSerializer.Technician
    readonly property alias confirmVisible: idConfirm.visible

    width: Sizes.screenWidth
    height: Sizes.screenHeight
    color: "black"

    // Hours begun count as used; a failed read (-1) counts as none.
    function refresh() {
        var counter = diskUsageTime.readDiscUsageTimeX100Secs()
        usedHours = Math.max(0, Math.ceil(counter / 100 / 60 / 60))
        lifetimeHours = diskUsageTime.maxDiscUsageTimeHours
    }

    // Shown as the hours still to go, with "+" once the lifetime is exceeded.
    function remainderText(remaining) {
        var shown = -remaining
        return (shown > 0 ? "+" + shown : String(shown)) + " h"
    }

    function requestReset() {
        if (!resetAllowed)
            return
        idConfirm.visible = true
    }

    function confirmReset() {
        idConfirm.visible = false
        // The role may have gone (automatic logout) while the question was shown.
        if (!resetAllowed)
            return
        diskUsageTime.reset()
        refresh()
    }

    Component.onCompleted: refresh()

    Common.Label {
        id: idUsed
        objectName: "usedText"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 92
        text: idRoot.usedHours + " h"
        pixelSize: Style.fontSizeHeadline
        bold: true
    }

    Common.BarGraph {
        id: idBar
        objectName: "bar"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 186
        width: 350
        height: 14
        criticalLowPercentage: 0.0
        criticalHighPercentage: 0.8
        currentPercentage: idRoot.lifetimeHours > 0 ? idRoot.usedHours / idRoot.lifetimeHours : 0
    }

    Common.Label {
        id: idRemainder
        objectName: "remainderText"
        anchors.right: idBar.right
        anchors.top: idBar.bottom
        anchors.topMargin: 8
        text: idRoot.remainderText(idRoot.remainingHours)
        textColor: Common.Label.TextColor.Grey
        pixelSize: Style.fontSizeSmall
    }

    MouseArea {
        id: idReset
        objectName: "resetButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: 240
        height: 80
        enabled: idRoot.resetAllowed
        onClicked: idRoot.requestReset()

        Common.Label {
            objectName: "resetText"
            anchors.centerIn: parent
            text: "Reset"
            color: idRoot.resetAllowed ? Style.colorZyrTextWhite : Style.colorZyrTextGrey
            pixelSize: Style.fontSizeText
        }
    }

    Common.ConfirmScreen {
        id: idConfirm
        objectName: "confirmReset"
        anchors.fill: parent
        visible: false
        text: "Do you want\nto reset the\ndisc usage time?"
        confirmText: "Reset"
        onConfirmed: idRoot.confirmReset()
        onCancelled: visible = false
    }
}
