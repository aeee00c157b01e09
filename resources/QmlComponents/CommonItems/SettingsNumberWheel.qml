import QtQuick 2.15
import "../Style"

// Numeric wheel of the settings and edit screens. Index i shows i + conversionNumber.
PathView {
    id: idRoot

    property int itemWidth: 72
    property int itemHeight: 90
    property int pixelSize: Style.fontSizeWheel
    property bool bold: false
    property string currentFontFamiliy: Style.fontZyrCondensed
    property int rightOversize: 0
    property int itemOffset: 0
    property int textAlignment: Text.AlignRight
    property string suffix: ""
    property int conversionNumber: 0
    property int zeroLeadDigits: 0
    property bool useIndexData: false
    property var dataList: []
    property bool informAboutChange: false
    property bool pinWrong: false
    property bool pinRight: false
    property var longPressAnimationInt: null

    readonly property int value: currentIndex + conversionNumber

    property int _previousIndex: -1
    property bool _silent: false

    signal currentValue(var value)
    signal upChange()
    signal downChange()

    width: itemWidth + rightOversize
    height: Sizes.screenHeight
    model: useIndexData ? dataList.length : 10
    pathItemCount: 5
    preferredHighlightBegin: 0.5
    preferredHighlightEnd: 0.5
    highlightRangeMode: PathView.StrictlyEnforceRange
    highlightMoveDuration: 250
    clip: true

    function padWithZero(num, length) {
        var text = String(num)
        var negative = text.charAt(0) === "-"
        if (negative)
            text = text.substring(1)
        while (text.length < length)
            text = "0" + text
        return negative ? "-" + text : text
    }

    function textAt(index) {
        if (useIndexData)
            return String(dataList[index]) + suffix
        var number = index + conversionNumber
        return (zeroLeadDigits !== 0 ? padWithZero(number, zeroLeadDigits) : String(number)) + suffix
    }

    function setStartValues(value) {
        _silent = true
        var duration = highlightMoveDuration
        highlightMoveDuration = 0
        currentIndex = value - conversionNumber
        highlightMoveDuration = duration
        _previousIndex = currentIndex
        _silent = false
    }

    function incByNeighbour() {
        incrementCurrentIndex()
        if (!informAboutChange)
            currentValue(currentIndex + conversionNumber)
    }

    function decByNeighbour() {
        decrementCurrentIndex()
        if (!informAboutChange)
            currentValue(currentIndex + conversionNumber)
    }

    onCurrentIndexChanged: {
        if (!_silent && informAboutChange && _previousIndex >= 0) {
            if (count > 1 && _previousIndex === count - 1 && currentIndex === 0)
                upChange()
            else if (count > 1 && _previousIndex === 0 && currentIndex === count - 1)
                downChange()
            currentValue(currentIndex + conversionNumber)
        }
        _previousIndex = currentIndex
    }
    onMovementEnded: currentValue(currentIndex + conversionNumber)

    path: WheelPath {
        centerX: idRoot.itemWidth / 2 + idRoot.itemOffset
        fromY: idRoot.height + 45
        middleY: idRoot.height / 2
        toY: -45
    }

    delegate: Item {
        id: idDelegate
        readonly property real itemAngle: PathView.itemAngle !== undefined ? PathView.itemAngle : 0
        readonly property bool isCurrent: PathView.isCurrentItem
        width: idRoot.itemWidth + idRoot.rightOversize
        height: idRoot.itemHeight
        opacity: PathView.itemOpacity !== undefined ? PathView.itemOpacity : 1.0
        transform: Rotation {
            origin.x: idRoot.itemWidth / 2
            origin.y: idRoot.itemHeight / 2
            axis { x: 1; y: 0; z: 0 }
            angle: idDelegate.itemAngle
        }
        Label {
            anchors.fill: parent
            horizontalAlignment: idRoot.textAlignment
            verticalAlignment: Text.AlignVCenter
            text: idRoot.textAt(index)
            renderType: Text.NativeRendering
            color: !idDelegate.isCurrent ? Style.colorZyrTextWhite
                 : idRoot.pinWrong ? Style.colorZyrConfirmRed
                 : idRoot.pinRight ? Style.colorZyrConfirmGreen
                 : Style.colorZyrTextWhite
            font.family: idRoot.currentFontFamiliy
            pixelSize: idRoot.pixelSize
            bold: idRoot.bold
            layer.enabled: idDelegate.isCurrent && idRoot.longPressAnimationInt !== null
                           && idRoot.longPressAnimationInt.layerEnabled
            layer.effect: LongPressShaderEffect { longPressAnimation: idRoot.longPressAnimationInt }
        }
    }

    // Upper area: next value, lower area: previous value.
    MouseArea {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: (idRoot.height - idRoot.itemHeight) / 2
        enabled: idRoot.interactive
        onClicked: idRoot.incByNeighbour()
    }
    MouseArea {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: (idRoot.height - idRoot.itemHeight) / 2
        enabled: idRoot.interactive
        onClicked: idRoot.decByNeighbour()
    }
}
