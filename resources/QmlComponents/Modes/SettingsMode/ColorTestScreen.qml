import QtQuick 2.15
import "../../Style"

// Display test: colour channels and grey scale as gradients; a tap turns the pattern. The
// pattern fills the page below its title band: the title and the close button stay on black,
// where they can be read over every colour.
Item {
    id: idRoot

    property bool horizontal: true
    readonly property var colours: ["#ffffff", "red", "#00fd00", "blue"]

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}

    Item {
        id: idPatternArea
        anchors.fill: parent
        anchors.topMargin: Sizes.titleBand
    }

    Column {
        objectName: "horizontalPattern"
        anchors.fill: idPatternArea
        visible: idRoot.horizontal
        Repeater {
            model: idRoot.colours
            Rectangle {
                width: idPatternArea.width
                height: idPatternArea.height / 4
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
        anchors.fill: idPatternArea
        visible: !idRoot.horizontal
        Repeater {
            model: idRoot.colours
            Rectangle {
                width: idPatternArea.width / 4
                height: idPatternArea.height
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
