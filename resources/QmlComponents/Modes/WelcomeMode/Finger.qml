import QtQuick 2.15

// The finger of the demonstrations: a red dot that shrinks while it presses. Placed by its
// top-left corner; the helpers take its centre where the animations say so.
Item {
    id: idRoot

    property bool pressed: false
    property int pressAnimationDuration: 100
    readonly property real centerX: x + width / 2
    readonly property real centerY: y + height / 2

    width: 64
    height: 64
    z: 1000
    visible: false

    function placeCenter(cx, cy) {
        x = cx - width / 2
        y = cy - height / 2
    }

    onVisibleChanged: if (!visible) pressed = false

    Rectangle {
        anchors.centerIn: parent
        width: parent.width
        height: parent.height
        radius: width / 2
        color: "#A0FF0000"
        scale: idRoot.pressed ? 0.63 : 1.0
        Behavior on scale {
            NumberAnimation {
                duration: idRoot.pressAnimationDuration
                easing.type: Easing.InOutQuad
            }
        }
    }
}
