import QtQuick 2.15
import "../../Style"

// Display test: colour channels and grey scale as gradients; a tap turns the pattern.
Item {
    id: idRoot

    property bool horizontal: true
    readonly property var colours: ["#ffffff", "red", "#00fd00", "blue"]

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}

    Column {
        objectName: "horizontalPattern"
        anchors.fill: parent
        visible: idRoot.horizontal
        Repeater {
            model: idRoot.colours
            Rectangle {
                width: idRoot.width
                height: idRoot.height / 4
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: modelData }
                    GradientStop { position: 1.0; color: "black" }
                }
            }
        }
    }

    Row {
        objectName: "verticalPattern"
        anchors.fill: parent
        visible: !idRoot.horizontal
        Repeater {
            model: idRoot.colours
            Rectangle {
                width: idRoot.width / 4
                height: idRoot.height
                gradient: Gradient {
                    GradientStop { position: 0.0; color: modelData }
                    GradientStop { position: 1.0; color: "black" }
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: idRoot.horizontal = !idRoot.horizontal
    }
}
