import QtQuick 2.15
import "../../CommonItems" as Common
import "../../Style"

// The disc-distance sensors live: the combined values and each sensor's angles.
Item {
    id: idRoot

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}

    function degrees(angle10thDeg) {
        return (angle10thDeg / 10).toFixed(1) + "°"
    }

    // Read inside the delegates' bindings, so the values follow the sensors.
    function valueText(row) {
        switch (row) {
        case 0: return String(dddCouple.dddValue)
        case 1: return String(dddCouple.rawDddValue)
        case 2: return degrees(ddd1Driver.filterAngle10thDeg)
        case 3: return degrees(ddd1Driver.rawAngle10thDeg)
        case 4: return degrees(ddd2Driver.filterAngle10thDeg)
        default: return degrees(ddd2Driver.rawAngle10thDeg)
        }
    }

    // All values take one size: the one at which the widest the sensors give (an angle with
    // three digits) fits the value cell. Each shrinking on its own, an angle stood at half
    // the size of the distance above it.
    readonly property int valueCellWidth: 80
    readonly property int valuePixelSize: Math.min(Style.fontSizeLabel,
                                                   Math.floor(Style.fontSizeLabel * valueCellWidth
                                                              / Math.max(1, idWidestValue.implicitWidth)))
    Common.Label {
        id: idWidestValue
        visible: false
        text: "000.0°"
        fontFamily: Common.Label.FontFamily.MonoNumbers
        pixelSize: Style.fontSizeLabel
        bold: true
    }

    readonly property real nameRoom: width - 2 * (valueCellWidth + 10 + 8)
    readonly property int namePixelSize: {
        var widest = 1
        for (var i = 0; i < idNameProbes.count; ++i) {
            var probe = idNameProbes.itemAt(i)
            if (probe)
                widest = Math.max(widest, probe.implicitWidth)
        }
        return Math.max(30, Math.min(Style.fontSizeHeadline, Math.floor(Style.fontSizeHeadline * nameRoom / widest)))
    }
    Repeater {
        id: idNameProbes
        model: idList.model
        Common.Label {
            visible: false
            text: modelData
            pixelSize: Style.fontSizeHeadline
        }
    }

    ListView {
        id: idList
        objectName: "list"
        anchors.fill: parent
        anchors.topMargin: 80
        anchors.bottomMargin: 54
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        model: ["DDD Hybrid Filt.", "DDD Hybrid Raw", "DDD 1 Filt.", "DDD 1 Raw", "DDD 2 Filt.", "DDD 2 Raw"]
        delegate: Item {
            objectName: modelData
            readonly property string valueText: idRoot.valueText(index)
            width: idList.width
            height: 70
            // Centred on the row, clear of the value field on either side; the labels take
            // the size at which the widest of them fits there.
            Common.Label {
                id: idName
                anchors.fill: parent
                anchors.leftMargin: idValue.width + idValue.anchors.rightMargin + 8
                anchors.rightMargin: anchors.leftMargin
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 30
                text: modelData
                pixelSize: idRoot.namePixelSize
            }
            Common.Label {
                id: idValue
                objectName: "value"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: idRoot.valueCellWidth
                horizontalAlignment: Text.AlignRight
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 16
                text: parent.valueText
                textColor: Common.Label.TextColor.Grey
                fontFamily: Common.Label.FontFamily.MonoNumbers
                pixelSize: idRoot.valuePixelSize
                bold: true
            }
        }
    }

    Common.ShadowGroup {
        // On the list itself: the row cut by its bottom edge lies in the dark end of the
        // fade, the row above it fades out to say that more follows.
        target: idList
        shadowTopSize: Common.ShadowGroup.ShadowTopSizes.StandardSize
        shadowTopThirdGradientStopEnable: true
        shadowTopThirdGradientStopPosition: 0.5
        shadowTopThirdGradientStopOpacity: 0.85
        shadowBottomSize: 75
        // Over the first or last row a fade would only make it look disabled.
        shadowTopEnabled: !idList.atYBeginning
        shadowBottomEnabled: !idList.atYEnd
    }

    Common.ZyrButton {
        objectName: "buttonClose"
        buttonType: Common.ZyrButton.ButtonType.CLOSE
        onClicked: settingsStateMachine.backToMainMenu()
    }

    Common.ZyrButton {
        objectName: "buttonPrevious"
        buttonType: Common.ZyrButton.ButtonType.PREVIOUS
        onClicked: settingsStateMachine.back()
    }
}
