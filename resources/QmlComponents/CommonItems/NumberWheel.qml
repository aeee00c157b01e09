import QtQuick 2.15
import "../Style"

// Large digit wheel of the recipe editors.
PathView {
    id: idRoot

    property int itemWidth: 152
    property int itemHeight: 200
    property string currentFontFamiliy: Style.fontZyrMonoNumbers
    property bool informAboutChange: false
    property bool smallValue: true
    property bool useIndexData: false
    property var dataList: []
    property color numberColor: "white"
    property var longPressAnimationInt: null

    property int _previousIndex: -1
    property bool _silent: false

    signal currentValue(var value)
    signal upChange()
    signal downChange()

    width: itemWidth
    height: Sizes.screenHeight
    model: useIndexData ? dataList.length : 10
    pathItemCount: 3
    preferredHighlightBegin: 0.5
    preferredHighlightEnd: 0.5
    highlightRangeMode: PathView.StrictlyEnforceRange
    highlightMoveDuration: 250
    maximumFlickVelocity: 2200
    flickDeceleration: 400
    clip: true

    function setStartValues(index) {
        _silent = true
        var duration = highlightMoveDuration
        highlightMoveDuration = 0
        currentIndex = index
        highlightMoveDuration = duration
        _previousIndex = currentIndex
        _silent = false
    }

    function incByNeighbour() {
        incrementCurrentIndex()
        currentValue(currentIndex)
    }

    function decByNeighbour() {
        decrementCurrentIndex()
        currentValue(currentIndex)
    }

    function _detectWrap() {
        if (_previousIndex >= 0 && informAboutChange && !_silent && count > 1) {
            if (_previousIndex === count - 1 && currentIndex === 0)
                upChange()
            else if (_previousIndex === 0 && currentIndex === count - 1)
                downChange()
        }
        _previousIndex = currentIndex
    }

    onCurrentIndexChanged: _detectWrap()
    onMovementEnded: currentValue(currentIndex)

    path: WheelPath {
        centerX: idRoot.width / 2
        fromY: idRoot.height + 45
        middleY: idRoot.height / 2
        toY: -45
    }

    delegate: Item {
        id: idDelegate
        readonly property real itemAngle: PathView.itemAngle !== undefined ? PathView.itemAngle : 0
        readonly property bool isCurrent: PathView.isCurrentItem
        width: idRoot.itemWidth
        height: idRoot.itemHeight
        opacity: PathView.itemOpacity !== undefined ? PathView.itemOpacity : 1.0
        transform: Rotation {
            origin.x: idRoot.itemWidth / 2
            origin.y: idRoot.itemHeight / 2
            axis { x: 1; y: 0; z: 0 }
            angle: idDelegate.itemAngle
        }
        Label {
            id: idNumber
            anchors.fill: parent
            horizontalAlignment: idRoot.smallValue ? Text.AlignHCenter : Text.AlignRight
            verticalAlignment: Text.AlignVCenter
            text: idRoot.useIndexData ? String(idRoot.dataList[index]) : String(index)
            renderType: Text.NativeRendering
            color: idDelegate.isCurrent ? idRoot.numberColor : "white"
            font.family: idRoot.currentFontFamiliy
            pixelSize: 174
            // A number wider than its item shrinks to fit it rather than being cut.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 60
            layer.enabled: idDelegate.isCurrent && idRoot.longPressAnimationInt !== null
                           && idRoot.longPressAnimationInt.layerEnabled
            layer.effect: LongPressShaderEffect { longPressAnimation: idRoot.longPressAnimationInt }
        }
        MouseArea {
            anchors.fill: parent
            enabled: idRoot.interactive
            onClicked: {
                idRoot.currentIndex = index
                idRoot.currentValue(index)
            }
        }
    }
}
