import QtQuick 2.15
import QtQuick.Controls 2.15
import "../../CommonItems" as Common
import "../../Style"

// Identity of the grinder, read-only: every value follows its source as the links deliver it.
Item {
    id: idRoot

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}

    readonly property var rows: [
        { group: 1, label: "Grindername:" },
        { group: 2, label: "Package SW Version:" },
        { group: 2, label: "Package Build No: " },
        { group: 3, label: "Rootfs Version:" },
        { group: 4, label: "HMI HW ID:" },
        { group: 4, label: "HMI Serial No: " },
        { group: 4, label: "HMI SW Version: " },
        { group: 5, label: "ESP HW ID:" },
        { group: 5, label: "ESP Serial No: " },
        { group: 5, label: "ESP SW Version: " },
        { group: 6, label: "MCU Board Type:" },
        { group: 6, label: "MCU HW ID:" },
        { group: 6, label: "MCU HW Version:" },
        { group: 6, label: "MCU Serial No: " },
        { group: 6, label: "MCU SW Version: " }
    ]

    // Read inside the delegates' bindings, so the values follow their sources.
    function valueText(row) {
        switch (row) {
        case 0: return settingsSerializer.grinderName
        case 1: return deviceInfoCollector.packageSwVersion
        case 2: return deviceInfoCollector.packageBuildNo
        case 3: return deviceInfoCollector.rootfsVersion
        case 4: return deviceInfoCollector.zyrUiHwVersion
        case 5: return deviceInfoCollector.zyrUiSerialNo
        case 6: return deviceInfoCollector.zyrUiSwVersion
        case 7: return deviceInfoCollector.espProdId
        case 8: return deviceInfoCollector.espSerialNo
        case 9: return deviceInfoCollector.espSwVersion
        case 10: return mcuDriver.mcuBoardTypeString
        case 11: return deviceInfoCollector.mcuProdId
        case 12: return deviceInfoCollector.mcuHwVersion
        case 13: return deviceInfoCollector.mcuSerialNo
        default: return deviceInfoCollector.mcuSwVersion
        }
    }

    ListView {
        id: idList
        objectName: "list"
        // The rows scroll under the title band and the menu's button band, not through the
        // title or under "<"; the first and the last row still rest 80 from the edges.
        anchors.fill: parent
        anchors.topMargin: 72
        anchors.bottomMargin: 72
        topMargin: 80 - 72
        bottomMargin: 80 - 72
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: idRoot.rows
        // Shown at rest too: the rows below the fold lie in the clipped band, nothing else
        // tells that they are there.
        ScrollBar.vertical: ScrollBar {
            objectName: "scrollBar"
            policy: idList.contentHeight > idList.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }
        delegate: Item {
            id: idDelegate
            objectName: modelData.label
            readonly property string valueText: idRoot.valueText(index)
            readonly property bool groupStart: index > 0 && idRoot.rows[index - 1].group !== modelData.group
            width: idList.width
            height: 44 + (groupStart ? 12 : 0)
            Rectangle {
                visible: parent.groupStart
                anchors.horizontalCenter: parent.horizontalCenter
                y: 4
                width: 460
                height: 2
                color: Style.colorZyrTextGrey
            }
            Common.Label {
                id: idLabel
                x: 10
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 6
                text: modelData.label
                textColor: Common.Label.TextColor.Grey
                pixelSize: 33
            }
            Common.Label {
                objectName: "value"
                anchors.left: idLabel.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                // Clear of the scroll bar along the right edge.
                anchors.rightMargin: 16
                anchors.baseline: idLabel.baseline
                horizontalAlignment: Text.AlignRight
                // A long value shrinks to stay on its row.
                pixelSize: Math.max(10, Math.min(33, Math.floor(33 * width / Math.max(1, idValueMetrics.advanceWidth))))
                text: idDelegate.valueText
            }
            TextMetrics {
                id: idValueMetrics
                font.family: Style.fontZyrCondensed
                font.pixelSize: 33
                text: idDelegate.valueText
            }
        }
    }

    Common.ShadowGroup {
        shadowTopSize: Common.ShadowGroup.ShadowTopSizes.StandardSize
        shadowBottomSize: Common.ShadowGroup.ShadowBottomSizes.StandardSize
    }
}
