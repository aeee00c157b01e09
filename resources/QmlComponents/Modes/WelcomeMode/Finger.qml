import QtQuick 2.15

// The finger of the demonstrations: a red dot that shrinks while it presses. Placed by its
// top-left corner.
Item {
    id: idRoot

    property bool pressed: false
    property int pressAnimationDuration: 100

    width: 64
    height: 64
    z: 1000
    visible: false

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
