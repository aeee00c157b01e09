import QtQuick 2.15
import "../../CommonItems" as Common

// A wrapping wheel of values with a unit to its right, for the minute and second choices.
Item {
    id: idRoot

    property var values: []
    property string unit: ""
    readonly property int currentIndex: idWheel.currentIndex
    readonly property string currentText: values.length > 0 ? String(values[idWheel.currentIndex]) + unit : ""
    readonly property alias wheel: idWheel

    width: 480
    height: 360

    function setIndex(index) {
        idWheel.setStartValues(Math.max(0, Math.min(values.length - 1, index)))
    }

    Common.SettingsNumberWheel {
        id: idWheel
        objectName: "valueWheel"
        x: 252 - width - 12
        itemWidth: 140
        useIndexData: true
        dataList: idRoot.values
        currentFontFamiliy: idMain.fontZyrMonoNumbers
    }

    Common.Label {
        objectName: "unit"
        x: 252
        anchors.verticalCenter: parent.verticalCenter
        text: idRoot.unit
        pixelSize: idMain.fontSizeWheel
    }

    Common.ShadowGroup {
        shadowTopSize: 135
        // Black all through the title band: no row of the wheels shows under the title.
        shadowTopThirdGradientStopEnable: true
        shadowTopThirdGradientStopPosition: 72 / 135
        shadowTopThirdGradientStopOpacity: 1.0
        shadowBottomSize: 135
        shadowLeftEnabled: false
        shadowRightEnabled: false
    }
}
