import QtQuick 2.15
import "../CommonItems"

// Fine adjustment of the grind size over the page: the left third steps the AGSA target
// down, the right third up, repeating faster while held; the middle closes it. It closes
// itself 2 s after the last touch.
Rectangle {
    id: idRoot

    objectName: "fineAdjustment"
    property int currentValue: agsaControl.targetDddValue
    property bool doIncrement: true
    property bool autoClose: true
    readonly property int firstRepeatInterval: 500
    readonly property alias repeatInterval: idRepeat.interval
    readonly property alias autoCloseRunning: idAutoClose.running

    color: Qt.rgba(0, 0, 0, 0.65)
    anchors.fill: parent

    function _step() {
        if (doIncrement)
            agsaControl.incrementTargetDddValue()
        else
            agsaControl.decrementTargetDddValue()
    }

    function _touched() {
        if (autoClose)
            idAutoClose.restart()
    }

    function _press(increment) {
        _touched()
        doIncrement = increment
        idRepeat.interval = firstRepeatInterval
        idRepeat.restart()
        _step()
    }

    function _release() {
        _touched()
        idRepeat.stop()
        idRepeat.interval = firstRepeatInterval
    }

    function close() {
        idAutoClose.stop()
        idRepeat.stop()
        idRepeat.interval = firstRepeatInterval
        visible = false
    }

    // The measured distance becomes the target, so a step starts from what the discs show.
    onVisibleChanged: {
        if (!visible)
            return
        _touched()
        agsaControl.moveToDddValue(dddCouple.dddValue)
    }

    Timer {
        id: idAutoClose
        interval: 2000
        onTriggered: idRoot.close()
    }

    // Each repetition comes sooner, down to every 20 ms.
    Timer {
        id: idRepeat
        interval: idRoot.firstRepeatInterval
        onTriggered: {
            idRoot._step()
            idRoot._touched()
            var next = Math.round(interval * 0.7)
            interval = next < 50 ? 20 : next
            restart()
        }
    }

    Image {
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.leftMargin: 52
        source: "qrc:/Icons/ICON_Minus-40px_white.png"
    }

    DddValue {
        objectName: "fineValue"
        anchors.centerIn: parent
        decimalValue: idRoot.currentValue
        pixelSize: 162
        showUnit: false
    }

    Image {
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: parent.right
        anchors.rightMargin: 52
        source: "qrc:/Icons/ICON_Add-40px_white.png"
    }

    MouseArea {
        objectName: "decrementArea"
        x: 0
        width: parent.width / 3
        height: parent.height
        onPressed: idRoot._press(false)
        onReleased: idRoot._release()
        onCanceled: idRoot._release()
    }

    MouseArea {
        objectName: "closeArea"
        x: parent.width / 3
        width: parent.width / 3
        height: parent.height
        onClicked: idRoot.close()
    }

    MouseArea {
        objectName: "incrementArea"
        x: parent.width * 2 / 3
        width: parent.width / 3
        height: parent.height
        onPressed: idRoot._press(true)
        onReleased: idRoot._release()
        onCanceled: idRoot._release()
    }
}
