import QtQuick 2.15
import "../Style"

// Full-screen value setter: "-" and "+" step by the increment, holding the bar slides.
Item {
    id: idRoot

    property int currentValueX100: -1
    property real minValue: 0
    property real maxValue: 100
    property real increment: 1
    property string currentValueText: "UNDEFINED"
    property bool showLimits: true
    readonly property bool sliding: idArea.sliding

    signal released()

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function currentValueX100Rounded() {
        var step = increment * 100
        if (step <= 0)
            return currentValueX100
        return Math.round(currentValueX100 / step) * step
    }

    function _capped(value) {
        return Math.max(minValue, Math.min(maxValue, value))
    }

    function stepUp() {
        var value = currentValueX100 / 100 + increment
        value = Math.round(value / increment) * increment
        currentValueX100 = Math.round(Math.min(maxValue, value) * 100)
    }

    function stepDown() {
        var value = currentValueX100 / 100 - increment
        value = Math.round(value / increment) * increment
        currentValueX100 = Math.round(Math.max(minValue, value) * 100) + 0
    }

    function _slideTo(x) {
        var value = minValue + (maxValue - minValue) * x / idBar.width
        currentValueX100 = Math.round(_capped(value) * 100)
    }

    Rectangle {
        id: idBar
        objectName: "bar"
        y: 72
        width: parent.width
        height: 216
        color: Style.colorZyrDarkGreen

        Rectangle {
            id: idFill
            height: parent.height
            width: idRoot.maxValue > idRoot.minValue
                   ? parent.width * Math.max(0, Math.min(1, (idRoot.currentValueX100 / 100 - idRoot.minValue)
                                                         / (idRoot.maxValue - idRoot.minValue)))
                   : 0
            color: Style.colorZyrConfirmGreen
        }

        Label {
            anchors.centerIn: parent
            text: idRoot.currentValueText
            color: "black"
            pixelSize: Style.fontSizeWheel
        }

        Label {
            objectName: "minus"
            visible: idRoot.showLimits
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 80
            height: 80
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "-"
            color: "black"
            pixelSize: Style.fontSizeWheel
        }

        Label {
            objectName: "plus"
            visible: idRoot.showLimits
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: 80
            height: 80
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            text: "+"
            color: "black"
            pixelSize: Style.fontSizeWheel
        }

        MouseArea {
            id: idArea
            property bool sliding: false
            anchors.fill: parent
            preventStealing: true

            Timer {
                id: idHoldTimer
                interval: 250
                onTriggered: {
                    idArea.sliding = true
                    idRoot._slideTo(idArea.mouseX)
                }
            }

            onPressed: {
                sliding = false
                idHoldTimer.restart()
            }
            onPositionChanged: if (sliding) idRoot._slideTo(mouse.x)
            onReleased: {
                var wasSliding = sliding
                idHoldTimer.stop()
                sliding = false
                if (wasSliding) {
                    idRoot._slideTo(mouse.x)
                } else if (mouse.x >= width * 0.6) {
                    idRoot.stepUp()
                    idRoot.released()
                } else if (mouse.x <= width * 0.4) {
                    idRoot.stepDown()
                    idRoot.released()
                }
                idRoot.released()
            }
            onCanceled: {
                idHoldTimer.stop()
                sliding = false
            }
        }
    }
}
