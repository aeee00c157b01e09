import QtQuick 2.15
import "../../CommonItems" as Common
import "../../Style"

// A wrapping wheel of values with a unit to its right, for the minute and second choices.
Item {
    id: idRoot

    property var values: []
    property string unit: ""
    // Until the wheel is turned it holds its start index, also one it cannot show, and no
    // text: an untouched OK stores the setting again and records nothing as chosen.
    property bool turned: false
    property int _startIndex: 0
    readonly property int currentIndex: turned ? idWheel.currentIndex : _startIndex
    readonly property string currentText: turned && values.length > 0 ? String(values[idWheel.currentIndex]) + unit : ""
    readonly property alias wheel: idWheel

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function setIndex(index) {
        _startIndex = index
        idWheel.setStartValues(Math.max(0, Math.min(values.length - 1, index)))
        turned = false
    }

    Common.SettingsNumberWheel {
        id: idWheel
        objectName: "valueWheel"
        x: 252 - width - 12
        itemWidth: 140
        useIndexData: true
        dataList: idRoot.values
        currentFontFamiliy: Style.fontZyrMonoNumbers
        onCurrentIndexChanged: idRoot.turned = true
    }

    Common.Label {
        objectName: "unit"
        x: 252
        anchors.verticalCenter: parent.verticalCenter
        text: idRoot.unit
        pixelSize: Style.fontSizeWheel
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
