import QtQuick 2.15
import "../Style"

// Choice of the grammage vessel icon. The icons are cut out of black, so the white square
// behind them shows through and fades towards the ends of the path.
PathView {
    id: idRoot

    property int itemWidth: 82
    property int itemHeight: 180
    property int itemOffset: 0
    property var longPressAnimationInt: null

    readonly property var icons: [
        "qrc:/Icons/ICON_Single-80px_Cup_transparent.png",
        "qrc:/Icons/ICON-Strokes_Single-80px_Filter_white_transparent.png",
        "qrc:/Icons/ICON-Strokes_Double-V2-80px_Filter_white_transparent.png"
    ]

    signal currentValue(var value)

    width: itemWidth
    height: Sizes.screenHeight
    model: icons.length
    pathItemCount: 5
    preferredHighlightBegin: 0.5
    preferredHighlightEnd: 0.5
    highlightRangeMode: PathView.StrictlyEnforceRange
    highlightMoveDuration: 250
    clip: true

    function setStartValues(index) {
        var duration = highlightMoveDuration
        highlightMoveDuration = 0
        currentIndex = index
        highlightMoveDuration = duration
    }

    onMovementEnded: currentValue(currentIndex)

    path: WheelPath {
        centerX: idRoot.itemWidth / 2 + idRoot.itemOffset
        fromY: 45
        middleY: idRoot.height / 2
        toY: idRoot.height - 45
        edgeAngle: -40
        edgeOpacity: 0.0
    }

    delegate: Item {
        id: idDelegate
        readonly property real itemAngle: PathView.itemAngle !== undefined ? PathView.itemAngle : 0
        readonly property real squareOpacity: PathView.itemOpacity !== undefined ? PathView.itemOpacity : 1.0
        readonly property bool isCurrent: PathView.isCurrentItem
        width: idRoot.itemWidth
        height: idRoot.itemHeight
        transform: Rotation {
            origin.x: idRoot.itemWidth / 2
            origin.y: idRoot.itemHeight / 2
            axis { x: 1; y: 0; z: 0 }
            angle: idDelegate.itemAngle
        }
        Item {
            id: idIconBox
            anchors.centerIn: parent
            width: 80
            height: 80
            layer.enabled: idDelegate.isCurrent && idRoot.longPressAnimationInt !== null
                           && idRoot.longPressAnimationInt.layerEnabled
            layer.effect: LongPressShaderEffect { longPressAnimation: idRoot.longPressAnimationInt }
            Rectangle {
                anchors.fill: parent
                color: "white"
                opacity: idDelegate.squareOpacity
            }
            Image {
                anchors.fill: parent
                source: idRoot.icons[index]
            }
        }
        MouseArea {
            anchors.fill: parent
            enabled: idRoot.interactive
            // Step by one instead of jumping: with three icons the path wraps round.
            onClicked: {
                var middle = idRoot.height / 2
                var centre = idDelegate.mapToItem(idRoot, 0, idDelegate.height / 2).y
                if (centre < middle - 1)
                    idRoot.decrementCurrentIndex()
                else if (centre > middle + 1)
                    idRoot.incrementCurrentIndex()
                idRoot.currentValue(index)
            }
        }
    }
}
